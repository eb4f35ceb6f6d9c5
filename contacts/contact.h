#pragma once
// Contacts in memory: the contact record, its phones, the ordered contact list
// and its cursor, and the entries of the three selector lists.
// (Filled in by the contact model; these names are what the rest relies on.)

#include <cstdint>

#include "config/text_string.h"

struct Contact;
struct GroupNode;

// The head of the doubly linked list of contacts; owns its records.
struct ContactList {
    Contact* head = nullptr;
};

// Walks a ContactList: the list and the current record.
struct ContactCursor {
    ContactList* list = nullptr;
    Contact* current = nullptr;
};
