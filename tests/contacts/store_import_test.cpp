// --import: a multi-card export split into one file a card.

#include "contacts/vcard.h"
#include "store_test_folder.h"

namespace {

// A seeded export of `count` cards mixing versions, UIDs and line endings.
std::string make_export(int32_t count) {
    std::string out;
    uint32_t seed = 12345;
    // The unsigned product wraps modulo 2^32 and the comma hands back bits 16 to 30, a value from
    // 0 to 32767. The same seed gives the same export in every run: the first two draws are 21468
    // and 9988, so card 0 is Last468 (21468 % 500) with the number +15550009988.
    auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int32_t i = 0; i < count; ++i) {
        // The cycles of 7, 3, 4 and 5 used in this loop share no factor, so any 420 cards in a row
        // hold every mix of line ending, version, missing UID and unusable UID.
        const char* nl = i % 7 == 0 ? "\n" : "\r\n";
        const char* version = i % 3 == 0 ? "2.1" : (i % 3 == 1 ? "3.0" : "4.0");
        char line[160];
        out += std::string("BEGIN:VCARD") + nl + "VERSION:" + version + nl;
        // Cards 0, 4, 8 and so on carry no UID, a quarter of the export, so the import has to make
        // one for them.
        if (i % 4 != 0) {
            // Every fifth UID is one that must not become a file name.
            snprintf(line, sizeof line, i % 5 == 0 ? "UID:urn:uuid:../%d" : "UID:card-%d", i);
            out += std::string(line) + nl;
        }
        // The index makes each first name unique, while last names repeat; the round trip relies
        // on that to tell cards apart after sorting.
        snprintf(line, sizeof line, "N:Last%u;First%d;;;", next() % 500, i);
        out += std::string(line) + nl;
        snprintf(line, sizeof line, "TEL;TYPE=CELL:+1555%07u", next());
        out += std::string(line) + nl;
        if (i % 2) {
            snprintf(line, sizeof line, "EMAIL:user%d@example.com", i);
            out += std::string(line) + nl;
        }
        out += std::string("END:VCARD") + nl;
    }
    return out;
}

// Most tests import into the inherited folder and keep the export in a TempFolder of their own, so
// folder.names() shows just what the import left there.
class StoreImport : public StoreTest {};

TEST_F(StoreImport, ThousandCardExportLoadsBackTheSame) {
    TempFolder source;
    source.write("export.vcf", make_export(1000));
    LoadedCards original = load_folder(source);
    ASSERT_EQ(original.size(), 1000u);
    // The cards in original are read again further down, so they must stay usable after the store
    // is closed.
    close_store();

    testing::internal::CaptureStdout();
    int32_t imported = import_vcards(source.at("export.vcf").c_str(), folder.path.c_str());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(imported, 1000);
    EXPECT_EQ(printed, "imported 1000, skipped 0\n");

    std::vector<std::string> names = folder.names();
    ASSERT_EQ(names.size(), 1000u);
    for (const std::string& name : names) {
        EXPECT_NE(name[0], '.');
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    // Card 1 has UID:card-1, which is fit for a file name and is used as one. For card 5, 5 % 5 is
    // 0, so its UID is urn:uuid:../5.
    EXPECT_TRUE(folder.exists("card-1.vcf"));
    EXPECT_FALSE(folder.exists("card-5.vcf")); // its UID was unusable as a name

    LoadedCards back = load_folder(folder);
    ASSERT_EQ(back.size(), 1000u);
    // File names differ from the export's order: compare by first name.
    auto key = [](Contact& c) {
        // One string a card lets whole cards be sorted and compared. property_id stands beside
        // each number because it holds the phone's kind, negative for the preferred one, so a lost
        // type or preference also shows as a difference.
        std::string k = text(c.first_name) + "|" + text(c.last_name);
        for (int32_t i = 0; i < c.phone_count; ++i)
            k += "|" + text(c.phones[i].number) + ":" + std::to_string(c.phones[i].property_id);
        for (int32_t i = 0; i < c.email_count; ++i) k += "|" + text(c.emails[i]);
        return k;
    };
    std::vector<std::string> a, b;
    for (size_t i = 0; i < 1000; ++i) a.push_back(key(original[i])), b.push_back(key(back[i]));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);

    // Every card has a UID now, and no two share one.
    VcardFile file;
    std::vector<std::string> uids;
    for (const std::string& name : names) {
        std::string bytes = folder.read(name);
        parse_vcard_bytes(bytes.data(), int64_t(bytes.size()), file);
        ASSERT_EQ(file.cards.size(), 1u);
        std::string uid;
        card_uid(file, file.cards[0], uid);
        EXPECT_FALSE(uid.empty());
        uids.push_back(uid);
    }
    // std::unique only drops equal neighbours, hence the sort; it returns end() exactly when it
    // found no duplicate.
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(std::unique(uids.begin(), uids.end()), uids.end());
}

// Three cards, one imported: the first finds its file name taken, and the third has no END:VCARD.
// The file in the way holds no card, so it is the name and not a matching UID that stops the
// first.
TEST_F(StoreImport, ExistingFilesAreNeverOverwritten) {
    TempFolder source;
    source.write("export.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:one\r\nN:;New;;;\r\nEND:VCARD\r\n"
                               "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:two\r\nN:;Two;;;\r\nEND:VCARD\r\n"
                               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Cut;;;\r\n");
    folder.write("one.vcf", "mine");
    testing::internal::CaptureStdout();
    EXPECT_EQ(import_vcards(source.at("export.vcf").c_str(), folder.path.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "imported 1, skipped 2\n");
    EXPECT_EQ(folder.read("one.vcf"), "mine");
    EXPECT_EQ(folder.read("two.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:two\r\nN:;Two;;;\r\nEND:VCARD\r\n");

    // A missing export and a missing target folder both give a negative result, distinct from the
    // 0 of an import that found nothing new. Captured stderr is dropped to keep the messages out
    // of the test log.
    testing::internal::CaptureStderr();
    EXPECT_LT(import_vcards(source.at("missing.vcf").c_str(), folder.path.c_str()), 0);
    EXPECT_LT(import_vcards(source.at("export.vcf").c_str(), folder.at("none").c_str()), 0);
    testing::internal::GetCapturedStderr();
}

TEST_F(StoreImport, ACardWhoseUidIsAlreadyThereIsNotAddedAgain) {
    // A sync tool names its files its own way; the UID is what counts.
    folder.write("4f1c.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:;Ann;;;\r\nEND:VCARD\r\n");
    TempFolder source;
    source.write("export.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:;Ann;;;\r\nEND:VCARD\r\n"
                               "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob\r\nN:;Bob;;;\r\nEND:VCARD\r\n"
                               "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:bob\r\nN:;Bob;;;\r\nEND:VCARD\r\n"
                               "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Cid;;;\r\nEND:VCARD\r\n");
    testing::internal::CaptureStdout();
    // Ann is in the folder already and the second Bob repeats a UID taken earlier in the same run,
    // though its version differs; the first Bob and Cid are the two that go in.
    EXPECT_EQ(import_vcards(source.at("export.vcf").c_str(), folder.path.c_str()), 2);
    std::vector<std::string> names = folder.names();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "4f1c.vcf");
    EXPECT_EQ(names[1], "bob.vcf");
    // Cid got a UID made from its content; a sync renaming its file changes nothing.
    ASSERT_EQ(rename(folder.at(names[2]).c_str(), folder.at("renamed.vcf").c_str()), 0);
    // Cid's file no longer has the name the import gave it, so it can only be recognised by the
    // UID written inside it.
    EXPECT_EQ(import_vcards(source.at("export.vcf").c_str(), folder.path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "imported 2, skipped 2\nimported 0, skipped 4\n");
    EXPECT_EQ(folder.names().size(), 3u);
}

TEST_F(StoreImport, ACardTheReaderCutIsNotImportedWithoutItsProperty) {
    TempFolder source;
    // An overlong line between two cards costs neither of them anything.
    source.write("export.vcf",
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:small\r\nN:;Small;;;\r\nEND:VCARD\r\n" +
                     std::string(size_t(kVcardMaxLineBytes) + 10, 'y') +
                     "\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nUID:next\r\nN:;Next;;;\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:big\r\nN:;Big;;;\r\nNOTE:" +
                     std::string(size_t(kVcardMaxLineBytes) + 10, 'x') +
                     "\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:last\r\nN:;Last;;;\r\nEND:VCARD\r\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(import_vcards(source.at("export.vcf").c_str(), folder.path.c_str()), 3);
    const std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "imported 3, skipped 1\n");
    // Cards are counted from 1 in export order: small, next, big. The stray overlong line before
    // the second card does not count as one.
    EXPECT_NE(warned.find("card 3 of "), std::string::npos) << warned;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"last.vcf", "next.vcf", "small.vcf"}));
}

TEST_F(StoreImport, ImportingTheSameExportAgainAddsNothing) {
    // Cards without a UID and with one that cannot be a file name get names
    // made from their content, so the second run finds them all present.
    TempFolder source;
    source.write("export.vcf",
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Plain;;;\r\nEND:VCARD\r\n"
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Other;;;\r\nEND:VCARD\r\n"
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a/b\r\nN:;Slash;;;\r\nEND:VCARD\r\n"
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:\r\nN:;Blank;;;\r\nEND:VCARD\r\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(import_vcards(source.at("export.vcf").c_str(), folder.path.c_str()), 4);
    EXPECT_EQ(import_vcards(source.at("export.vcf").c_str(), folder.path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "imported 4, skipped 0\nimported 0, skipped 4\n");
    ASSERT_EQ(folder.names().size(), 4u);
    // An empty UID line gives way to the new one: one UID a card.
    for (const std::string& name : folder.names()) {
        const std::string bytes = folder.read(name);
        // The leading newline ties the match to the start of a line. The pattern is five
        // characters long, so at + 5 is the first character of the value, and a carriage return
        // there would mean an empty UID.
        const size_t at = bytes.find("\nUID:");
        ASSERT_NE(at, std::string::npos) << bytes;
        EXPECT_EQ(bytes.find("\nUID:", at + 1), std::string::npos) << bytes;
        EXPECT_NE(bytes[at + 5], '\r') << bytes;
    }
}

} // namespace

namespace {

TEST_F(StoreImport, ProgramImportsIntoItsContactsFolder) {
    // The program folder holds only platform.cfg; its contacts folder is relative.
    folder.write("platform.cfg", "Contacts.folder = cards\n");
    mkdir(folder.at("cards").c_str(), 0755);
    folder.write("export.vcf", make_export(20));
    // The single quotes keep spaces in the paths from splitting the arguments. The export and
    // out.txt lie beside the cards folder, not in it, so they do not add to the 20 cards loaded at
    // the end; cards written to the program folder itself would leave that count short.
    std::string command = std::string(TALV_BINARY) + " --import '" + folder.at("export.vcf") +
                          "' --folder '" + folder.path + "' > '" + folder.at("out.txt") + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    EXPECT_EQ(folder.read("out.txt"), "imported 20, skipped 0\n");
    EXPECT_EQ(load_folder(folder.at("cards")).size(), 20u);
}

} // namespace
