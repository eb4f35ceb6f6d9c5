#pragma once
// Search form of a text (ICU): what two texts share when they differ only in
// case and accents, so "Jürgen" and "jurgen", "Łukasz" and "lukasz", "ё" and
// "е" read alike. Thread-safe: the load's reader threads fold every contact.

#include <cstddef>
#include <string>

// Appends to `out` the search form of `length` bytes of UTF-8: case folded
// (full folding, so "ß" is "ss"), decomposed with its marks dropped, the Latin
// letters with a stroke or ligature that have no decomposition spelt plain
// ("ł" l, "ø" o, "æ" ae), every letter and digit kept and every run of other
// characters (blanks, punctuation, symbols) one blank. Malformed bytes count
// as other characters.
void fold_for_search(const char* utf8, size_t length, std::string& out);
