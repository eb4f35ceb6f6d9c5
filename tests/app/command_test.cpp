// Contact commands on a real temporary store with real stand-in programs.

#include "command_test_fixture.h"

#include <fstream>

namespace {

using Args = std::vector<std::string>;

/*=== messages: arguments only from the template's own text ===*/

TEST_F(CommandRun, MessageArgumentsSplitOnlyWhereTheTemplateSays) {
    // The marker file would come into being if a shell ever ran the text of a name: two of the
    // cards below carry "touch" with this path. The contact's values must reach the program as
    // plain argument text, so the file has to stay absent.
    const std::string canary = folder.at("CANARY");
    folder.write("contacts/a.vcf",
                 command_card("Quote", "x\" \"y", "TEL;TYPE=CELL:+1 555 0100\r\n"));
    folder.write("contacts/b.vcf",
                 command_card("Subshell", "$(touch " + canary + ")", "TEL;TYPE=CELL:555 0101\r\n"));
    // In a card a bare semicolon separates the parts of the name, so the backslash keeps this one
    // inside the first name, and the expected argument shows it without the backslash. The
    // semicolon in the number needs none and arrives as it is, and the space in the address must
    // not split the --mail value.
    folder.write("contacts/c.vcf", command_card("Semicolon", "\\; touch " + canary,
                                                "TEL;TYPE=CELL:555;0102\r\n"
                                                "EMAIL:a b@example.org\r\n"));
    folder.write("contacts/d.vcf", command_card("Nobody", "", "TEL;TYPE=CELL:555 0103\r\n"));
    // The template covers three rules. Quotes join "%f %l" into one argument, the bracketed part
    // goes out just for a contact with an address (here Semicolon alone), and the empty quotes at
    // the end give an empty last argument in every case.
    start("Send_SMS_application.path = " + folder.at("record_args.sh") +
          "\nSens_SMS_parameters.format = --to %p --name \"%f %l\" [--mail %e] \"\"\n");

    // Each row lists the full argument vector, so a value split in two, a dropped empty argument
    // or an unwanted --mail shows up as a difference. For Quote, the first name x" "y brings its
    // own quotes, and they neither close nor open anything in the template.
    const struct {
        const char* contact;
        Args expected;
    } cases[] = {
        {"Quote", {"--to", "+1 555 0100", "--name", "x\" \"y Quote", ""}},
        {"Subshell", {"--to", "555 0101", "--name", "$(touch " + canary + ") Subshell", ""}},
        {"Semicolon",
         {"--to", "555;0102", "--name", "; touch " + canary + " Semicolon", "--mail",
          "a b@example.org", ""}},
        // An empty name still gives its one argument: the quotes are the template's.
        {"Nobody", {"--to", "555 0103", "--name", " Nobody", ""}},
    };
    for (const auto& c : cases) {
        g_view.selected_contact = contact_named(c.contact);
        ASSERT_NE(g_view.selected_contact, nullptr) << c.contact;
        send_sms();
        EXPECT_EQ(recorded_arguments(), c.expected) << c.contact;
    }
    // The started programs run beside the test, so a late one could still create the marker after
    // the check. Waiting first makes its absence mean something.
    wait_for_programs();
    EXPECT_FALSE(folder.exists("CANARY"));
}

// A number formatted by the mask contains spaces and brackets, yet it has to stay inside its
// argument. The pairs of kind and number step through the contact's phones, and the step carries
// over from one argument to the next instead of starting again.
TEST_F(CommandRun, MaskedNumbersAndPhoneKindsStayWholeAndTheWalkRunsOnAcrossArguments) {
    folder.write(
        "contacts/a.vcf",
        command_card("Adams", "Ann", "TEL;TYPE=CELL:4951234567\r\nTEL;TYPE=WORK:4957654321\r\n"));
    start("Contact.phone.mask = +7 (\?\?\?) \?\?\?-\?\?\?\?\n"
          "Send_MMS_application.path = " +
          folder.at("record_args.sh") + "\nSens_MMS_parameters.format = %t:%P %t:%p\n");
    g_view.selected_contact = contact_named("Adams");
    // Starting at the second phone shows the wrap: the first "%t:%P" takes index 1, the work
    // number, and the next "%t:%p" goes round to index 0, the mobile one.
    g_view.selected_contact->current_phone = 1;
    send_mms();
    // The text of a kind may be a null pointer, and building a std::string from null is undefined,
    // so null is replaced by an empty string before the expected arguments are put together.
    const std::string work =
        g_language.phone_kind[1].c_str() ? g_language.phone_kind[1].c_str() : "";
    const std::string mobile =
        g_language.phone_kind[0].c_str() ? g_language.phone_kind[0].c_str() : "";
    EXPECT_EQ(recorded_arguments(), (Args{work + ":+7 (495) 765-4321", mobile + ":4951234567"}));
}

TEST_F(CommandRun, MessagesNeedTheirFieldAndAProgram) {
    folder.write("contacts/a.vcf", command_card("Mail", "Only", "EMAIL:only@example.org\r\n"));
    folder.write("contacts/b.vcf", command_card("Phone", "Only", "TEL:555\r\n"));
    start("Send_SMS_application.path = " + folder.at("record_args.sh") +
          "\nSens_SMS_parameters.format = %p\n"
          "Send_EMAIL_application.path = " +
          folder.at("record_args.sh") +
          "\nSens_EMAIL_parameters.format = mailto:%e\n"
          "Send_MMS_application.path =\nSens_MMS_parameters.format = %p\n");
    // This contact has an address but no number. The SMS has nothing to put in for %p and the MMS
    // has no program, so of the three calls in a row just the e-mail may leave a record.
    g_view.selected_contact = contact_named("Mail");
    send_sms();
    send_mms();
    send_email();
    EXPECT_EQ(recorded_arguments(), (Args{"mailto:only@example.org"}));
    g_view.selected_contact = contact_named("Phone");
    send_email(); // no address
    send_mms();   // no program
    wait_for_programs();
    // The absence of the record also relies on the earlier recorded_arguments() call having
    // cleared away what the e-mail program wrote. A command that starts nothing must leave the
    // folder without one.
    EXPECT_FALSE(folder.exists("record"));
    // With no contact selected the command must return quietly, even though its program and
    // template are both set.
    g_view.selected_contact = nullptr;
    send_sms();
    wait_for_programs();
    EXPECT_FALSE(folder.exists("record"));
}

TEST_F(CommandRun, AProgramThatCannotStartSaysSoOnOneLine) {
    folder.write("contacts/a.vcf", command_card("Adams", "Ann", "TEL:555\r\n"));
    start("Send_SMS_application.path = " + folder.at("no-such-program") +
          "\nSens_SMS_parameters.format = %p\n");
    g_view.selected_contact = contact_named("Adams");
    // Capture covers the send alone and nothing waits for a child, so the failure has to be
    // reported before send_sms() returns. The message must name the program, hold exactly one line
    // break and leave no child process to be reaped.
    testing::internal::CaptureStderr();
    send_sms();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no-such-program"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(process_unreaped(), 0);
}

// Quoting keeps a value in one piece but does not stop a program from reading a leading dash as an
// option. A command is therefore refused when a contact's value begins an argument with a dash,
// and the same dash is harmless further in.
TEST_F(CommandRun, AValueThatWouldReadAsAnOptionStartsNothing) {
    folder.write("contacts/a.vcf", command_card("Dash", "-v", "TEL;TYPE=CELL:--exec=sh\r\n"));
    folder.write("contacts/b.vcf", command_card("Hyphen", "Anne-Marie", "TEL;TYPE=CELL:-1\r\n"));
    // Both templates put a contact's value at the very start of an argument. "%f %l" gives "-v
    // Dash" for the first card, and the dial command's %s is the bare number, "--exec=sh" or "-1",
    // so all of these must be refused.
    start("Send_SMS_application.path = " + folder.at("record_args.sh") +
              "\nSens_SMS_parameters.format = \"%f %l\"\n",
          "Dial.command = " + folder.at("record_args.sh") + " %s\n");
    for (const char* name : {"Dash", "Hyphen"}) {
        g_view.selected_contact = contact_named(name);
        ASSERT_NE(g_view.selected_contact, nullptr);
        call_current_phone(); // the number alone would be an argument
    }
    g_view.selected_contact = contact_named("Dash");
    send_sms(); // the name starts the argument
    wait_for_programs();
    // Three commands were tried, two calls and one message, and one check after the wait covers
    // them all because any of them would have written the record.
    EXPECT_FALSE(folder.exists("record"));

    // A dash inside a value, or after the template's own text, is plain text.
    g_view.selected_contact = contact_named("Hyphen");
    send_sms();
    EXPECT_EQ(recorded_arguments(), (Args{"Anne-Marie Hyphen"}));
}

/*=== dialling and the card view ===*/

TEST_F(CommandRun, DialAndViewerGetTheNumberAndTheCardFile) {
    folder.write("contacts/a.vcf", command_card("Adams", "Ann", "TEL:+1 (555) 0100\r\n"));
    // The two commands show both ways a value gets in. The dialler has %s inside the word
    // "tel:%s", which must stay one argument despite the spaces in the number, while the viewer
    // has no %s and receives the card's path as an added argument.
    start("", "Dial.command = " + folder.at("record_args.sh") +
                  " --call tel:%s\n"
                  "Viewer.command = " +
                  folder.at("record_args.sh") + "\n");
    g_view.selected_contact = contact_named("Adams");
    call_current_phone();
    EXPECT_EQ(recorded_arguments(), (Args{"--call", "tel:+1 (555) 0100"}));
    show_full_info();
    EXPECT_EQ(recorded_arguments(), (Args{folder.at("contacts/a.vcf")}));
}

TEST_F(CommandRun, BuiltInDesktopCommandsAreNotStartedHeadless) {
    folder.write("contacts/a.vcf", command_card("Adams", "Ann", "TEL:555\r\n"));
    start("");
    g_view.selected_contact = contact_named("Adams");
    // The names are taken before the commands run, so that the comparison afterwards catches any
    // file they leave behind, a new card included.
    const std::vector<std::string> files = folder.names();
    call_current_phone();
    show_full_info();
    add_contact(); // no editor: nothing is added
    EXPECT_EQ(process_unreaped(), 0);
    // Each of the three calls is counted in the trace although no process was started, which tells
    // a command that was reached and held back from one that was never reached.
    EXPECT_EQ(g_command_trace.count, 3u);
    EXPECT_EQ(folder.names(), files);
    EXPECT_TRUE(std::filesystem::is_empty(folder.at("tmp")));
    EXPECT_EQ(contact_named("Adams")->next, nullptr);
}

/*=== preferred number ===*/

TEST_F(CommandRun, PreferredNumberRewritesOnlyTheTelParameters) {
    const std::string card = command_card("Adams", "Ann",
                                          "X-CUSTOM;A=1:kept as it is\r\n"
                                          "TEL;TYPE=CELL,PREF:555 0100\r\n"
                                          "TEL;TYPE=WORK:555 0200\r\n");
    folder.write("contacts/a.vcf", card);
    start("");
    Contact* ann = contact_named("Adams");
    g_view.selected_contact = ann;
    ASSERT_EQ(ann->phone_count, 2);
    // The sign of property_id carries the preferred mark: negative for the preferred number,
    // positive for the others. The checks after each change go by this sign.
    ASSERT_LT(ann->phones[0].property_id, 0);

    // The preferred one already: nothing is written, not even the same bytes.
    struct stat before, after;
    // Comparing the text alone could not reveal a save that wrote the same bytes again. A save
    // that puts a new file in place of the old one changes the inode, so an equal inode shows that
    // the card was not replaced.
    stat(folder.at("contacts/a.vcf").c_str(), &before);
    set_preferred_phone();
    stat(folder.at("contacts/a.vcf").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(folder.read("contacts/a.vcf"), card);

    ann->current_phone = 1;
    set_preferred_phone();
    EXPECT_GT(ann->phones[0].property_id, 0);
    EXPECT_LT(ann->phones[1].property_id, 0);
    const std::string written = folder.read("contacts/a.vcf");
    EXPECT_NE(written, card);
    // Every line but the two TELs is as it was.
    std::string expected_rest = card, written_rest = written;
    // Both texts are cut down to their lines other than "TEL;" and then compared. Each step takes
    // one line with its CRLF, or the rest of the text if no CRLF follows. A phone line that lost
    // its parameters would begin with "TEL:", be kept, and make the comparison fail, so both
    // numbers must keep their type as well.
    for (std::string* s : {&expected_rest, &written_rest}) {
        std::string kept;
        size_t at = 0;
        while (at < s->size()) {
            size_t end = s->find("\r\n", at);
            end = end == std::string::npos ? s->size() : end + 2;
            if (s->compare(at, 4, "TEL;") != 0) kept += s->substr(at, end - at);
            at = end;
        }
        *s = kept;
    }
    EXPECT_EQ(written_rest, expected_rest);
    EXPECT_NE(written.find("555 0200"), std::string::npos);

    // What the store holds now agrees with memory.
    Contact reread;
    // Reading the card again into a separate record proves that the mark was written to the store
    // and not just changed in the record in memory. A negative result means that the read failed.
    ASSERT_GE(read_contact(ann->oid, reread, record_texts(g_settings, g_language)), 0);
    EXPECT_GT(reread.phones[0].property_id, 0);
    EXPECT_LT(reread.phones[1].property_id, 0);
}

// The record in memory can be older than the card. Setting the preferred number must then work on
// the card as it stands, keep what the other program wrote, and bring the record up to date in the
// same step.
TEST_F(CommandRun, PreferredNumberOnACardChangedMeanwhileShowsTheCardAsItIsNow) {
    folder.write("contacts/a.vcf", command_card("Adams", "Ann",
                                                "TEL;TYPE=CELL,PREF:555 0100\r\n"
                                                "TEL;TYPE=WORK:555 0200\r\n"));
    start("");
    Contact* ann = contact_named("Adams");
    ASSERT_NE(ann, nullptr);
    // A sync renames her and adds a number after the list was read.
    folder.write("contacts/a.vcf", command_card("Zeller", "Ann",
                                                "TEL;TYPE=CELL,PREF:555 0100\r\n"
                                                "TEL;TYPE=WORK:555 0200\r\n"
                                                "TEL;TYPE=HOME:555 0300\r\n"));
    g_view.selected_contact = ann;
    ann->current_phone = 1;
    set_preferred_phone();
    EXPECT_EQ(contact_named("Adams"), nullptr);
    // The pointer must be the same one as before: the record is refreshed in place, so the
    // selection and other pointers to it stay good while its name changes.
    ASSERT_EQ(contact_named("Zeller"), ann);
    ASSERT_EQ(ann->phone_count, 3);
    // The number is reached through current_phone and not through a fixed index, because the added
    // HOME number may shift the slots. The user's choice has to follow the number 555 0200 itself,
    // and the mark has to be on it.
    EXPECT_STREQ(ann->phones[ann->current_phone].number.c_str(), "555 0200");
    EXPECT_LT(ann->phones[ann->current_phone].property_id, 0);
    EXPECT_NE(folder.read("contacts/a.vcf").find("HOME:555 0300"), std::string::npos);
}

/*=== adding and editing in the editor ===*/

TEST_F(CommandRun, AddedContactsJoinTheListOnlyWhenTheEditorSavedACard) {
    folder.write("contacts/a.vcf", command_card("Baker", "Bob", "TEL:555\r\n"));
    start("", "Editor.command = " + folder.at("edit_card.sh") + "\n");
    Contact* bob = contact_named("Baker");
    g_view.selected_contact = bob;

    // The order of the rows matters. The first two must leave one card and no Adams, and "rename"
    // comes last because it really adds her; "added" serves both as a yes or no and as the number
    // of extra cards, giving 1, 1 and 2 files.
    const struct {
        const char* edit;
        uint8_t added;
    } cases[] = {{"cancel", 0}, {"garbage", 0}, {"rename", 1}};
    for (const auto& c : cases) {
        setenv("TALV_EDIT", c.edit, 1);
        setenv("TALV_FIRST", "Ann", 1);
        setenv("TALV_LAST", "Adams", 1);
        setenv("TALV_EDIT_SEEN", folder.at("seen.vcf").c_str(), 1);
        add_contact();
        EXPECT_TRUE(std::filesystem::is_empty(folder.at("tmp"))) << c.edit;
        // The editor saw a minimal card with a fresh UID.
        const std::string seen = folder.read("seen.vcf");
        EXPECT_EQ(seen.rfind("BEGIN:VCARD\r\n", 0), 0u) << c.edit;
        EXPECT_NE(seen.find("\r\nUID:"), std::string::npos) << c.edit;
        // Without removing the copy, a round in which the editor never ran would read the one from
        // the round before and still pass.
        unlink(folder.at("seen.vcf").c_str());
        // Adding a contact does not move the selection, even when the new one is sorted in before
        // the selected one.
        EXPECT_EQ(g_view.selected_contact, bob) << c.edit;
        Contact* ann = contact_named("Adams");
        EXPECT_EQ(ann != nullptr, c.added != 0) << c.edit;
        size_t cards = 0;
        for (auto& e : std::filesystem::directory_iterator(folder.at("contacts")))
            cards += e.path().extension() == ".vcf";
        EXPECT_EQ(cards, 1u + c.added) << c.edit;
        if (ann) {
            EXPECT_EQ(g_contacts.head, ann); // sorted before Baker
            EXPECT_EQ(ann->next, bob);
            EXPECT_EQ(bob->prev, ann);
            EXPECT_GT(ann->oid, 0u);
            EXPECT_STREQ(ann->first_name.c_str(), "Ann");
        }
    }
}

TEST_F(CommandRun, EditedContactsMoveToTheirNewPlaceAndKeepTheRestOfTheCard) {
    folder.write("contacts/a.vcf", command_card("Adams", "Ann", "NOTE:keep me\r\nTEL:555 1\r\n"));
    folder.write("contacts/b.vcf", command_card("Baker", "Bob", "TEL:555 2\r\n"));
    folder.write("contacts/c.vcf", command_card("Cole", "Cid", "TEL:555 3\r\n"));
    // The path goes into the middle of an argument here, where the other editor commands in these
    // tests have no %s and get it added at the end.
    start("", "Editor.command = " + folder.at("edit_card.sh") + " --file=%s\n");
    Contact* ann = contact_named("Adams");
    Contact* bob = contact_named("Baker");
    Contact* cid = contact_named("Cole");
    const std::string before = folder.read("contacts/a.vcf");

    // Cancelled: the card and the order stay.
    g_view.selected_contact = ann;
    setenv("TALV_EDIT", "cancel", 1);
    setenv("TALV_EDIT_SEEN", folder.at("seen.vcf").c_str(), 1);
    edit_contact();
    EXPECT_EQ(folder.read("contacts/a.vcf"), before);
    EXPECT_EQ(ann->next, bob);
    // The copy holds the contact's fields, but not the store's UID.
    const std::string seen = folder.read("seen.vcf");
    EXPECT_NE(seen.find("N:Adams;Ann;"), std::string::npos) << seen;
    EXPECT_NE(seen.find("555 1"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("UID"), std::string::npos) << seen;
    unsetenv("TALV_EDIT_SEEN");

    // Renamed past Cole: the record moves to the end, its old neighbours join.
    setenv("TALV_EDIT", "rename", 1);
    setenv("TALV_FIRST", "Ann", 1);
    setenv("TALV_LAST", "Zorn", 1);
    edit_contact();
    // The same record is taken out of the list and put back elsewhere, so the pointer and the
    // selection stay valid. The checks follow the links both ways, Bob, Cid, Ann and back, because
    // a wrong prev would not show in a forward walk.
    EXPECT_EQ(g_view.selected_contact, ann);
    EXPECT_STREQ(ann->last_name.c_str(), "Zorn");
    EXPECT_EQ(g_contacts.head, bob);
    EXPECT_EQ(bob->prev, nullptr);
    EXPECT_EQ(bob->next, cid);
    EXPECT_EQ(cid->prev, bob);
    EXPECT_EQ(cid->next, ann);
    EXPECT_EQ(ann->prev, cid);
    EXPECT_EQ(ann->next, nullptr);
    const std::string after = folder.read("contacts/a.vcf");
    EXPECT_NE(after.find("N:Zorn;Ann;;;"), std::string::npos) << after;
    EXPECT_NE(after.find("NOTE:keep me\r\n"), std::string::npos) << after;
    // The old last name must be gone from the whole card and not just from its N line, while the
    // note, which the edit did not touch, stays.
    EXPECT_EQ(after.find("Adams"), std::string::npos) << after;
    EXPECT_TRUE(std::filesystem::is_empty(folder.at("tmp")));

    // A number added in the editor reaches the record.
    setenv("TALV_EDIT", "phone", 1);
    setenv("TALV_PHONE", "555 9", 1);
    edit_contact();
    ASSERT_EQ(ann->phone_count, 2);
    EXPECT_NE(folder.read("contacts/a.vcf").find("555 9"), std::string::npos);
}

// The record holds Windows-1251 texts within the limits; what the user typed
// reaches the card whole: characters that code page lacks, lines no field
// holds, and the spouse.
TEST_F(CommandRun, WhatTheUserSavedReachesTheCardWhole) {
    folder.write(
        "contacts/a.vcf",
        command_card("Adams", "Ann", "X-SPOUSE:Bob\r\nEMAIL:a@x\r\nEMAIL:b@x\r\nTEL:555 1\r\n"));
    // This card names a spouse twice: in a RELATED line and in a grouped pair of a value and its
    // label. The edits below have to choose which line to change, and when the spouse is cleared
    // they must deal with both.
    folder.write("contacts/d.vcf",
                 "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Dunn;Dan;;;\r\nFN:Dan Dunn\r\n"
                 "RELATED;TYPE=spouse,sweetheart;LANGUAGE=fr:urn:uuid:1\r\n"
                 "item1.X-ABRELATEDNAMES:Bob\r\nitem1.X-ABLabel:_$!<Spouse>!$_\r\nEND:VCARD\r\n");
    start("", "Editor.command = " + folder.at("edit_card.sh") + "\n");
    Contact* ann = contact_named("Adams");
    g_view.selected_contact = ann;
    setenv("TALV_EDIT", "rename", 1);
    setenv("TALV_FIRST", "Zoë", 1);
    setenv("TALV_LAST", "Łukasik", 1);
    // Two addresses that read alike in Windows-1251 ("?@x") keep their own lines.
    setenv("TALV_SED", "s/^X-SPOUSE:.*$/X-SPOUSE:Émile\r/;s/a@x/王@x/;s/b@x/李@x/", 1);
    edit_contact();
    std::string edited = folder.read("contacts/a.vcf");
    EXPECT_NE(edited.find("N:Łukasik;Zoë;"), std::string::npos) << edited;
    EXPECT_NE(edited.find("X-SPOUSE:Émile\r\n"), std::string::npos) << edited;
    EXPECT_NE(edited.find("EMAIL:王@x\r\nEMAIL:李@x\r\n"), std::string::npos) << edited;
    EXPECT_EQ(edited.find("Bob"), std::string::npos) << edited;
    EXPECT_STREQ(ann->first_name.c_str(), "Zo?");

    // The editor shows the card's own text, and a change Windows-1251 cannot
    // tell apart ("Zo?" either way) is still a change.
    unsetenv("TALV_SED");
    setenv("TALV_FIRST", "Zoé", 1);
    setenv("TALV_EDIT_SEEN", folder.at("seen.vcf").c_str(), 1);
    edit_contact();
    unsetenv("TALV_EDIT_SEEN");
    EXPECT_NE(folder.read("seen.vcf").find("N:Łukasik;Zoë;"), std::string::npos);
    edited = folder.read("contacts/a.vcf");
    EXPECT_NE(edited.find("N:Łukasik;Zoé;"), std::string::npos) << edited;

    // A spouse held by a 4.0 RELATED line (a URI by default) becomes a text value.
    g_view.selected_contact = contact_named("Dunn");
    setenv("TALV_EDIT", "cancel", 1);
    setenv("TALV_SED", "s/^X-SPOUSE:.*$/X-SPOUSE:Maria\r/", 1);
    edit_contact();
    const std::string dan = folder.read("contacts/d.vcf");
    // Maria is no URI, so VALUE=text has to be added, while the type list and the language of the
    // old line are kept. The grouped line with Bob is not the one being edited and stays as it
    // was.
    EXPECT_NE(dan.find("\r\nRELATED;TYPE=spouse,sweetheart;LANGUAGE=fr;VALUE=text:Maria\r\n"),
              std::string::npos)
        << dan;
    EXPECT_EQ(dan.find("urn:uuid:1"), std::string::npos) << dan;
    EXPECT_NE(dan.find("item1.X-ABRELATEDNAMES:Bob\r\n"), std::string::npos) << dan;

    // Cleared, the spouse leaves no line to read it from, nor a label without its line.
    setenv("TALV_SED", "/^X-SPOUSE:/d", 1);
    edit_contact();
    const std::string cleared = folder.read("contacts/d.vcf");
    EXPECT_EQ(cleared.find("RELATED"), std::string::npos) << cleared;
    EXPECT_EQ(cleared.find("item1."), std::string::npos) << cleared;

    // A new contact is the card as saved, with its UID.
    setenv("TALV_EDIT", "rename", 1);
    setenv("TALV_FIRST", "Ёжик", 1);
    setenv("TALV_LAST", "Ñandú", 1);
    setenv("TALV_SED", "s/^END:VCARD/BDAY:1990-01-02\\r\\nNOTE:met at the fair\\r\\nEND:VCARD/", 1);
    add_contact();
    unsetenv("TALV_SED");
    std::string added;
    // The name of the new file is not known beforehand, so it is found as the one that is neither
    // of the two cards written above.
    for (auto& e : std::filesystem::directory_iterator(folder.at("contacts")))
        if (e.path().filename() != "a.vcf" && e.path().filename() != "d.vcf")
            added = folder.read("contacts/" + e.path().filename().string());
    EXPECT_NE(added.find("N:Ñandú;Ёжик;"), std::string::npos) << added;
    EXPECT_NE(added.find("BDAY:1990-01-02\r\n"), std::string::npos) << added;
    EXPECT_NE(added.find("NOTE:met at the fair\r\n"), std::string::npos) << added;
    const size_t uid = added.find("\r\nUID:");
    EXPECT_NE(uid, std::string::npos) << added;
    EXPECT_EQ(added.find("\r\nUID:", uid + 1), std::string::npos) << added;
    // The record is looked up by its Windows-1251 form: that code page has neither Ñ nor ú, so
    // Ñandú becomes "?and?" in the list, although the card holds the full name.
    EXPECT_NE(contact_named("?and?"), nullptr);
}

TEST_F(CommandRun, ChangingOneNumberLeavesTheOthersAsWritten) {
    // The last HOME and the second CELL number find no slot of their own: they
    // must read back from the editor's copy as the same extras, or the save
    // would take them for new numbers and lose their parameters.
    const std::string tels =
        "TEL;TYPE=HOME:111\r\nTEL;TYPE=HOME:333\r\nTEL;TYPE=HOME;PREF=1:222\r\n"
        "TEL;TYPE=CELL:444\r\nTEL;TYPE=CELL;X-NOTE=second:555\r\n"
        "TEL;TYPE=WORK,FAX:666\r\nTEL;TYPE=WORK,FAX;X-NOTE=2:777\r\n";
    const std::string before = command_card("Adams", "Ann", tels);
    folder.write("contacts/a.vcf", before);
    start("", "Editor.command = " + folder.at("edit_card.sh") + "\n");
    g_view.selected_contact = contact_named("Adams");
    setenv("TALV_EDIT", "cancel", 1);
    setenv("TALV_SED", "s/:111\r/:999\r/", 1);
    edit_contact();
    unsetenv("TALV_SED");
    // The whole card is compared, not just the edited line: the expected text is the old one with
    // four characters exchanged. Any other number written anew, moved or stripped of its X-NOTE
    // would break the equality.
    std::string expected = before;
    expected.replace(expected.find(":111"), 4, ":999");
    EXPECT_EQ(folder.read("contacts/a.vcf"), expected);

    // The copy marks the preferred number; moving the mark moves it on the card.
    setenv("TALV_SED", "s/,pref:222/:222/;s/TYPE=CELL:444/TYPE=CELL,pref:444/", 1);
    edit_contact();
    unsetenv("TALV_SED");
    const std::string moved = folder.read("contacts/a.vcf");
    EXPECT_NE(moved.find("TEL;TYPE=CELL,pref:444\r\n"), std::string::npos) << moved;
    EXPECT_NE(moved.find("TEL;TYPE=HOME:222\r\n"), std::string::npos) << moved;
}

TEST_F(CommandRun, ACategoryWithACommaAndAFourthAddressSurviveAnEdit) {
    folder.write("contacts/a.vcf",
                 command_card("Adams", "Ann",
                              "CATEGORIES:R\\, D,Work\r\nEMAIL:a@x\r\nEMAIL:b@x\r\nEMAIL:c@x\r\n"));
    start("", "Editor.command = " + folder.at("edit_card.sh") + "\n");
    g_view.selected_contact = contact_named("Adams");
    setenv("TALV_EDIT", "cancel", 1);
    // The group catches the category line up to its carriage return, so ",Golf" goes in before the
    // line end. The escaped comma in "R\, D" belongs to one category and must come back escaped,
    // or the card would list R and D separately.
    setenv("TALV_SED",
           "s/^\\(CATEGORIES:.*\\)\r$/\\1,Golf\r/;s/^END:VCARD/EMAIL:d@x\\r\\nEND:VCARD/", 1);
    edit_contact();
    unsetenv("TALV_SED");
    const std::string card = folder.read("contacts/a.vcf");
    EXPECT_NE(card.find("CATEGORIES:R\\, D,Work,Golf\r\n"), std::string::npos) << card;
    // The added address is written as a new line with a type of its own, while the address already
    // on the card keeps its line without one.
    EXPECT_NE(card.find("EMAIL;TYPE=INTERNET:d@x\r\n"), std::string::npos) << card;
    EXPECT_NE(card.find("EMAIL:c@x\r\n"), std::string::npos) << card;
}

TEST_F(CommandRun, AMovedPreferredMarkFollowsItsNumber) {
    // Without the first number, the untyped one takes another slot in the card
    // as saved than in the copy: the mark must still land on it.
    folder.write("contacts/a.vcf",
                 command_card("Adams", "Ann", "TEL;TYPE=CELL:1\r\nTEL:2\r\nTEL;TYPE=WORK:3\r\n"));
    start("", "Editor.command = " + folder.at("edit_card.sh") + "\n");
    g_view.selected_contact = contact_named("Adams");
    setenv("TALV_EDIT", "cancel", 1);
    // The script drops the line of number 1 and adds ",pref" to the parameters of number 2. This
    // relies on the copy giving the untyped number a type; on the card that type must not appear,
    // so the line there reads TYPE=pref and nothing more.
    setenv("TALV_SED", "/:1\r$/d;s/:2\r$/,pref:2\r/", 1);
    edit_contact();
    unsetenv("TALV_SED");
    const std::string card = folder.read("contacts/a.vcf");
    EXPECT_EQ(card.find(":1\r\n"), std::string::npos) << card;
    EXPECT_NE(card.find("TEL;TYPE=pref:2\r\n"), std::string::npos) << card;
    EXPECT_NE(card.find("TEL;TYPE=WORK:3\r\n"), std::string::npos) << card;
}

TEST_F(CommandRun, ANewCardKeepsOnlyAUidOfItsOwn) {
    const std::string ann =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Adams;Ann;;;\r\nEND:VCARD\r\n";
    // The file name differs from the UID, so a clash with "ann" has to be noticed by the UID
    // inside the card and not by a file of that name.
    folder.write("contacts/synced-name.vcf", ann);
    start("", "Editor.command = " + folder.at("edit_card.sh") + "\n");
    setenv("TALV_EDIT", "rename", 1);
    setenv("TALV_FIRST", "New", 1);
    // A UID that is taken or empty is replaced by a fresh one, and any other is kept. In the last
    // row the backslashes shrink twice, once in the C++ literal and once in sed, so the card
    // receives x\,y, which is also the value expected back.
    const struct {
        const char* last;
        const char* uid_line; // what the user made of the UID line
        const char* kept;     // the UID the card keeps, or null for the fresh one
    } cases[] = {
        {"Taken", "UID:ann", nullptr},
        {"Empty", "UID:", nullptr},
        {"Own", "UID:own-1", "own-1"},
        {"Escaped", "UID:x\\\\,y", "x\\,y"}, // kept as written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        setenv("TALV_LAST", c.last, 1);
        setenv("TALV_SED", (std::string("s/^UID:.*$/") + c.uid_line + "\r/").c_str(), 1);
        add_contact();
        Contact* added = contact_named(c.last);
        ASSERT_NE(added, nullptr);
        std::string path;
        ASSERT_EQ(store_card_path(added->oid, path), kStoreOk);
        std::ifstream in(path, std::ios::binary);
        const std::string card((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const size_t uid = card.find("\r\nUID:");
        ASSERT_NE(uid, std::string::npos) << card;
        EXPECT_EQ(card.find("\r\nUID:", uid + 1), std::string::npos) << card;
        // The match "\r\nUID:" is six characters long, so the value begins at uid + 6. The search
        // for its end starts at uid + 2 to pass over the carriage return of the match itself. With
        // uid at 10 and the value own-1, the end is at 21 and the length is 21 - 10 - 6 = 5.
        const std::string value = card.substr(uid + 6, card.find('\r', uid + 2) - uid - 6);
        // A fresh UID is random, so just its form can be checked: 36 characters, the length of a
        // UUID in text form, and not the value already taken.
        if (c.kept)
            EXPECT_EQ(value, c.kept);
        else
            EXPECT_TRUE(value != "ann" && value.size() == 36) << value;
    }
    unsetenv("TALV_SED");
    EXPECT_EQ(folder.read("contacts/synced-name.vcf"), ann);
}

/*=== deleting ===*/

TEST_F(CommandRun, DeleteContactAsksAndOnlyYesRemovesIt) {
    folder.write("contacts/a.vcf", command_card("Adams", "Ann", "TEL:555 1\r\n"));
    folder.write("contacts/b.vcf", command_card("Baker", "Bob", "TEL:555 2\r\n"));
    start("");
    Contact* ann = contact_named("Adams");
    Contact* bob = contact_named("Baker");

    const struct {
        const char* how;
        uint8_t tap; // 1 tap, 0 key
        uint8_t yes;
    } refusals[] = {{"tap no", 1, 0}, {"escape", 0, 0}};
    for (const auto& r : refusals) {
        g_view.selected_contact = ann;
        g_view.screen = ScreenState::ContactInfo;
        // The answer is queued before the call because delete_contact() asks its question and
        // handles messages itself until it has one. With nothing queued, the test would have no
        // way to answer.
        if (r.tap)
            queue_tap(r.yes, g_language.delete_contact_title, g_language.delete_contact_question);
        else
            message_post(Message{MessageKind::KeyDown, 0, 0, 0x1B});
        delete_contact();
        EXPECT_TRUE(folder.exists("contacts/a.vcf")) << r.how;
        EXPECT_EQ(contact_named("Adams"), ann) << r.how;
        // The question takes over the view for a while, so after a refusal the screen and the
        // full-screen state must be as they were before, along with the card and the record.
        EXPECT_EQ(g_view.screen, ScreenState::ContactInfo) << r.how;
        EXPECT_EQ(g_view.fullscreen_applied, 1) << r.how;
    }

    // Yes: the photo pass that would visit Ann next moves on to Bob.
    g_view.photo_cursor = ContactCursor{&g_contacts, ann};
    g_view.selected_contact = ann;
    g_view.screen = ScreenState::ContactInfo;
    queue_tap(1, g_language.delete_contact_title, g_language.delete_contact_question);
    delete_contact();
    EXPECT_FALSE(folder.exists("contacts/a.vcf"));
    EXPECT_EQ(contact_named("Adams"), nullptr);
    EXPECT_EQ(g_view.photo_cursor.current, bob);
    EXPECT_EQ(g_view.card_photo, nullptr);
    // The first visible row is selected and the list slides back in.
    EXPECT_EQ(g_view.selected_contact, g_contacts.head);
    EXPECT_EQ(g_view.screen, ScreenState::Sliding);
    EXPECT_EQ(g_view.slide_target, ScreenState::ContactList);
    EXPECT_EQ(g_view.slide_backward, 1);
    EXPECT_EQ(g_view.last_x, -1);
    EXPECT_EQ(g_contacts.head, bob);
    EXPECT_EQ(bob->prev, nullptr);
}

/*=== card buttons and the info menu ===*/

TEST_F(CommandRun, CardButtonCodesOutsideTheTableDoNothing) {
    folder.write("contacts/a.vcf", command_card("Adams", "Ann", "TEL:555 1\r\n"));
    start("");
    g_view.selected_contact = contact_named("Adams");
    for (uint8_t code : {uint8_t(11), uint8_t(12), uint8_t(255)}) run_contact_command(code);
    EXPECT_EQ(g_command_trace.count, 0u);
    // This code does name a command, but the command needs a photo on the card view. Without one
    // it must stop before anything is traced.
    run_contact_command(uint8_t(ContactCommand::DeletePhoto)); // no card photo shown
    EXPECT_EQ(g_command_trace.count, 0u);
}

TEST_F(CommandRun, InfoMenuOffersWhatTheContactAllows) {
    folder.write("contacts/a.vcf", command_card("Mail", "Only", "EMAIL:m@example.org\r\n"));
    folder.write("contacts/b.vcf", command_card("Phone", "Only", "TEL:555\r\n"));
    start("");
    using K = MenuItem;
    // The rows vary one condition at a time. A number brings SMS, MMS and the preferred entry,
    // even if there is just one number, and an address brings e-mail. New contact drops out when
    // the list already offers it. Deleting the photo needs both a photo and a contact, as the last
    // row has a photo but no contact and does not get the entry.
    const struct {
        const char* contact;
        uint8_t new_in_list;
        uint8_t photo;
        std::vector<MenuItem> expected;
    } cases[] = {
        {"Mail",
         0,
         0,
         {K::NewContact, K::EditContact, K::DeleteContact, K::ChangePhoto, K::FullInfo,
          K::SendEmail}},
        {"Phone",
         1,
         0,
         {K::EditContact, K::DeleteContact, K::ChangePhoto, K::FullInfo, K::SendSms, K::SendMms,
          K::SetPreferredPhone}},
        {"Phone",
         0,
         1,
         {K::NewContact, K::EditContact, K::DeleteContact, K::ChangePhoto, K::DeletePhoto,
          K::FullInfo, K::SendSms, K::SendMms, K::SetPreferredPhone}},
        {nullptr,
         0,
         1,
         {K::NewContact, K::EditContact, K::DeleteContact, K::ChangePhoto, K::FullInfo}},
    };
    // The picture is never drawn; what counts is whether the pointer is null. It lives on the
    // stack, so the view must let go of it before the test ends.
    Picture photo;
    for (const auto& c : cases) {
        g_view.selected_contact = c.contact ? contact_named(c.contact) : nullptr;
        g_settings.new_contact_in_list = c.new_in_list;
        g_view.card_photo = c.photo ? &photo : nullptr;
        // The menu is built again in each round without clearing it here, so the build has to
        // replace the old entries. If it added to them, both the list of kinds and the height, one
        // item height per entry, would come out too large.
        build_info_menu();
        std::vector<MenuItem> kinds;
        for (GroupNode* n = g_menu_list.head; n; n = n->next) kinds.push_back(MenuItem(n->kind));
        EXPECT_EQ(kinds, c.expected) << (c.contact ? c.contact : "none") << " " << int(c.photo);
        EXPECT_EQ(g_view.menu_height, int32_t(kinds.size()) * g_skin.contact_info_menu_item_height);
    }
    g_view.card_photo = nullptr;

    // An entry whose text is empty is left out.
    clear(g_language.menu_full_info);
    g_view.selected_contact = contact_named("Phone");
    build_info_menu();
    for (GroupNode* n = g_menu_list.head; n; n = n->next) EXPECT_NE(MenuItem(n->kind), K::FullInfo);
}

} // namespace
