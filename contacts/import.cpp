// --import: splits a multi-card export (as phones and web services write them)
// into the contacts folder, one file a card.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "contacts/contact_store.h"
#include "contacts/store_internal.h"
#include "contacts/vcard.h"

namespace {

// Exports this size or larger are refused rather than read: every offset
// into the export's bytes is 32-bit.
constexpr int64_t kMaxExportBytes = int64_t(1) << 31;

// Reads the export through the vCard reader's filter (so an overlong
// property costs no memory) straight into `file`.
int32_t read_export(const char* path, VcardFile& file) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return kStoreInvalid;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= kMaxExportBytes) {
        close(fd);
        return kStoreInvalid;
    }
    int32_t r = read_vcard_stream(fd, kMaxExportBytes - 1, file);
    close(fd);
    return r < 0 ? kStoreInvalid : kStoreOk;
}

// A UUID named by `text` (RFC 9562 version 8, from a 128-bit FNV-1a of the
// bytes): the same card imported again gets the same UID and file name, and
// since files are never overwritten it is not added twice.
void uid_named_by(const std::string& text, std::string& out) {
    unsigned __int128 h = (unsigned __int128)0x6c62272e07bb0142ull << 64 | 0x62b821756295c58dull;
    const unsigned __int128 prime = (unsigned __int128)1 << 88 | 0x13B;
    for (unsigned char c : text) {
        h ^= c;
        h *= prime;
    }
    char hex[33];
    for (int i = 31; i >= 0; --i, h >>= 4) hex[i] = "0123456789abcdef"[int(h & 15)];
    hex[32] = 0;
    format_uuid(hex, '8', out);
}

// Where a card without UID gets its UID line: an offset into its bytes.
size_t uid_insert_offset(const VcardFile& file, const VcardCard& card) {
    if (card.property_count > 0)
        return size_t(file.properties[size_t(card.first_property)].line_begin - card.begin);
    return size_t(card_end_line(file, card) - card.begin);
}

// The card's bytes with a UID line at `insert`, a line start.
void add_uid_line(const std::string& card, size_t insert, const std::string& uid,
                  const char* ending, std::string& out) {
    out.assign(card, 0, insert);
    size_t written = out.size();
    if (insert > 0 && card[insert - 1] != '\n' && card[insert - 1] != '\r') out += ending;
    out += "UID:" + uid + ending;
    append_after_written(out, &written, card.data() + insert, card.size() - insert);
}

// The card's FN, else its given and family name from N, to name it in a message.
void card_label(const VcardFile& file, const VcardCard& card, std::string& out) {
    out.clear();
    std::string utf8;
    std::vector<std::string> parts;
    for (int32_t i = 0; i < card.property_count && out.empty(); ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (!property_is(file, p, "FN")) continue;
        property_value_utf8(file, p, utf8);
        unescape_value(utf8.data(), int32_t(utf8.size()), out);
    }
    for (int32_t i = 0; i < card.property_count && out.empty(); ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (!property_is(file, p, "N")) continue;
        property_value_utf8(file, p, utf8);
        split_value(utf8, ';', parts);
        out = parts.size() > 1 ? parts[1] : "";
        if (!out.empty() && !parts[0].empty()) out += ' ';
        out += parts[0];
    }
}

// One line on standard error for a card the import could not take.
void report_refused(const char* export_path, int32_t position, const std::string& label,
                    const char* reason) {
    fprintf(stderr, "talvenodrick: card %d of %s%s%s%s %s: not imported\n", position, export_path,
            label.empty() ? "" : " (", label.c_str(), label.empty() ? "" : ")", reason);
}

uint8_t reads_as_one_card(const std::string& bytes) {
    VcardFile alone;
    parse_vcard_bytes(bytes.data(), int64_t(bytes.size()), alone);
    return alone.cards.size() == 1 && !alone.malformed && !alone.unclosed;
}

} // namespace

void card_bytes(const VcardFile& file, const VcardCard& card, std::string& out) {
    out.assign(file.raw, size_t(card.begin), size_t(card.end - card.begin));
    const char* ending = card_line_ending(file, card);
    if (!out.empty() && out.back() == '\r') {
        if (strcmp(ending, "\r") != 0) out += '\n'; // a CR LF cut at the end of the file
    } else if (out.empty() || out.back() != '\n') {
        out += ending;
    }
}

void card_with_uid(const VcardFile& file, const VcardCard& card, const std::string& bytes,
                   const std::string* uid, const char* ending, std::string& out) {
    std::string stripped;
    size_t copied = 0, first = std::string::npos, written = 0;
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        if (!property_is(file, p, "UID")) continue;
        const size_t begin = size_t(p.line_begin - card.begin);
        const size_t end = size_t(p.line_end - card.begin);
        if (end > bytes.size()) break;
        const uint8_t kept = !uid && first == std::string::npos; // the card's own, as written
        append_after_written(stripped, &written, bytes.data() + copied,
                             (kept ? end : begin) - copied);
        if (first == std::string::npos) first = stripped.size();
        copied = end;
    }
    if (first == std::string::npos) {
        if (uid)
            add_uid_line(bytes, uid_insert_offset(file, card), *uid, ending, out);
        else
            out = bytes;
    } else {
        append_after_written(stripped, &written, bytes.data() + copied, bytes.size() - copied);
        if (uid)
            add_uid_line(stripped, first, *uid, ending, out);
        else
            out.swap(stripped);
    }
    // The card goes to a file of its own: its lines must end there as here.
    end_lines_as_read(file, out);
    begin_line_as_read(file, out);
}

int32_t import_vcards(const char* export_path, const char* folder, ImportOutcome* outcome) {
    VcardFile file;
    if (!export_path || read_export(export_path, file) < 0) {
        fprintf(stderr, "talvenodrick: cannot read %s (a vCard file under 2 GiB is needed)\n",
                export_path ? export_path : "");
        return kStoreInvalid;
    }
    int dir_fd = -1;
    if (folder) {
        dir_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (open_store() >= 0) {
        dir_fd = open(store_folder(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (dir_fd < 0) {
        fprintf(stderr, "talvenodrick: cannot open the contacts folder %s\n",
                folder ? folder : store_folder());
        return kStoreNoFolder;
    }

    // The UIDs already in the folder, whatever their files are called (a sync
    // tool names files its own way): a card already there is not added again.
    std::unordered_set<std::string> present;
    {
        std::vector<std::string> names;
        list_card_files(dir_fd, names);
        VcardFile card_file;
        std::string present_uid;
        for (const std::string& n : names) {
            if (read_vcard_file(dir_fd, n.c_str(), card_file, nullptr) < 0) continue;
            for (const VcardCard& c : card_file.cards) {
                card_uid(card_file, c, present_uid);
                if (!present_uid.empty()) present.insert(present_uid);
            }
        }
    }

    int32_t total = int32_t(file.cards.size());
    ImportOutcome result;
    int32_t imported = 0, skipped = file.malformed ? 1 : 0;
    std::string label;
    uint8_t show_progress = total >= 500 && isatty(STDOUT_FILENO);
    std::string uid, bytes, with_uid, name;
    size_t dropped = 0; // the next of file.dropped_at
    for (int32_t i = 0; i < total; ++i) {
        const VcardCard& card = file.cards[size_t(i)];
        // A card that lost a property to the reader's limits is not written
        // without it: the export keeps the whole card.
        uint8_t cut = 0;
        while (dropped < file.dropped_at.size() && file.dropped_at[dropped] < card.end) {
            // A card's own BEGIN line is never dropped: a drop at its start
            // was a line before it.
            cut |= file.dropped_at[dropped] > card.begin;
            ++dropped;
        }
        if (cut) {
            card_label(file, card, label);
            report_refused(export_path, i + 1, label,
                           "holds a property over 1 MB (a photo over 16 MB)");
            ++skipped;
            ++result.refused;
            continue;
        }
        card_bytes(file, card, bytes);
        card_uid(file, card, uid);
        const std::string* out = &bytes;
        if (uid.empty()) {
            uid_named_by(bytes, uid);
            card_with_uid(file, card, bytes, &uid, card_line_ending(file, card), with_uid);
            out = &with_uid;
        } else {
            end_lines_as_read(file, bytes);
            begin_line_as_read(file, bytes);
        }
        if (present.count(uid)) {
            ++skipped;
            ++result.present;
            continue;
        }
        // What is written must read alone as one whole card; bytes no rule
        // here makes so are left out, and said so.
        if (!reads_as_one_card(*out)) {
            card_label(file, card, label);
            report_refused(export_path, i + 1, label, "does not read alone as it reads here");
            ++skipped;
            ++result.refused;
            continue;
        }
        if (uid_is_file_name(uid)) {
            name = uid + ".vcf";
        } else {
            // A foreign UID never becomes a name: one made from it instead.
            uid_named_by(uid, name);
            name += ".vcf";
        }
        if (write_card_file(dir_fd, name.c_str(), *out, nullptr, nullptr) == kStoreOk) {
            ++imported;
            present.insert(uid);
        } else {
            card_label(file, card, label);
            report_refused(export_path, i + 1, label, "could not be written to the folder");
            ++skipped;
            ++result.refused;
        }
        if (show_progress && (i + 1) % 100 == 0) {
            printf("\rimporting %d of %d", i + 1, total);
            fflush(stdout);
        }
    }
    close(dir_fd);
    if (file.unclosed) {
        report_refused(export_path, total + 1, std::string(), "has no END:VCARD line");
        ++result.refused;
    }
    result.imported = imported;
    // Bytes of which nothing is in the folder now: a total loss, never a success.
    result.lost_all = !file.raw.empty() && imported == 0 && result.present == 0;
    if (result.lost_all && total == 0 && !file.unclosed)
        fprintf(stderr, "talvenodrick: %s holds no vCard: nothing imported\n", export_path);
    if (outcome) *outcome = result;
    if (show_progress) printf("\r%40s\r", "");
    printf("imported %d, skipped %d\n", imported, skipped);
    fflush(stdout);
    return imported;
}
