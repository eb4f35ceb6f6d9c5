#pragma once
// Grouping and filtering of the contact list: which rows the company or
// category filter keeps, the letter a row is grouped under, and the records
// the list layout (ui/list_layout.h) keeps.

#include <cstdint>

#include "config/text_string.h"

struct Contact;
struct ContactList;

// The filter in force. filter_kind 0 keeps every contact, 1 those whose company
// equals filter_value, 2 those with a category equal to it; an empty value
// keeps the contacts without a company (or without any category). caption is
// the text of the header drawn above a filtered list.
struct GroupFilter {
    uint8_t filter_kind = 0;
    TextString filter_value;
    TextString caption;
};

// The grouping of the run and the selector flags it computes. Touched by the
// UI thread only.
struct GroupingState {
    GroupFilter filter;
    uint8_t group_mode = 0;        // names the group selector offers: 0 companies, 1 categories
    uint8_t letters_scrollbar = 0; // the alphabet grid keeps room for its scroll strip
    uint8_t groups_scrollbar = 0;  // the group entries are at least as tall as the screen
};

// The visible rows of the last layout in list order, so that the list painter
// can find the first row on screen by bisection instead of walking from the
// head. Entry i is the i-th visible contact and the number of letter headers
// down to and including its own; positions follow from the skin's heights at
// paint time. Valid only while `list` still has the `changes` it had when the
// index was built (a record linked, unlinked or freed since makes it stale).
// The storage is kept from layout to layout. Touched by the UI thread only.
struct ListIndexEntry {
    Contact* contact = nullptr;
    int32_t headers_through = 0;
};
struct ListIndex {
    const ContactList* list = nullptr;
    uint32_t changes = 0;
    ListIndexEntry* entries = nullptr; // owned
    int32_t count = 0;
    int32_t capacity = 0;
};

// Letter code of a row: the number of its group letter, or 1 when it has none.
int32_t letter_code(const Contact& contact);
// 1 when the contact passes `filter` (the new-contact row is not special here).
uint8_t passes_filter(const Contact& contact, const GroupFilter& filter);
