#pragma once
// Search as you type: the folded form of a contact that a query is matched
// against, made once per record (on the load's reader threads), and the
// query's words.
//
// A query word matches a contact when it is the start of a word of its list
// text, file-as name, company or an e-mail address, in the form of
// fold_for_matching (platform/collation.h: without regard to case and
// accents). A word of digits also matches anywhere inside one of its numbers
// read as digits only ("91612" in "+7 (916) 123-45-67"). A contact matches a
// query when every word of it matches.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Contact;
struct ContactList;

struct SearchWord {
    std::string needle; // " " + the folded word: a word start in the folded texts
    uint8_t digits = 0; // the word is made of digits only
};

struct SearchQuery {
    std::vector<SearchWord> words; // none: everything matches
};

// Splits and folds `length` bytes of UTF-8 typed text into the query's words.
void parse_search_query(const char* utf8, size_t length, SearchQuery& query);
// Sets contact.search_text from its list text, file-as name, company, e-mail
// addresses and numbers (UTF-8).
void prepare_search_text(Contact& contact);
// 1 when the contact matches every word of the query.
uint8_t search_matches(const Contact& contact, const SearchQuery& query);
// The same for `length` bytes of a prepared text held elsewhere.
uint8_t search_text_matches(const char* text, size_t length, const SearchQuery& query);
// The first place at or after `from` where the `length` bytes of `needle`
// occur in the `total` bytes of `text`, or none: memmem, fast for the short
// needles of typed words.
const char* search_find(const char* text, size_t from, size_t total, const char* needle,
                        size_t length);
// The list's records (the new-contact row left out) in list order, with their
// prepared texts side by side in one block, so a pass under a query reads the
// texts in order and the records only through pointers fetched ahead.
struct SearchIndex {
    const ContactList* list = nullptr; // the list it was made for
    uint32_t changes = 0;              // and the list's changes then
    std::vector<Contact*> rows;
    std::vector<uint32_t> start;   // rows.size() + 1 offsets into texts
    std::vector<uint32_t> numbers; // where each row's numbers part begins in texts
    std::vector<int32_t> letters;  // each row's letter_code
    std::string texts;
    // Per row: it matches the query (match_search_index), and the visible flag
    // its record was last given by a pass under a query; `shown` holds only
    // while shown_valid (a pass without a query clears it).
    std::vector<uint8_t> keep;
    std::vector<uint8_t> shown;
    uint8_t shown_valid = 0;
};

// Makes the index for `list` as it is now.
void build_search_index(const ContactList& list, SearchIndex& index);
// Sets index.keep for `query`: one scan of all the texts per word.
void match_search_index(SearchIndex& index, const SearchQuery& query);

// 1 when every word of `narrower` extends the word at the same place in
// `wider` and it has no fewer words: its matches are then among the wider
// query's, so only those need checking again.
uint8_t search_narrows(const SearchQuery& wider, const SearchQuery& narrower);
