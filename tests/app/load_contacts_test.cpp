// The start-up load: progress redraws, the new-contact row, the list order, the
// screen change and the background photo pass.

#include <sys/stat.h>

#include "app/shell.h"
#include "config/platform_settings.h"
#include "contacts/grouping.h"
#include "platform/collation.h"
#include "platform/display.h"
#include "platform/timer.h"
#include "tests/contacts/store_test_folder.h"
#include "ui/commands.h"
#include "ui/list_layout.h"
#include "ui/view_state.h"

namespace {

// Counts the progress steps of load_progress_step on its own, then runs load_contacts on folders
// of generated cards and checks the frames shown, the list and the view state it leaves. The
// LoadContacts tests share the program's globals: the fixture's SetUp opens a headless display and
// resets them, a test writes cards and adjusts settings, and load_contacts fills g_contacts and
// g_view. A test that loads more than once closes the store and tears the list down before each
// load.
TEST(LoadProgress, RedrawSequenceForTwoFiveAndElevenFiles) {
    // The expected steps equal i * 10 / (count - 1), with zeros and repeats left out. Five files
    // give 10/4 = 2, 20/4 = 5, 30/4 = 7 and 40/4 = 10. With twelve, file 1 gives 10/11 = 0 and
    // draws nothing, and file 11 gives 10. A single file has no step at all.
    struct Case {
        int32_t count;
        std::vector<int32_t> shown;
    } cases[] = {
        {1, {}},
        {2, {10}},
        {5, {2, 5, 7, 10}},
        {11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& k : cases) {
        std::vector<int32_t> shown;
        for (int32_t i = 0; i < k.count; ++i) {
            int32_t p = load_progress_step(i, k.count);
            if (p >= 0) shown.push_back(p);
        }
        EXPECT_EQ(shown, k.shown) << k.count;
    }
    // Larger counts are held to the rule rather than to a table: drawn steps strictly rise, there
    // are at most ten, and the last is 10. Starting last at -1 lets the first drawn step pass the
    // comparison.
    for (int32_t count : {37, 1000, 100000}) {
        int32_t redraws = 0, last = -1;
        for (int32_t i = 0; i < count; ++i) {
            int32_t p = load_progress_step(i, count);
            if (p < 0) continue;
            EXPECT_GT(p, last);
            last = p;
            ++redraws;
        }
        EXPECT_LE(redraws, 10) << count;
        EXPECT_EQ(last, 10) << count;
    }
}

// Adds a display, cleared program state and card writing to the store fixture. What load_contacts
// presents is counted through display_frames_shown, so the display must be open before a test
// begins.
class LoadContacts : public StoreTest {
  protected:
    // The base fixture comes first, as its folder becomes the contacts folder below. The display
    // is opened before the surfaces are made, and TearDown releases them in the reverse order.
    // Contacts are torn down before g_view is replaced, so no selection or photo cursor from an
    // earlier test stays behind.
    void SetUp() override {
        StoreTest::SetUp();
        DisplayConfig config;
        config.backend = DisplayBackend::Headless;
        ASSERT_EQ(display_open(config), 0);
        surfaces_init();
        surfaces_set_geometry(0, 0);
        surfaces_create_buffers(0);
        timer_reset_all();
        teardown(g_contacts);
        g_view = ViewState();
        g_grouping = GroupingState(); // every contact passes
        assign(g_platform.contacts_folder, folder.path.c_str());
        assign(g_language.list_new_contact, "New contact");
        g_settings.new_contact_in_list = 0;
        g_settings.show_after_load_photos = 1;
        g_settings.progress_after_ms = 0; // every step drawn, however quick the load
    }
    void TearDown() override {
        // The default is taken from a fresh Settings, so the zero set for these tests does not
        // reach later tests in the same process.
        g_settings.progress_after_ms = Settings().progress_after_ms;
        teardown(g_contacts);
        g_view = ViewState();
        clear(g_platform.contacts_folder);
        timer_reset_all();
        surfaces_release();
        display_close();
        StoreTest::TearDown();
    }
    // Writes 000.vcf, 001.vcf and so on, each with only a given name made of a letter and the
    // file's number: 0 gives Z000, 2 gives X002, and 26 starts again at Z026. The number keeps the
    // names distinct, which the strict order check relies on.
    void write_cards(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            char name[32], body[128];
            snprintf(name, sizeof name, "%03d.vcf", i);
            // Reverse alphabetical names, so the list order differs from the file order.
            snprintf(body, sizeof body,
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;%c%03d;;;\r\nEND:VCARD\r\n", 'Z' - i % 26,
                     i);
            folder.write(name, body);
        }
    }
    std::vector<std::string> list_texts() const {
        std::vector<std::string> out;
        for (Contact* c = g_contacts.head; c; c = c->next) out.push_back(text(c->list_text));
        return out;
    }
};

TEST_F(LoadContacts, RedrawsOnceAStepThenShowsTheSortedList) {
    // Redraws follow the step table above: five files draw 2, 5, 7 and 10, so four frames, while
    // none or one draws no progress. Past eleven files the number stays at ten.
    struct Case {
        int32_t files;
        uint32_t redraws;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 4}, {11, 10}, {30, 10}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.files);
        TempFolder f;
        assign(g_platform.contacts_folder, f.path.c_str());
        // write_cards writes through the fixture's folder, so the two paths trade places while it
        // runs and the cards land in f. They are swapped back before f goes out of scope, so that
        // each folder object again holds its own path.
        folder.path.swap(f.path);
        write_cards(k.files);
        folder.path.swap(f.path);
        // Without this the next round could go on with the store and contacts of the folder before
        // it.
        close_store();
        teardown(g_contacts);
        g_view = ViewState();
        uint32_t before = display_frames_shown();
        load_contacts();
        EXPECT_EQ(display_frames_shown() - before, k.redraws + 1); // and the list frame
        // The progress stays at 0 unless a step is reached, which takes at least two files.
        EXPECT_EQ(g_view.load_progress, k.files > 1 ? 10 : 0);
        EXPECT_EQ(g_view.screen, ScreenState::ContactList);
        // Scrolling works through these pointers, so after the load they must point at the list's
        // own offset and height, not at those of another screen.
        EXPECT_EQ(g_view.scroll_offset, &g_view.list_offset);
        EXPECT_EQ(g_view.content_height, &g_view.list_height);
        std::vector<std::string> texts = list_texts();
        EXPECT_EQ(int32_t(texts.size()), k.files);
        for (size_t i = 1; i < texts.size(); ++i)
            EXPECT_LT(compare_text(texts[i - 1].c_str(), texts[i].c_str()), 0);
        if (k.files > 0) {
            EXPECT_EQ(g_view.selected_contact, g_contacts.head);
        }
        // SetUp left show_after_load_photos at 1, and with it the load starts no photo pass; the
        // test below sets 0 and expects the timer.
        EXPECT_FALSE(timer_is_set(uint32_t(TimerId::PhotoPass)));
    }
}

TEST_F(LoadContacts, AQuickLoadDrawsNoProgressBeforeTheList) {
    // Far below the threshold, the list is the only frame the load presents,
    // though the progress still runs to its end.
    write_cards(30);
    g_settings.progress_after_ms = 60000;
    const uint32_t before = display_frames_shown();
    load_contacts();
    EXPECT_EQ(display_frames_shown() - before, 1u);
    EXPECT_EQ(g_view.load_progress, 10);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
    EXPECT_EQ(int32_t(list_texts().size()), 30);
}

TEST_F(LoadContacts, NewContactRowLeadsAndPhotoPassStarts) {
    write_cards(3);
    g_settings.new_contact_in_list = 1;
    g_settings.show_after_load_photos = 0;
    load_contacts();
    std::vector<std::string> texts = list_texts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "New contact");
    // An oid of 0 tells the new-contact row from the stored contacts, whose oids are not 0.
    EXPECT_EQ(g_contacts.head->oid, 0u);
    EXPECT_NE(g_contacts.head->next->oid, 0u);
    // The cards are Z000, Y001 and X002, so the last one written sorts first below the new-contact
    // row. The blank at the end belongs to the list text.
    EXPECT_EQ(texts[1], "X002 ");
    EXPECT_TRUE(timer_is_set(uint32_t(TimerId::PhotoPass)));
    EXPECT_EQ(g_view.photo_pass_running, 1);
    // The pass starts at the very head of the list, which here is the new-contact row and not a
    // stored card.
    EXPECT_EQ(g_view.photo_cursor.current, g_contacts.head);
    EXPECT_EQ(g_view.photo_cursor.list, &g_contacts);
}

TEST_F(LoadContacts, MissingFolderGivesAnEmptyListWithoutTheNewContactRow) {
    assign(g_platform.contacts_folder, folder.at("missing").c_str());
    // The row is asked for, so the empty list shows that a missing folder suppresses it.
    g_settings.new_contact_in_list = 1;
    load_contacts();
    EXPECT_EQ(g_contacts.head, nullptr);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
}

TEST_F(LoadContacts, AFolderTheReadApartMissedIsReadOnceItOpens) {
    // The read apart finds no folder; by the time the start-up opens the store
    // it is there, and its cards are listed rather than nothing.
    g_settings.show_after_load_photos = 0;
    g_settings.progress_after_ms = 60000;
    std::string later = folder.at("later");
    assign(g_platform.contacts_folder, later.c_str());
    close_store();
    ASSERT_EQ(start_reading_contacts(0), 1);
    // The read must be finished before mkdir: otherwise it might still find the new folder, and
    // the case under test would not arise.
    finish_reading_contacts(0);
    ASSERT_EQ(mkdir(later.c_str(), 0700), 0);
    // The same swap as above, so that write_cards fills the new folder; the second swap gives the
    // fixture its own path back for TearDown.
    folder.path.swap(later);
    write_cards(3);
    folder.path.swap(later);
    ASSERT_GE(open_store(), 0);
    load_contacts();
    EXPECT_EQ(int32_t(list_texts().size()), 3);
    EXPECT_EQ(g_view.screen, ScreenState::ContactList);
}

} // namespace

namespace {

// The loaded list (the bulk sort on keys made by the readers) in the
// collation's order, with the letter headers of the locale's index.
TEST_F(LoadContacts, ListOrderAndLettersFollowTheLocale) {
    const char* names[] = {"Zoë",    "Mark",   "李小龍", "Éric", "Weiß",  "Жанна", "Adams",
                           "Αλέξης", "Łukasz", "Lars",   "Åsa",  "Örjan", "Ärla"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        folder.write(std::to_string(i) + ".vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;" +
                                                     std::string(names[i]) +
                                                     ";;;\r\nEND:VCARD\r\n");
    // The same thirteen names in each locale. English files Ł under L, Polish gives it a header of
    // its own, and Swedish sorts Å, Ä and Ö after Z with a header each. The Han name falls under
    // the last header, "…", in all three.
    const struct {
        const char* locale;
        std::vector<std::string> order;
        std::vector<std::string> headers; // the letter over each row that starts a group
    } cases[] = {
        {"en",
         {"Adams", "Ärla", "Åsa", "Éric", "Lars", "Łukasz", "Mark", "Örjan", "Weiß", "Zoë",
          "Αλέξης", "Жанна", "李小龍"},
         {"A", "E", "L", "M", "O", "W", "Z", "Α", "Ж", "…"}},
        {"pl",
         {"Adams", "Ärla", "Åsa", "Éric", "Lars", "Łukasz", "Mark", "Örjan", "Weiß", "Zoë",
          "Αλέξης", "Жанна", "李小龍"},
         {"A", "E", "L", "Ł", "M", "O", "W", "Z", "Α", "Ж", "…"}},
        {"sv",
         {"Adams", "Éric", "Lars", "Łukasz", "Mark", "Weiß", "Zoë", "Åsa", "Ärla", "Örjan",
          "Αλέξης", "Жанна", "李小龍"},
         {"A", "E", "L", "M", "W", "Z", "Å", "Ä", "Ö", "Α", "Ж", "…"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        assign(g_platform.text_locale, c.locale);
        collation_set_locale(c.locale);
        // The cards are read again for each locale, because the sort keys are made while reading
        // and keys from one collation do not fit another.
        close_store();
        teardown(g_contacts);
        g_view = ViewState();
        load_contacts();
        std::vector<std::string> texts = list_texts();
        for (std::string& t : texts) t.erase(t.find_last_not_of(' ') + 1); // the format's blank
        EXPECT_EQ(texts, c.order);
        // The headers are collected after the layout, from the rows marked as starting a group.
        // Adams, Ärla and Åsa give one A in English, but three headers in Swedish.
        layout_contacts(1);
        std::vector<std::string> headers;
        for (Contact* r = g_contacts.head; r; r = r->next)
            if (r->starts_group) headers.push_back(text(r->group_letter));
        EXPECT_EQ(headers, c.headers);
        build_letter_list();
        std::vector<std::string> cells;
        for (GroupNode* n = g_letter_list.head; n; n = n->next) cells.push_back(text(n->name));
        EXPECT_EQ(cells, c.headers) << "the alphabet grid in index order";
    }
    // The collation locale belongs to the whole process, so it is set back for the tests that
    // follow.
    clear(g_platform.text_locale);
    collation_set_locale("en");
}

} // namespace
