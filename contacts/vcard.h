#pragma once
// vCard files (2.1, 3.0, 4.0): reading a file into cards and a neutral list of
// properties (group, name, parameters, value) that keeps where every property
// sits in the file, so that a write can replace exactly the lines it changes
// and leave every other byte as it was. Value decoding (quoted-printable,
// charsets, escapes, components) and the line-level edits the store makes.
// Nothing here touches process-wide state: it runs on any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bytes of a card file kept in memory once its overlong properties are
// dropped; a file that would keep more is skipped.
constexpr int64_t kVcardMaxFileBytes = 64 * 1024 * 1024;
// Files larger than this are skipped without being read.
constexpr int64_t kVcardMaxReadBytes = int64_t(4) << 30;
// A property whose unfolded value is longer than this is dropped while the
// file is read (a photo's limit is that of its decoded picture).
constexpr int32_t kVcardMaxLineBytes = 1024 * 1024;
// Decoded pictures above this size are treated as absent.
constexpr int32_t kVcardMaxPhotoBytes = 16 * 1024 * 1024;

// Bytes [offset, offset + length) of VcardFile::logical.
struct VcardSpan {
    int32_t offset = 0;
    int32_t length = 0;
};

struct VcardProperty {
    VcardSpan group;  // "item1" of "item1.TEL", or empty
    VcardSpan name;   // as written (compare without case)
    VcardSpan params; // everything between the name and the ':', without the first ';'
    VcardSpan value;  // after the ':', unfolded, still encoded and escaped
    // The property's physical lines in VcardFile::raw, line ending(s) included.
    int32_t line_begin = 0;
    int32_t line_end = 0;
};

struct VcardCard {
    int32_t begin = 0;          // raw offset of the BEGIN line
    int32_t end = 0;            // raw offset just after the END line's line ending
    uint8_t version = 30;       // 21, 30 or 40
    int32_t first_property = 0; // index into VcardFile::properties
    int32_t property_count = 0; // BEGIN, VERSION and END are not listed
};

struct VcardFile {
    std::string raw;     // the file's bytes (without any dropped overlong property)
    std::string logical; // the unfolded logical lines the spans point into
    std::vector<VcardProperty> properties;
    std::vector<VcardCard> cards;
    uint8_t skipped_line = 0;        // an overlong property was dropped: raw is not the file
    std::vector<int32_t> dropped_at; // raw offsets where dropped properties stood
    uint8_t malformed = 0;           // a card without its END, or text outside any card
    uint8_t unclosed = 0;            // the last card has no END (malformed)
    uint8_t cp1252 = 0;              // not valid UTF-8: unlabelled texts are Windows-1252...
    std::string named_charset;       // ...or in the charset the file's lines name, if any
    uint8_t utf16 = 0;               // the file is UTF-16; raw holds it as UTF-8, and so
                                     // a rewrite writes it
};

// Identity of a file on disk, compared before every write.
struct VcardFileStamp {
    int64_t mtime_ns = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t ctime_ns = 0; // not compared before writes: kept for the parsed snapshot
};

struct stat;
// The stamp of a file from what stat found.
void stamp_of_file(const struct stat& st, VcardFileStamp& stamp);

/*=== reading ===*/

// Reads and parses `name` inside the open folder `dir_fd` (never following a
// symbolic link), streaming a large file. Returns 0, or a negative code: -2
// when there is no such file, else when it is not a regular file, cannot be
// read or is too large. A file without any card reads as 0 cards.
int32_t read_vcard_file(int dir_fd, const char* name, VcardFile& file, VcardFileStamp* stamp);
// Reads an open file to its end in bounded pieces, as read_vcard_file does,
// keeping at most `max_kept` bytes (at most INT32_MAX: offsets are 32-bit).
// Returns 0, or negative when more would be kept or reading failed.
int32_t read_vcard_stream(int fd, int64_t max_kept, VcardFile& file);
// Text is read as UTF-8, Windows-1252 or a named charset; UTF-16 (by its mark,
// or by the zero bytes of BEGIN:VCARD) is decoded to UTF-8 as it is read. Lines
// may end in LF, CR LF, CR CR LF or a bare CR.
// Parses bytes already in file.raw (UTF-8 or 8-bit); fills everything else.
void parse_vcard(VcardFile& file);
// As read_vcard_file does for one buffer (drops overlong properties), then parses.
void parse_vcard_bytes(const char* data, int64_t length, VcardFile& file);

/*=== properties ===*/

inline const char* span_text(const VcardFile& file, VcardSpan span) {
    return file.logical.data() + span.offset;
}
// 1 when the property's name is `name` (without case).
uint8_t property_is(const VcardFile& file, const VcardProperty& property, const char* name);
// 1 when a TYPE value (listed, quoted, or bare as in 2.1) equals `type` without case.
uint8_t property_has_type(const VcardFile& file, const VcardProperty& property, const char* type);
// One parameter of a parameter list: name empty for a bare 2.1 value.
struct VcardParam {
    std::string_view name;
    std::string_view value;
    std::string_view whole;
};
// Steps through "A=x;B="y;z";C" honouring quotes; 0 at the end.
uint8_t next_param(std::string_view params, size_t* pos, VcardParam* out);
// The text inside one pair of double quotes, or the text as it is.
std::string_view unquote(std::string_view v);
// The value of parameter `name` (first occurrence) into `out`; 0 when absent.
uint8_t property_param(const VcardFile& file, const VcardProperty& property, const char* name,
                       std::string& out);
// The property's value as UTF-8: quoted-printable undone, the CHARSET (or the
// file's Windows-1252) converted. Escapes are still in place.
void property_value_utf8(const VcardFile& file, const VcardProperty& property, std::string& out);
// 1 when property_value_utf8 gives the value as written, which is then valid
// UTF-8: ASCII that is not quoted-printable, or, in a file of valid UTF-8 (whose
// values are valid too: lines split only at ASCII bytes), a value that is
// neither quoted-printable nor in a charset other than UTF-8.
uint8_t property_value_as_written(const VcardFile& file, const VcardProperty& property);

// Splits an escaped value at unescaped `separator` bytes and unescapes each
// piece (\n and \N to a line break, \, \; \\ and \: to the character).
void split_value(const std::string& value, char separator, std::vector<std::string>& pieces);
// Where the piece of `value` from `start` ends (at `separator` or the end, an
// escaped separator skipped); `escaped` says whether it holds an escape.
size_t piece_end(const char* value, size_t length, size_t start, char separator, uint8_t* escaped);
void split_value(const char* value, size_t length, char separator,
                 std::vector<std::string>& pieces);
void unescape_value(const char* text, int32_t length, std::string& out);
// Escapes a text for a value: backslash, comma, semicolon, line breaks.
void escape_value(const std::string& text, std::string& out);

// The card's UID, unescaped; empty when it has none.
void card_uid(const VcardFile& file, const VcardCard& card, std::string& out);

/*=== pictures ===*/

enum class PhotoSource : uint8_t { None = 0, Inline = 1, File = 2 };

// Decodes the card's first PHOTO (inline base64, data: URI or file: URI) into
// `bytes`. Network URIs are never fetched; a file URI names a local regular file.
// Returns 0 with the picture's bytes, or negative when there is no usable photo.
// Reads a picture file whole: only a regular, non-empty file of at most
// kVcardMaxPhotoBytes (never a device, a FIFO or a folder). 0; -2 when it does
// not exist, -6 when it cannot be opened, -3 when it is no such file, -4 when
// it could not be read whole.
int32_t read_picture_file(const char* path, std::string& bytes);
int32_t card_photo_bytes(const VcardFile& file, const VcardCard& card, std::string& bytes);

void base64_decode(const char* text, int32_t length, std::string& out);
void base64_encode(const char* data, int64_t length, std::string& out);

/*=== text conversion ===*/

// A card's text as a record holds it: UTF-8 with each malformed sequence
// replaced by U+FFFD, cut to at most `limit` bytes without splitting a character.
void utf8_to_store_text(std::string_view utf8, int32_t limit, std::string& out);
// 1 when utf8_to_store_text would give the text unchanged.
uint8_t utf8_is_store_text(std::string_view utf8, int32_t limit);
// A record's text as a card's (the same UTF-8 bytes).
void store_text_to_utf8(const char* text, int32_t length, std::string& out);

/*=== dates ===*/

struct VcardDate {
    int32_t year = 0; // 0 when the date has no year
    int32_t month = 0;
    int32_t day = 0;
};
// Reads the date forms exports use: 1996-04-15, 19960415, --0415, --04-15,
// with or without a time after 'T'. Returns 0, or negative when unreadable.
int32_t parse_vcard_date(const char* text, int32_t length, VcardDate& date);
// The locale's short date (%x); a date without a year as day and month in the
// locale's order and separator.
void format_short_date(const VcardDate& date, std::string& out);

/*=== edits: each builds the card's new bytes ===*/

// The preferred-number mark in the card version's own form is removed from every
// TEL of the card and put on the TEL at property index `tel_property`.
void card_with_preferred_tel(const VcardFile& file, const VcardCard& card, int32_t tel_property,
                             std::string& out);
// The card with every PHOTO removed and, when `bytes` is not empty, a new one
// (of `mime` "image/jpeg" or "image/png") written as the card's version writes photos.
void card_with_photo(const VcardFile& file, const VcardCard& card, const std::string& bytes,
                     const char* mime, std::string& out);
// The property's line(s) with a new value (UTF-8, already escaped): its
// encoding and charset parameters go, since the value is plain UTF-8 now, and
// in a 2.1 card a value that is not ASCII gets CHARSET=UTF-8. With
// `value_type` the line says VALUE=<value_type> in place of any VALUE it had.
void property_with_value(const VcardFile& file, const VcardProperty& property, uint8_t version,
                         const std::string& value, const char* ending, std::string& out,
                         const char* value_type = nullptr);
// Splits a value at unescaped `separator` bytes, leaving escapes in place.
void split_raw(const std::string& value, char separator, std::vector<std::string>& pieces);
// Offset in file.raw where lines added to the card go: its END line (of a
// folded one, its first piece), or its last property when that is
// quoted-printable and ends in a soft break, which would join an added line.
int32_t card_end_line(const VcardFile& file, const VcardCard& card);
// The line ending the card's BEGIN line uses ("\r\n", "\n", "\r" or "\r\r\n";
// "\r\n" when it has none).
const char* card_line_ending(const VcardFile& file, const VcardCard& card);
// Bytes of `file` (a card, or the file rewritten) made to read as they read in
// it: in a file whose lines end in bare CRs, bytes whose first line ends
// otherwise would be read with LF endings, their bare CRs parts of values.
// Their bare-CR endings become their first line's ending; the lines themselves
// stay as they are.
void end_lines_as_read(const VcardFile& file, std::string& card);
// The other way round, for a card's bytes (from its BEGIN line on): in a file
// whose lines do not end in bare CRs, a bare CR in the card's first line is
// part of that line, but alone it would end it and every bare CR would end a
// line. That first line, the BEGIN line (which holds nothing else), becomes
// "BEGIN:VCARD" with its ending; a folded one is left as it is.
void begin_line_as_read(const VcardFile& file, std::string& card);
// Appends bytes of a card file to `out`, whose lines from *written on were
// written by an edit, and moves *written to the end. In a file whose lines end
// in bare CRs, a "\r" ending before bytes that start with "\n" or "\r\n"
// would make one line ending of both and lose the empty line after it: such
// written endings become "\r\n" (one ending there too); after a line of the
// file's own, where lines between were removed, the empty lines that follow
// end in bare CRs.
void append_after_written(std::string& out, size_t* written, const char* data, size_t length);
// Appends `line` folded at 75 bytes (continuations start with a space), each
// fold at a UTF-8 character boundary, and the line ending.
void append_folded(std::string& out, const std::string& line, const char* ending);

// What an edit of one card may change, for edit_reads_back.
constexpr uint8_t kEditTelParams = 1; // the parameters of its TEL lines
constexpr uint8_t kEditPhoto = 2;     // its PHOTO lines
constexpr uint8_t kEditAnything = 4;  // any of its lines (the editor's save)
// Whether `after` (the file as an edit would write it) reads as `before` did,
// but for what the edit of card `edited` may change (`may`, the flags above),
// or without that card when `removed`: as many cards, well formed, every other
// property with the same group, name, parameters and value. The store writes
// no edit that fails this.
uint8_t edit_reads_back(const VcardFile& before, const VcardFile& after, int32_t edited,
                        uint8_t may, uint8_t removed);
