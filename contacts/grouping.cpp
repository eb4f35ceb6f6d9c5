#include "contacts/grouping.h"

#include "config/text_string.h"
#include "contacts/contact.h"

int32_t letter_code(const Contact& contact) {
    return contact.group_letter.empty() ? 1 : contact.letter;
}

uint8_t passes_filter(const Contact& contact, const GroupFilter& filter) {
    switch (filter.filter_kind) {
    case 0:
        return 1;
    case 1:
        return compare_text(contact.company.c_str(), filter.filter_value.c_str()) == 0;
    case 2:
        if (filter.filter_value.empty() && contact.category_count == 0) return 1;
        for (int32_t i = 0; i < contact.category_count && contact.categories; ++i)
            if (compare_text(contact.categories[i].c_str(), filter.filter_value.c_str()) == 0)
                return 1;
        return 0;
    default:
        return 0;
    }
}
