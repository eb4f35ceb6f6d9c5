#pragma once
// Unicode text services over ICU: the order of names (primary strength, so
// case and accents alone do not order), case folding for any script, folding
// for matching, and the alphabetic-index letter a name is listed under.
//
// One locale for the process, chosen by collation_set_locale before the
// reader threads start; after that every function may be called from any
// thread (each thread uses its own copy of the collator). Texts are UTF-8;
// malformed bytes read as U+FFFD (config/code_point.h repairs 8-bit text
// first where it may meet some).

#include <cstdint>
#include <string>

// Chooses the locale: `locale` when not empty (e.g. "pl", "sv_SE"), else the
// first of LC_ALL, LC_COLLATE, LANG that is set and not "C"/"POSIX", else
// English. Returns 0, or -1 when ICU has no collator for it (the root order is
// used then). May be called again; texts keyed before keep their old keys.
int32_t collation_set_locale(const char* locale);
// The locale in force ("en" before any call).
const char* collation_locale();
// The locale, the ICU version and the collator's rules version: keys, letters
// and folds made under one identity are made the same under it again.
void collation_identity(std::string& out);

// Case fold of one code point to its capital form for comparing texts without
// case in any script: simple case folding, then upper case; Cyrillic IO folds
// to IE (U+0401, U+0451 -> U+0415), as in the Russian alphabet's sorting.
uint32_t fold_code_point(uint32_t code_point);
// Appends each code point of well-formed UTF-8 `text` through fold_code_point,
// as UTF-8 (a malformed byte would give U+FFFD).
void append_folded_utf8(const char* text, int32_t length, std::string& out);

// Primary-strength sort key of `length` bytes: two texts' keys compare (as
// unsigned bytes, memcmp) as collation_compare compares the texts. The key
// ends in one zero byte and holds no other, so a key followed by more bytes
// still orders by the key first. Replaces `key`.
void collation_sort_key(const char* text, int32_t length, std::string& key);
// <0, 0, >0 as `a` orders before, equal to, after `b` at primary strength.
int32_t collation_compare(const char* a, int32_t a_length, const char* b, int32_t b_length);

// Appends to `out` the form of a text used for matching (search), in UTF-8:
// case folded (full folding, so "ß" is "ss"), decomposed with its marks
// dropped, the Latin letters with a stroke or ligature that have no
// decomposition spelt plain ("ł" l, "ø" o, "æ" ae), Cyrillic IO as IE, every
// letter and digit kept and every run of other characters (blanks,
// punctuation, symbols, malformed bytes) one blank. Texts that differ only in
// case and accents fold alike; a typed piece of a name is matched by finding
// its fold in the name's fold. Any thread.
void fold_for_matching(const char* text, int32_t length, std::string& out);

// The letter a text is listed under: the label of its alphabetic-index bucket
// for the locale, with the labels of the common scripts added (Latin, Greek,
// Cyrillic, Hebrew, Arabic, Hangul, Thai, kana). A text that does not start
// with a letter (digits, signs) is listed under its first character, case
// folded as above; an empty text under nothing. Replaces `label`; returns a
// number that is equal for two texts exactly when their letters are, and
// grows with the index order for letters (1 for an empty text).
int32_t index_letter(const char* text, int32_t length, std::string& label);
// The same for a text whose primary sort key (collation_sort_key, without what
// follows its zero byte) is at hand: texts whose keys start alike take the
// letter found for the first of them on this thread.
int32_t index_letter_keyed(const char* text, int32_t length, const char* key, int32_t key_length,
                           std::string& label);
