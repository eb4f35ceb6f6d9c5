// Search as you type on the list of a headless run: queries narrow the rows
// (read from the view state), letter headers follow, the group filter still
// applies, the first match is the selection, and closing brings the view back.

#include <string>
#include <vector>

#include "config/encoding.h"
#include "platform/display.h"
#include "screens_test_fixture.h"
#include "ui/search.h"

namespace {

struct SearchRun : ScreenRun {
    void SetUp() override {
        ScreenRun::SetUp();
        // Cyrillic names beside the fixture's Latin ones (the store's texts
        // are Windows-1251, which holds them).
        folder.write("contacts/card-ru-1.vcf", screens_test_card("Ёлкина", "Жанна", "Север",
                                                                 "TEL:+7 (916) 123-45-67\r\n", ""));
        folder.write("contacts/card-ru-2.vcf",
                     screens_test_card("Иванов", "Иван", "", "TEL:8-800-555-35-35\r\n", ""));
    }

    // The list texts of the rows shown, in list order.
    static std::string rows() {
        std::string out;
        for (Contact* c = g_contacts.head; c; c = c->next)
            if (c->visible) out += std::string(c->list_text.c_str()) + ";";
        return out;
    }
    // The letters of the headers shown.
    static std::string headers() {
        std::string out;
        for (Contact* c = g_contacts.head; c; c = c->next)
            if (c->visible && c->starts_group) out += c->group_letter.c_str();
        return out;
    }
    static std::string selected() {
        const Contact* c = g_view.selected_contact;
        return c ? c->list_text.c_str() : "";
    }
    static void type(const char* utf8) {
        window_procedure(text_message(MessageKind::TextInput, utf8));
    }
    static Message text_message(MessageKind kind, const char* utf8) {
        message_post_text(kind, utf8);
        Message m{};
        int32_t code = 0;
        message_get(&m, &code);
        return m;
    }
    static void key(uint32_t vk, uint32_t typed = 0) {
        window_procedure(Message{MessageKind::KeyDown, int32_t(typed), 0, vk});
        window_procedure(Message{MessageKind::KeyUp, 0, 0, vk});
    }
};

// Windows-1251 bytes of the fixture's Cyrillic list texts, as the records hold them.
std::string cp1251(const char* utf8) {
    TextString out;
    utf8_to_cp1251(utf8, int32_t(strlen(utf8)), out);
    return out.c_str();
}

} // namespace

TEST_F(SearchRun, QueriesNarrowTheListInItsOrderWithTheFirstMatchSelected) {
    start("");
    const std::string all = rows();
    struct Case {
        const char* typed;
        std::string rows;
        const char* letters;
    };
    const std::string elkina = cp1251("Ёлкина Жанна;");
    const std::string ivanov = cp1251("Иванов Иван;");
    const Case kCases[] = {
        {"acme", "Adams Ann;Baker Bob;Dunn Dora;", "ABD"}, // the company
        {"ACME b", "Baker Bob;", "B"},
        {"do", "Dunn Dora;", "D"},
        {"example", "Dunn Dora;", "D"}, // the e-mail address
        {"hal", "Hale Hal;", "H"},      // a word start of the list text
        {"ale", "", ""},                // not a word start
        {"елк", elkina, ""},            // ё and е alike, any case
        {"ЖАН", elkina, ""},
        {"север", elkina, ""},
        {"91612", elkina, ""}, // digits across the number's punctuation
        {"8800", ivanov, ""},
        {"5550102", "Dunn Dora;", "D"}, // Dora's second number
        {"555 0100", "Adams Ann;Baker Bob;Cole Cid;Eyre Eve;Ford Fay;Hale Hal;", "ABCEFH"},
        {"zzz", "", ""},
    };
    for (const Case& c : kCases) {
        window_procedure(text_message(MessageKind::TextInput, c.typed));
        EXPECT_EQ(rows(), c.rows) << c.typed;
        const std::string first = c.rows.substr(0, c.rows.find(';'));
        EXPECT_EQ(selected(), first) << c.typed;
        if (*c.letters || c.rows.empty()) {
            EXPECT_EQ(headers(), c.letters) << c.typed;
        }
        EXPECT_EQ(g_view.list_offset, 0);
        key(27); // Escape: cleared, the whole list again
        EXPECT_EQ(rows(), all) << c.typed;
        EXPECT_FALSE(g_search.open);
    }
}

TEST_F(SearchRun, BackspaceWidensTheQueryAgainAndCompositionWaits) {
    start("");
    const std::string all = rows();
    type("ha");
    EXPECT_EQ(rows(), "Hale Hal;");
    key(8);
    EXPECT_EQ(g_search.typed, "h");
    EXPECT_EQ(rows(), "Hale Hal;");
    type("ё"); // nothing matches "hё"
    EXPECT_EQ(rows(), "");
    key(8); // a whole character goes, not a byte of it
    EXPECT_EQ(g_search.typed, "h");
    key(8);
    EXPECT_TRUE(g_search.open);
    EXPECT_EQ(g_search.typed, "");
    EXPECT_EQ(rows(), all);
    window_procedure(text_message(MessageKind::TextEditing, "d"));
    EXPECT_EQ(g_search.composing, "d");
    EXPECT_EQ(rows(), all) << "a composition narrows nothing";
    type("d");
    EXPECT_EQ(g_search.composing, "");
    EXPECT_EQ(selected(), "Dunn Dora");
}

TEST_F(SearchRun, TheGroupFilterInForceStillApplies) {
    start("");
    g_grouping.filter.filter_kind = 1; // company
    assign(g_grouping.filter.filter_value, "Birch");
    g_view.list_height = layout_contacts(1);
    EXPECT_EQ(rows(), "Cole Cid;Ford Fay;");
    type("f");
    EXPECT_EQ(rows(), "Ford Fay;");
    EXPECT_EQ(selected(), "Ford Fay");
    key(8);
    type("a"); // Adams and the Acme people are outside the filter
    EXPECT_EQ(rows(), "");
    key(27);
    EXPECT_EQ(rows(), "Cole Cid;Ford Fay;");
}

TEST_F(SearchRun, EscapeRestoresTheSelectionAndScrollFromBefore) {
    start("Contact.height = 60\n");
    ASSERT_GT(g_view.list_height, g_metrics.h);
    g_view.list_offset = -150;
    Contact* before = contact_named("Eyre");
    g_view.selected_contact = before;
    type("ba");
    EXPECT_EQ(g_view.list_offset, 0);
    EXPECT_EQ(selected(), "Baker Bob");
    key(27);
    EXPECT_EQ(g_view.list_offset, -150);
    EXPECT_EQ(g_view.selected_contact, before);
    EXPECT_FALSE(text_input_active());
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
    key(27); // Escape with the search closed is the list's own key again
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
}

TEST_F(SearchRun, TheSearchOpensByTapKeyAndTypingAndStartsTextInputOnItsBox) {
    start("ContactList.key.search = 191\nContactList.key.search = 170\n"
          "ContactInfo.key.send_sms = 83\n");
    const Rect box = g_skin.contact_list_search_box.element.rect;
    ASSERT_TRUE(search_box_placed());

    // A tap on the box.
    finger_down(mid_x(box), mid_y(box));
    finger_up(mid_x(box), mid_y(box));
    EXPECT_TRUE(g_search.open);
    EXPECT_TRUE(text_input_active());
    int32_t at[4] = {};
    text_input_box(at);
    EXPECT_EQ(at[0], box.left);
    EXPECT_EQ(at[1], box.top);
    EXPECT_EQ(at[2], box.right - box.left + 1);
    EXPECT_EQ(at[3], box.bottom - box.top + 1);
    key(27);
    EXPECT_FALSE(text_input_active());

    // Either bound key; the "/" it types is not part of the query.
    for (uint32_t vk : {191u, 170u}) {
        key(vk, vk == 191 ? '/' : 0);
        EXPECT_TRUE(g_search.open) << vk;
        EXPECT_EQ(g_search.typed, "") << vk;
        key(27);
    }

    // A character typed on the list with nothing bound to its key opens it
    // and is the first letter of the query; the key bound to SMS does not.
    key(0x53, 's');
    EXPECT_FALSE(g_search.open);
    key(0x44, 'd');
    EXPECT_TRUE(g_search.open);
    EXPECT_EQ(g_search.typed, "d");
    EXPECT_EQ(selected(), "Dunn Dora");
    key(27);

    // Text typed with the search closed opens it too.
    type("co");
    EXPECT_TRUE(g_search.open);
    EXPECT_EQ(selected(), "Cole Cid");
}

TEST_F(SearchRun, TypingKeysTypeWhileReturnAndTheCallKeyActOnTheFirstMatch) {
    start("ContactList.key.change_phone = 32\nContactList.key.call_phone = 114\n"
          "ContactList.key.contact_info = 13\n");
    type("dunn");
    Contact* dora = contact_named("Dunn");
    ASSERT_EQ(g_view.selected_contact, dora);
    const int32_t phone = dora->current_phone;
    key(32); // Space types a blank; it does not step the phone
    EXPECT_EQ(dora->current_phone, phone);
    key(114);
    EXPECT_EQ(g_command_trace.last, ContactCommand::CallPhone);
    EXPECT_EQ(g_command_trace.oid, dora->oid);
    key(13);
    EXPECT_NE(g_view.screen, ScreenState::ContactList);
    EXPECT_EQ(g_view.selected_contact, dora);
    EXPECT_FALSE(text_input_active()) << "no keyboard over the card";
}

TEST_F(SearchRun, ARecordLinkedWhileSearchingIsMatchedOnTheNextKey) {
    start("");
    type("ha");
    EXPECT_EQ(rows(), "Hale Hal;");
    Contact* added = new Contact;
    added->oid = 999;
    assign(added->list_text, "Hart Hannah");
    prepare_search_text(*added, 0);
    insert_sorted(g_contacts, added, 0);
    type("r"); // "har": the index is made again for the changed list
    EXPECT_EQ(rows(), "Hart Hannah;");
    key(8);
    EXPECT_EQ(rows(), "Hale Hal;Hart Hannah;");
    key(27);
    EXPECT_TRUE(added->visible);
    EXPECT_EQ(g_view.selected_contact, nullptr) << "the saved selection may be stale";
}
