// The screen after a write that failed: the list keeps showing what the store
// holds (the old preferred number, a contact whose deletion did not take).

#include "command_test_fixture.h"
#include "platform/script.h"
#include "tests/contacts/store_fault_hooks.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

struct StoreFaultScreen : CommandRun {
    void TearDown() override {
        reset_store_file_calls();
        CommandRun::TearDown();
    }

    // Queues a yes for the next question.
    static void play_answer_yes() {
        Script script;
        int32_t bad_line = 0;
        ASSERT_EQ(script_parse("answer yes\n", 11, "answer", &script, &bad_line), 0);
        script_start(std::move(script), nullptr);
    }
};

TEST_F(StoreFaultScreen, AFailedWriteChangesNothingOnTheScreen) {
    const std::string card = command_card("Adams", "Ann",
                                          "TEL;TYPE=CELL,PREF:555 0100\r\n"
                                          "TEL;TYPE=WORK:555 0200\r\n");
    folder.write("contacts/a.vcf", card);
    start("");
    const struct {
        Fault fault;
        uint8_t fails_delete; // removing a file of one card writes nothing
    } cases[] = {{Fault::ReadOnly, 1}, {Fault::FolderFlush, 1}, {Fault::ShortWrite, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.fault));
        Contact* ann = contact_named("Adams");
        ASSERT_NE(ann, nullptr);
        ASSERT_EQ(ann->phone_count, 2);
        install(k.fault);

        g_view.selected_contact = ann;
        ann->current_phone = 1;
        set_preferred_phone();
        EXPECT_LT(ann->phones[0].property_id, 0);
        EXPECT_GT(ann->phones[1].property_id, 0);

        if (k.fails_delete) {
            g_view.screen = ScreenState::ContactInfo;
            queue_tap(1, g_language.delete_contact_title, g_language.delete_contact_question);
            delete_contact();
            EXPECT_EQ(contact_named("Adams"), ann);
            EXPECT_EQ(g_view.selected_contact, ann);
        }

        reset_store_file_calls();
        EXPECT_EQ(folder.read("contacts/a.vcf"), card);
        Contact reread;
        ASSERT_GE(read_contact(ann->oid, reread, record_texts(g_settings, g_language)), 0);
        EXPECT_LT(reread.phones[0].property_id, 0);
    }
}

namespace {

// The names in a folder (not hidden ones, not "." and "..").
std::vector<std::string> names_in(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path))
        out.push_back(e.path().filename().string());
    return out;
}

// Forgets every message the boxes passed on.
void drain_messages() {
    Message m{};
    int32_t code = 0;
    while (message_get(&m, &code)) {
    }
}

} // namespace

// A refused change tells the user in the message box, with the store's reason.
TEST_F(StoreFaultScreen, ARefusedChangeIsShownInTheMessageBox) {
    const std::string card = command_card("Adams", "Ann",
                                          "TEL;TYPE=CELL,PREF:555 0100\r\n"
                                          "TEL;TYPE=WORK:555 0200\r\n");
    folder.write("contacts/a.vcf", card);
    start("");
    Contact* ann = contact_named("Adams");
    ASSERT_NE(ann, nullptr);
    const struct {
        const char* what;
        Fault fault;
        int32_t code;
        uint8_t remove_card; // the card is gone instead
    } cases[] = {
        {"preferred, read-only", Fault::ReadOnly, kStoreIoError, 0},
        {"preferred, disk full", Fault::ShortWrite, kStoreIoError, 0},
        {"delete, read-only", Fault::ReadOnly, kStoreIoError, 0},
        {"preferred, card gone", Fault::ReadOnly, kStoreNotFound, 1}, // last: the card is new after
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        folder.write("contacts/a.vcf", card);
        reset_store_file_calls();
        if (k.remove_card)
            unlink(folder.at("contacts/a.vcf").c_str());
        else
            install(k.fault);
        g_view.selected_contact = ann;
        ann->current_phone = 1;
        const uint32_t shown = g_message_trace.count;
        if (std::string(k.what).rfind("delete", 0) == 0) {
            g_view.screen = ScreenState::ContactInfo;
            play_answer_yes();
            delete_contact();
            EXPECT_EQ(contact_named("Adams"), ann);
        } else {
            set_preferred_phone();
        }
        EXPECT_EQ(g_message_trace.count, shown + 1);
        EXPECT_STREQ(g_message_trace.text.c_str(), store_result_text(k.code));
        EXPECT_STREQ(g_message_trace.caption.c_str(), g_language.change_failed_title.c_str());
        drain_messages();
    }
}

// An editor save the store cannot take keeps the typed card and says where.
TEST_F(StoreFaultScreen, AFailedEditorSaveKeepsTheCopyAndNamesIt) {
    const std::string card = command_card("Baker", "Bob", "TEL:555\r\n");
    // The editor, then whatever the case does to the folder meanwhile.
    folder.write("edit_then.sh", "#!/bin/sh\n\"$TALV_DIR/edit_card.sh\" \"$@\"\n"
                                 "[ -n \"$TALV_THEN\" ] && sh -c \"$TALV_THEN\"\nexit 0\n");
    chmod(folder.at("edit_then.sh").c_str(), 0755);
    setenv("TALV_DIR", folder.path.c_str(), 1);
    folder.write("contacts/b.vcf", card);
    start("", "Editor.command = " + folder.at("edit_then.sh") + "\n");
    const struct {
        const char* what;
        uint8_t add; // a new contact, else an edit of Bob
        const char* then;
        uint8_t read_only;
        int32_t code;
    } cases[] = {
        {"edit, read-only folder", 0, "", 1, kStoreIoError},
        {"new contact, read-only folder", 1, "", 1, kStoreIoError},
        // Last: a card written again afterwards is another card.
        {"edit, card removed meanwhile", 0, "rm -f \"$TALV_DIR/contacts/b.vcf\"", 0,
         kStoreNotFound},
    };
    const uint8_t root = geteuid() == 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        folder.write("contacts/b.vcf", card);
        Contact* bob = contact_named("Baker");
        ASSERT_NE(bob, nullptr);
        g_view.selected_contact = bob;
        setenv("TALV_EDIT", "rename", 1);
        setenv("TALV_FIRST", "Ann", 1);
        setenv("TALV_LAST", "Adams", 1);
        setenv("TALV_THEN", k.then, 1);
        if (k.read_only) {
            chmod(folder.at("contacts").c_str(), 0555);
            if (root) install(Fault::ReadOnly); // permissions do not hold for root
        }
        const uint32_t shown = g_message_trace.count;
        if (k.add)
            add_contact();
        else
            edit_contact();
        chmod(folder.at("contacts").c_str(), 0755);
        reset_store_file_calls();

        // One copy is left, outside the pattern of copies cleaned at start.
        const std::vector<std::string> left = names_in(folder.at("tmp"));
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind("talvenodrick-unsaved-", 0), 0u) << left[0];
        const std::string kept = folder.at("tmp/" + left[0]);
        EXPECT_NE(folder.read("tmp/" + left[0]).find("FN:Ann Adams"), std::string::npos);
        // The message says why and names the copy.
        EXPECT_EQ(g_message_trace.count, shown + 1);
        const std::string said = g_message_trace.text.c_str();
        EXPECT_EQ(said.rfind(store_result_text(k.code), 0), 0u) << said;
        EXPECT_NE(said.find(kept), std::string::npos) << said;
        // Nothing reached the list or the folder.
        EXPECT_EQ(contact_named("Adams"), nullptr);
        if (!k.then[0]) {
            EXPECT_EQ(folder.read("contacts/b.vcf"), card);
            EXPECT_EQ(names_in(folder.at("contacts")).size(), 1u);
        }
        unlink(kept.c_str());
        drain_messages();
    }
    unsetenv("TALV_DIR");
    unsetenv("TALV_THEN");
}
