/*
 * Checks the order, the links and the ownership of contact lists, contact records and selector
 * lists by building small ones and reading them back. Contacts made on the heap are handed to a
 * list, which a guard tears down at the end of the scope; stack records enter a list only as
 * copies. Helper walks turn a list into a vector and check the back links on the way, so an order
 * test also tests the linking. The one-by-one insertion is pinned down first and then serves as
 * the reference for the bulk insertion. Tests that depend on index letters or accents set the
 * collation locale themselves.
 */
#include "contacts/contact.h"

#include <gtest/gtest.h>

#include "graphics/picture.h"
#include "platform/collation.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Sets just the oid and the list text, which are what insertion looks at. The caller owns the
// record until it is inserted without copy; from then on the list's teardown frees it.
Contact* make_contact(uint32_t oid, const char* text) {
    Contact* c = new Contact;
    c->oid = oid;
    assign(c->list_text, text);
    return c;
}

// Takes the length from the string, so a zero byte within the text reaches the record; the
// overload for plain C strings would stop there.
Contact* make_contact(uint32_t oid, const std::string& text) {
    Contact* c = new Contact;
    c->oid = oid;
    assign_bytes(c->list_text, text.data(), static_cast<int32_t>(text.size()));
    return c;
}

// The oids from head to tail, checking the back links on the way.
std::vector<uint32_t> oids_of(const ContactList& list) {
    std::vector<uint32_t> out;
    const Contact* prev = nullptr;
    for (const Contact* c = list.head; c; c = c->next) {
        EXPECT_EQ(c->prev, prev) << "back link of oid " << c->oid;
        // A wrong link could close the list into a ring and hang the test. The bound is far above
        // the longest list built here, 5042 records.
        if (out.size() > 1000000) {
            // This does not leave the function, so the break is still needed.
            ADD_FAILURE() << "the list runs in a circle";
            break;
        }
        out.push_back(c->oid);
        prev = c;
    }
    return out;
}

// Frees the records even when a fatal assertion leaves the test early. Whatever is still linked at
// that point must therefore be on the heap.
struct ListGuard {
    ContactList list;
    ~ListGuard() { teardown(list); }
};

/*=== ordered insertion ===*/

struct OrderCase {
    const char* name;
    // Pairs of oid and list text; the oid tells apart records whose texts are equal.
    std::vector<std::pair<uint32_t, const char*>> inserts; // in insertion order
    std::vector<uint32_t> expected;
};

// A new record goes in front of those it ties with, so three times "Ivan" with oids 1, 2, 3 reads
// back as 3, 2, 1. Oid 0 is outside the text order and stays at the head.
TEST(ContactList, InsertSortedOrdersByTextWithTiesReversed) {
    const OrderCase cases[] = {
        {"ascending from any order", {{1, "Carl"}, {2, "Anna"}, {3, "Boris"}}, {2, 3, 1}},
        {"equal texts reverse insertion order", {{1, "Ivan"}, {2, "Ivan"}, {3, "Ivan"}}, {3, 2, 1}},
        {"case is ignored, so case differences tie",
         {{1, "anna"}, {2, "ANNA"}, {3, "Anna"}},
         {3, 2, 1}},
        {"IO and IE tie", {{1, "\xC5\xE6"}, {2, "\xA8\xE6"}, {3, "\xB8\xE6"}}, {3, 2, 1}},
        {"prefix sorts first", {{1, "Anna"}, {2, "Ann"}, {3, ""}}, {3, 2, 1}},
        {"Latin before Cyrillic", {{1, "\xC0\xED\xED\xE0"}, {2, "Zed"}}, {2, 1}},
        {"new-contact row stays first though its text sorts last",
         {{0, "zzz"}, {1, "Boris"}, {2, "Anna"}, {3, ""}},
         {0, 3, 2, 1}},
    };
    for (const OrderCase& tc : cases) {
        ListGuard g;
        for (auto [oid, text] : tc.inserts) insert_sorted(g.list, make_contact(oid, text), 0);
        EXPECT_EQ(oids_of(g.list), tc.expected) << tc.name;
    }
}

// With the copy flag set, the list gets a new record: the phone, email and category arrays move
// into it, while the texts are duplicated. That lets a loader fill one scratch record again and
// again.
TEST(ContactList, InsertWithCopyTakesOverPartsAndCopiesTexts) {
    ListGuard g;
    Contact scratch;
    scratch.oid = 7;
    assign(scratch.list_text, "Petrov");
    assign(scratch.company, "Lumen");
    // Filling the last element shows that the whole array came over, not just its first entry.
    assign(allocate_phones(scratch, 2)[1].number, "222");
    assign(allocate_emails(scratch, 1)[0], "a@b");
    assign(allocate_categories(scratch, 1)[0], "Work");
    scratch.current_phone = 1;

    Contact* linked = insert_sorted(g.list, &scratch, 1);
    ASSERT_NE(linked, &scratch);
    EXPECT_EQ(g.list.head, linked);
    EXPECT_EQ(linked->oid, 7u);
    EXPECT_STREQ(linked->company.c_str(), "Lumen");
    // Equal contents are not enough. With a shared buffer, refilling the scratch for the next item
    // would change the record already in the list.
    EXPECT_NE(linked->company.c_str(), scratch.company.c_str()) << "texts are never shared";
    EXPECT_STREQ(scratch.company.c_str(), "Lumen") << "the scratch keeps its texts";
    ASSERT_EQ(linked->phone_count, 2);
    EXPECT_STREQ(linked->phones[1].number.c_str(), "222");
    EXPECT_EQ(linked->current_phone, 1);
    EXPECT_EQ(linked->email_count, 1);
    EXPECT_EQ(linked->category_count, 1);
    // The arrays now belong to the linked record; a pointer left here would give them two owners.
    EXPECT_EQ(scratch.phones, nullptr);
    EXPECT_EQ(scratch.emails, nullptr);
    EXPECT_EQ(scratch.categories, nullptr);
    EXPECT_EQ(scratch.phone_count + scratch.email_count + scratch.category_count, 0);

    // The scratch record can be filled again for the next item.
    allocate_phones(scratch, 1);
    assign(scratch.list_text, "Adams");
    scratch.oid = 8;
    // "Adams" sorts before "Petrov", so the second copy becomes the head, and the first one must
    // not notice the reuse of the scratch.
    insert_sorted(g.list, &scratch, 1);
    EXPECT_EQ(oids_of(g.list), (std::vector<uint32_t>{8, 7}));
    EXPECT_EQ(linked->phone_count, 2) << "the first copy keeps its own phones";
}

TEST(ContactList, PushFrontCopyPutsTheRowBeforeTheHead) {
    ListGuard g;
    insert_sorted(g.list, make_contact(1, "Anna"), 0);
    Contact row;
    assign(row.list_text, "New contact");
    // The row is on the stack, so it has to be copied; its oid was not set and is 0, the mark of
    // the new-contact row.
    Contact* fresh = push_front_copy(g.list, row);
    EXPECT_EQ(g.list.head, fresh);
    EXPECT_EQ(fresh->oid, 0u);
    // "Aaron" sorts before everything else in the list and still has to land behind the row.
    insert_sorted(g.list, make_contact(2, "Aaron"), 0);
    EXPECT_EQ(oids_of(g.list), (std::vector<uint32_t>{0, 2, 1}));
}

// Deterministic texts with many ties, mixed case, both IO and IE forms, and
// now and then a zero byte (where the comparison ends a text).
std::string tie_text(uint32_t& seed) {
    // Written as single characters, so sizeof counts exactly these ten bytes with no terminator
    // added.
    static const char k_bytes[] = {'a', 'A', 'b', 'B', '\xA8', '\xB8', '\xC5', '\xE5', '1', 0};
    // Unsigned overflow wraps by definition, so the sequence is the same on every run. The upper
    // bits are used because the low bits of such a generator repeat after a few steps.
    seed = seed * 1103515245u + 12345u;
    // From 0 to 3 bytes; such short texts collide often, and some are empty.
    int32_t length = static_cast<int32_t>((seed >> 16) % 4);
    // A third share a long start that differs only in case, so ties are also
    // decided beyond the key's first 40 bytes.
    std::string s = (seed >> 20) % 3 == 0 ? ((seed >> 24) % 2 ? "Smirnova-Ivanova-Petrova-Orlova"
                                                              : "SMIRNOVA-ivanova-petrova-ORLOVA")
                                          : "";
    for (int32_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        s.push_back(k_bytes[(seed >> 16) % sizeof(k_bytes)]);
    }
    return s;
}

TEST(ContactList, BulkInsertGivesTheOneByOneOrder) {
    // A large batch is sorted in two halves at once and merged; a batch read
    // in name order has one half wholly before the other, or after it.
    enum Order { Mixed, Rising, Falling };
    struct Case {
        int32_t existing, size;
        Order order;
    };
    for (auto [existing, size, order] :
         {Case{0, 600, Mixed}, Case{40, 600, Mixed}, Case{40, 5001, Mixed}, Case{0, 5001, Rising},
          Case{40, 5001, Falling}}) {
        // One list is filled record by record as the reference, the other by the bulk call; both
        // own their records.
        ListGuard one, bulk;
        uint32_t seed = 12345u + static_cast<uint32_t>(existing);
        // Starts at 1, since 0 is reserved for the new-contact row.
        uint32_t oid = 1;
        // Both lists start alike: the new-contact row and some earlier records.
        Contact row;
        // A Cyrillic letter, which sorts after the Latin names, so the row keeps the head by its
        // oid and not by its text.
        assign(row.list_text, "\xE0");
        push_front_copy(one.list, row);
        push_front_copy(bulk.list, row);
        for (int32_t i = 0; i < existing; ++i, ++oid) {
            std::string t = tie_text(seed);
            insert_sorted(one.list, make_contact(oid, t), 0);
            insert_sorted(bulk.list, make_contact(oid, t), 0);
        }
        std::vector<Contact*> batch;
        for (int32_t i = 0; i < size; ++i, ++oid) {
            char numbered[16];
            // Five digits with leading zeros make the text order equal the number order. Rising
            // runs from Card00000 upwards, Falling from Card05001 down to Card00001.
            snprintf(numbered, sizeof numbered, "Card%05d", order == Rising ? i : size - i);
            std::string t = order == Mixed ? tie_text(seed) : numbered;
            // The two lists need separate records, because a record has just one pair of links.
            // Both get the same oid and text, so the oids can be compared afterwards.
            insert_sorted(one.list, make_contact(oid, t), 0);
            batch.push_back(make_contact(oid, t));
        }
        // The records pass to the list here; the vector merely held the pointers and may go away.
        insert_sorted_bulk(bulk.list, batch.data(), static_cast<int32_t>(batch.size()));
        // Comparing oids and not texts makes the order among ties count: the later record of the
        // batch has to come first, as with single insertions.
        EXPECT_EQ(oids_of(bulk.list), oids_of(one.list))
            << existing << " records before, " << size << " in the batch, order " << order;
        EXPECT_EQ(bulk.list.head->oid, 0u);
    }
}

/*=== unlink, cursor, teardown ===*/

TEST(ContactList, UnlinkJoinsTheNeighboursBothWays) {
    struct Case {
        uint32_t removed;
        std::vector<uint32_t> remaining;
    };
    // The middle, the head and the tail in turn; removing the head also has to move list.head.
    for (const Case& tc : {Case{2, {1, 3}}, Case{1, {2, 3}}, Case{3, {1, 2}}}) {
        ListGuard g;
        Contact* records[3];
        const char* texts[] = {"A", "B", "C"};
        // The oids are 1 to 3 in array order, so the record with oid n is records[n - 1].
        for (int32_t i = 0; i < 3; ++i)
            records[i] = insert_sorted(g.list, make_contact(i + 1, texts[i]), 0);
        Contact* removed = records[tc.removed - 1];
        // Unlinking does not free the record: it is read below and then inserted again, which also
        // gives it back to the guard.
        unlink(g.list, removed);
        EXPECT_EQ(oids_of(g.list), tc.remaining) << "removing " << tc.removed;
        EXPECT_EQ(removed->next, nullptr);
        EXPECT_EQ(removed->prev, nullptr);
        // Put back without copy, as an edit does: it returns to its place.
        insert_sorted(g.list, removed, 0);
        EXPECT_EQ(oids_of(g.list), (std::vector<uint32_t>{1, 2, 3}));
    }
}

// At the end next returns null once and sets the cursor back to the head. A loop that stops on
// null works, but one that calls next again continues with the second record, because the head
// counts as already visited.
TEST(ContactCursor, NextAfterTheLastReturnsNoneAndStartsOver) {
    ListGuard g;
    ContactCursor cursor{&g.list, nullptr};
    // On an empty list first returns null as well, so no separate test for emptiness is needed
    // before a loop.
    EXPECT_EQ(first(cursor), nullptr);
    teardown(g.list); // an empty list tears down to nothing
    EXPECT_EQ(g.list.head, nullptr);

    Contact* a = insert_sorted(g.list, make_contact(1, "A"), 0);
    Contact* b = insert_sorted(g.list, make_contact(2, "B"), 0);
    EXPECT_EQ(first(cursor), a);
    EXPECT_EQ(next(cursor), b);
    EXPECT_EQ(next(cursor), nullptr);
    EXPECT_EQ(cursor.current, a) << "back on the head";
    EXPECT_EQ(next(cursor), b) << "a following next starts over from the second record";
}

/*=== records ===*/

TEST(Contact, TakeOverReleasesWhatTheDestinationHeld) {
    Contact destination, source;
    // The source has no phones, so these three must be released and the count set to 0, not kept
    // because nothing replaces them.
    allocate_phones(destination, 3);
    assign(destination.first_name, "Old");
    destination.list_photo = new Picture; // released by take_over (a leak under ASan otherwise)
    Picture* photo = new Picture;
    source.list_photo = photo;
    source.oid = 5;
    source.row_top = 40;
    source.visible = 1;
    source.starts_group = 1;
    assign(source.first_name, "Ivan");
    assign(allocate_emails(source, 2)[1], "x@y");
    take_over(destination, source);
    EXPECT_EQ(destination.oid, 5u);
    EXPECT_EQ(destination.row_top, 40);
    EXPECT_EQ(destination.visible, 1);
    EXPECT_EQ(destination.starts_group, 1);
    EXPECT_STREQ(destination.first_name.c_str(), "Ivan");
    EXPECT_EQ(destination.phone_count, 0) << "the source had no phones";
    EXPECT_EQ(destination.phones, nullptr);
    ASSERT_EQ(destination.email_count, 2);
    EXPECT_STREQ(destination.emails[1].c_str(), "x@y");
    EXPECT_EQ(source.emails, nullptr);
    // The same pointer means the picture was moved and not copied; the source must then let go of
    // it, or two records would own it.
    EXPECT_EQ(destination.list_photo, photo);
    EXPECT_EQ(source.list_photo, nullptr);
}

// Three steps of emptying: release_parts drops the arrays and keeps the texts, destroy also frees
// the texts but leaves the plain numbers, and clear sets those to zero too.
TEST(Contact, ClearAndDestroyEmptyTheRecord) {
    Contact c;
    c.oid = 9;
    c.current_phone = 2;
    c.row_bottom = 7;
    assign(c.list_text, "Anna");
    assign(c.suffix, "Jr");
    allocate_categories(c, 2);
    allocate_phones(c, 3);
    release_parts(c);
    EXPECT_EQ(c.phones, nullptr);
    EXPECT_EQ(c.categories, nullptr);
    EXPECT_EQ(c.phone_count + c.category_count, 0);
    EXPECT_STREQ(c.list_text.c_str(), "Anna") << "release_parts keeps the texts";

    destroy(c);
    EXPECT_TRUE(c.list_text.empty());
    EXPECT_TRUE(c.suffix.empty());
    EXPECT_EQ(c.oid, 9u) << "destroy frees, clear also zeroes";

    // Allocating again after destroy shows that the record is still usable, and gives clear an
    // array to release.
    allocate_emails(c, 1);
    clear(c);
    EXPECT_EQ(c.oid, 0u);
    EXPECT_EQ(c.current_phone, 0);
    EXPECT_EQ(c.row_bottom, 0);
    EXPECT_EQ(c.emails, nullptr);
    EXPECT_EQ(c.email_count, 0);
}

// The letter of the locale's index ("en" here); a text that does not start
// with a letter is listed under its first character; 8-bit bytes that reached
// a record count as their Windows-1251 characters.
TEST(Contact, GroupLetterIsTheIndexLetter) {
    // The index letters depend on the locale, so it is set here and not left to whichever test ran
    // before.
    collation_set_locale("en");
    const struct {
        const char* list_text;
        const char* letter;
    } cases[] = {
        {"anna", "A"},
        {"\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\x95"}, // ёлка under Е
        {"\xA8", "\xD0\x95"},                             // Windows-1251 Ё
        {"\xE1", "\xD0\x91"},                             // Windows-1251 б
        {"\xC3\x89ric", "E"},
        {"42", "4"},
        {"", ""},
    };
    for (const auto& tc : cases) {
        Contact c;
        assign(c.list_text, tc.list_text);
        // An old value shows that the letter is rewritten in every case; for the empty text it has
        // to become empty, not stay as it was.
        assign(c.group_letter, "stale");
        derive_group_letter(c);
        // An empty text may have a null pointer, and building a std::string from null is
        // undefined.
        EXPECT_EQ(std::string(c.group_letter.c_str() ? c.group_letter.c_str() : ""), tc.letter)
            << tc.list_text;
    }
}

/*=== selector lists ===*/

std::vector<std::string> names_of(const GroupList& list) {
    std::vector<std::string> out;
    const GroupNode* prev = nullptr;
    for (const GroupNode* n = list.head; n; n = n->next) {
        EXPECT_EQ(n->prev, prev);
        out.push_back(n->name.c_str() ? n->name.c_str() : "");
        prev = n;
    }
    // The count is stored apart from the links, so an insertion that updates just one of them
    // fails here.
    EXPECT_EQ(static_cast<int32_t>(out.size()), list.count);
    return out;
}

// A refused name returns null and leaves the list as it was, so the first spelling stays: "acme"
// remains when "ACME" comes later. The two Cyrillic names are refused because IO equals IE here,
// in either case.
TEST(GroupList, InsertSortedUniqueRefusesEqualNames) {
    GroupList list;
    const struct {
        const char* name;
        uint8_t inserted;
    } steps[] = {
        {"Lumen", 1}, {"acme", 1},     {"ACME", 0},     {"Zeta", 1},
        {"lumen", 0}, {"\xC5\xEB", 1}, {"\xB8\xEB", 0}, {"\xA8\xCB", 0},
    };
    for (const auto& step : steps) {
        GroupNode* node = insert_sorted_unique(list, step.name, 3);
        EXPECT_EQ(node != nullptr, step.inserted != 0) << step.name;
        if (node) {
            EXPECT_EQ(node->kind, 3);
        }
    }
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"acme", "Lumen", "Zeta", "\xC5\xEB"}));
    clear(list);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.count, 0);
}

// Company and category lists follow the collation: accents alone do not
// order, a name differing only in case is the same entry, one differing in an
// accent its own entry beside it.
TEST(GroupList, InsertSortedUniqueFollowsTheCollation) {
    collation_set_locale("en");
    GroupList list;
    // Of these eight names six stay: "EVE" repeats "eve" and the last one repeats "Émile" in
    // another case. "Émile" itself is kept beside "Emile", directly behind it, and "Ärger" sorts
    // under A.
    for (const char* name : {"Zeta", "\xC3\x89mile", "eve", "EVE", "\xC3\x84rger", "Emile",
                             "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "\xC3\xA9MILE"})
        insert_sorted_unique(list, name, 1);
    EXPECT_EQ(names_of(list),
              (std::vector<std::string>{"\xC3\x84rger", "Emile", "\xC3\x89mile", "eve", "Zeta",
                                        "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1"}));
    clear(list);
}

// No sorting and no check against the names already present: "b" and then "a" gives "a", "b"
// because the later one goes to the front.
TEST(GroupList, PushFrontPrependsAndRefusesAnEmptyName) {
    GroupList list;
    push_front(list, "b", 0);
    // Null and the empty text are both refused; names_of below confirms that neither of them
    // raised the count.
    EXPECT_EQ(push_front(list, "", 1), nullptr);
    EXPECT_EQ(push_front(list, nullptr, 1), nullptr);
    GroupNode* a = push_front(list, "a", 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, 2);
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"a", "b"}));
    clear(list);
}

} // namespace
