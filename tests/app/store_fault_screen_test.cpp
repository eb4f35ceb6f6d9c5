// The screen after a write that failed: the list keeps showing what the store
// holds (the old preferred number, a contact whose deletion did not take).

#include "command_test_fixture.h"
#include "tests/contacts/store_fault_hooks.h"

struct StoreFaultScreen : CommandRun {
    void TearDown() override {
        reset_store_file_calls();
        CommandRun::TearDown();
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
