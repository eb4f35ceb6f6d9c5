// Inputs the fuzzers found to break the card reader's edits and the import,
// kept with their shape so the faults stay fixed, and a folder full of junk.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "contacts/store_internal.h"
#include "contacts/vcard.h"
#include "store_test_folder.h"

namespace {

std::string value_of(const VcardFile& file, const VcardProperty& p) {
    return std::string(span_text(file, p.value), size_t(p.value.length));
}

// name:value of every property of the first card.
std::vector<std::string> properties_of(const std::string& bytes) {
    VcardFile file;
    parse_vcard_bytes(bytes.data(), int64_t(bytes.size()), file);
    std::vector<std::string> out;
    if (file.cards.empty()) return out;
    const VcardCard& card = file.cards[0];
    for (int32_t i = 0; i < card.property_count; ++i) {
        const VcardProperty& p = file.properties[size_t(card.first_property + i)];
        out.push_back(std::string(span_text(file, p.name), size_t(p.name.length)) + ":" +
                      value_of(file, p));
    }
    return out;
}

} // namespace

TEST(HostileCards, FoldingKeepsACarriageReturnInsideTheValue) {
    // A bare carriage return at every place around the fold column: it must not
    // become part of the line ending, whichever ending the card uses.
    // Also a run of carriage returns, and one before bytes that are no UTF-8
    // (the fold finds no character boundary in them).
    std::vector<std::string> lines;
    for (size_t at = 70; at < 80; ++at) {
        lines.push_back("NOTE:" + std::string(at - 5, 'a') + "\r" + std::string(40, 'b'));
        lines.push_back("NOTE:" + std::string(at - 5, 'a') + "\r\r\r" + std::string(40, 'b'));
    }
    lines.push_back("TEL:Q\r" + std::string(100, '\x88') + " AAAQ");
    for (const char* ending : {"\n", "\r\n"}) {
        for (const std::string& line : lines) {
            const size_t at = line.find('\r');
            std::string card = std::string("BEGIN:VCARD") + ending + "VERSION:3.0" + ending;
            append_folded(card, line, ending);
            card += std::string("END:VCARD") + ending;
            std::vector<std::string> props = properties_of(card);
            ASSERT_EQ(props.size(), 1u) << at;
            EXPECT_EQ(props[0], line) << "CR at " << at;
        }
    }
}

TEST(HostileCards, AnEncodingNamedAfterAFoldStillJoinsSoftLineBreaks) {
    // The head of a 2.1 number folded before its QUOTED-PRINTABLE: read as
    // quoted-printable only once the edit's rewritten line put the encoding
    // on the first line, so the edit changed the number.
    const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                             "TEL;HOME\r\n ;ENCODING=QUOTED-PRINTABLE:555=\r\n0100\r\n"
                             "END:VCARD\r\n";
    EXPECT_EQ(properties_of(card), std::vector<std::string>({"TEL:5550100"}));
    VcardFile file;
    parse_vcard_bytes(card.data(), int64_t(card.size()), file);
    ASSERT_EQ(file.cards.size(), 1u);
    std::string edited;
    card_with_preferred_tel(file, file.cards[0], file.cards[0].first_property, edited);
    EXPECT_EQ(properties_of(edited), properties_of(card));
}

TEST(HostileCards, PhotoEditsLeaveAStrayContinuationWhereItWas) {
    // A continuation line after the empty line that closes the photo belongs
    // to nothing; removing or replacing the photo must not glue it to the
    // property before. Nor may the empty lines that go with the photo take
    // the carriage return that starts the next line of an LF file.
    struct Case {
        std::string card;
        std::vector<std::string> want; // every property but the photo
    };
    const Case cases[] = {
        {"BEGIN:VCARD\r\nVERSION:2.1\r\nFN:John Smith\r\n"
         "NOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0A=\r\nline two\r\n"
         "PHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQSkZJRgABAQ\r\n  \n\n"
         " QVR42mP8z8DwHwAFBQIAX8jx0gAAAABAQAEAAD\r\n\r\n"
         "BDAY:19700101\r\nEND:VCARD\r\n",
         {"FN:John Smith", "NOTE:line one=0D=0Aline two", "BDAY:19700101"}},
        {"BEGIN:VCARD\nVERSION:3.0\nPHOTO:\n\rX:kept\nEND:VCARD\n", {"\rX:kept"}},
        {"BEGIN:VCARD\nPHOTO:x\n\n\r:\nEND:VCARD\n", {"\r:"}},
    };
    for (const Case& k : cases) {
        VcardFile file;
        parse_vcard_bytes(k.card.data(), int64_t(k.card.size()), file);
        ASSERT_EQ(file.cards.size(), 1u) << k.card;
        for (const std::string& picture : {std::string(), std::string("\x89PNG-bytes", 10)}) {
            std::string edited;
            card_with_photo(file, file.cards[0], picture, "image/png", edited);
            std::vector<std::string> props = properties_of(edited);
            std::vector<std::string> kept;
            for (const std::string& p : props)
                if (p.rfind("PHOTO:", 0) != 0) kept.push_back(p);
            EXPECT_EQ(kept, k.want) << edited;
            VcardFile again;
            parse_vcard_bytes(edited.data(), int64_t(edited.size()), again);
            std::string bytes;
            EXPECT_EQ(card_photo_bytes(again, again.cards[0], bytes) == 0, !picture.empty());
            EXPECT_EQ(bytes, picture);
        }
    }
}

TEST(HostileCards, ANewPhotoGoesBeforeAFoldedEndLineNotInsideIt) {
    // Also before a line that is no property (no colon) but names
    // quoted-printable and ends in "=": after it the photo would join it.
    // And before the whole END line when its text starts with a CR or a lone
    // CR stands inside it (its group), which in this file is no line ending.
    for (const char* end : {"END:VCA\r\n RD\r\n", "END;X=1\r\n :VCARD\r\n", "END:VCARD\r\n",
                            "QUOTED-PRINTABLE=\r\nEND:VCARD\r\n",
                            "X;ENCODING=QUOTED-PRINTABLE=\r\n=\r\nEND:VCARD\r\n",
                            "\r.END:VCARD\r\n", "item0.X\ry.END:VCARD\r\n"}) {
        const std::string card = std::string("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\n") + end;
        VcardFile file;
        parse_vcard_bytes(card.data(), int64_t(card.size()), file);
        ASSERT_EQ(file.cards.size(), 1u) << end;
        std::string edited;
        card_with_photo(file, file.cards[0], "picture", "image/png", edited);
        VcardFile again;
        parse_vcard_bytes(edited.data(), int64_t(edited.size()), again);
        ASSERT_EQ(again.cards.size(), 1u) << edited;
        EXPECT_FALSE(again.malformed) << edited;
        std::string bytes;
        EXPECT_EQ(card_photo_bytes(again, again.cards[0], bytes), 0) << edited;
        EXPECT_EQ(bytes, "picture");
    }
}

TEST(HostileCards, AnEditInABareCrFileKeepsTheEmptyLinesAfterIt) {
    // Lines ending in bare CRs, one ending in LF before empty lines and a stray
    // continuation: a rewritten line ending in "\r" there, or a line of the
    // file's own left before a removed one, must not make one CR LF ending with
    // the next empty line, or the continuation joins that line's value. The
    // bytes from the first empty line on stay the file's own when a line was
    // written before them.
    enum class Edit { Tel, Photo, NoPhoto, Uid, Title, NoTitle };
    struct Case {
        Edit edit;
        std::string card;
        std::string tail; // what the edited card ends with
    };
    const Case cases[] = {
        {Edit::Tel, "BEGIN:VCARD\rTEL:\n\n 1\nEND:VCARD", "\n\n 1\nEND:VCARD"},
        {Edit::Tel, "BEGIN:VCARD\rVERSION:3.0\rTEL:5\n\r\n 1\rEND:VCARD\r",
         "\n\r\n 1\rEND:VCARD\r"},
        {Edit::Photo,
         "BEGIN:VCARD\rVERSION:2.1\rN:A\rPHOTO;ENCODING=BASE64:AAAA\n\n 1\rEND:VCARD\r",
         "\n 1\rEND:VCARD\r"},
        {Edit::NoPhoto, "BEGIN:VCARD\rVERSION:3.0\rN:A\rPHOTO:x\n\n 1\rEND:VCARD\r",
         " 1\rEND:VCARD\r"},
        {Edit::Uid, "BEGIN:VCARD\rVERSION:3.0\rUID:old\n\r\n 1\rFN:A\rEND:VCARD\r",
         " 1\rFN:A\rEND:VCARD\r"},
        {Edit::Title, "BEGIN:VCARD\rVERSION:3.0\rFN:A\rTITLE:Clerk\n\n 1\rEND:VCARD\r",
         "\n\n 1\rEND:VCARD\r"},
        {Edit::NoTitle, "BEGIN:VCARD\rVERSION:3.0\rFN:A\rTITLE:Clerk\n\r\n 1\rEND:VCARD\r",
         " 1\rEND:VCARD\r"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.card));
        VcardFile file;
        parse_vcard_bytes(k.card.data(), int64_t(k.card.size()), file);
        ASSERT_EQ(file.cards.size(), 1u);
        const VcardCard& card = file.cards[0];
        std::string edited;
        std::vector<std::string> want = properties_of(k.card);
        const std::string uid = "new";
        switch (k.edit) {
        case Edit::Tel:
            card_with_preferred_tel(file, card, card.first_property + card.property_count - 1,
                                    edited);
            break;
        case Edit::Photo:
        case Edit::NoPhoto:
            card_with_photo(file, card, k.edit == Edit::Photo ? "picture" : "", "image/png",
                            edited);
            want.erase(want.end() - 1);
            break;
        case Edit::Uid:
            card_with_uid(file, card, k.card, &uid, "\r", edited);
            want[0] = "UID:new";
            break;
        case Edit::Title:
        case Edit::NoTitle: {
            Contact before, after;
            fill_contact(file, card, 0, before, RecordTexts{}, 1);
            fill_contact(file, card, 0, after, RecordTexts{}, 1);
            assign(after.job_title, k.edit == Edit::Title ? "Boss" : "");
            card_with_fields(file, card, before, after, edited, 1);
            if (k.edit == Edit::Title)
                want[1] = "TITLE:Boss";
            else
                want.erase(want.begin() + 1);
            break;
        }
        }
        std::vector<std::string> props = properties_of(edited);
        if (k.edit == Edit::Photo) {
            ASSERT_FALSE(props.empty()) << edited;
            EXPECT_EQ(props.back().rfind("PHOTO:", 0), 0u) << edited;
            props.pop_back();
        }
        EXPECT_EQ(props, want) << testing::PrintToString(edited);
        ASSERT_GE(edited.size(), k.tail.size());
        EXPECT_EQ(edited.substr(edited.size() - k.tail.size()), k.tail)
            << testing::PrintToString(edited);
    }
}

class HostileImport : public StoreTest {};

TEST_F(HostileImport, AnEmbeddedCardsVersionDoesNotTakeTheNewUid) {
    // The outer card has no VERSION of its own; the embedded one has. The UID
    // the import adds must belong to the outer card, the one the store reads,
    // and must not split a folded VERSION line; a card with no property at all
    // gets it too.
    TempFolder exports;
    exports.write("export.vcf",
                  "BEGIN:VCARD\r\nFN:Outer\r\n"
                  "AGENT:BEGIN:VCARD\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nFN:Inner\r\nEND:VCARD\r\n"
                  "TEL:555\r\nEND:VCARD\r\n"
                  "BEGIN:VCARD\r\nVERSION:3.\r\n 0\r\nFN:Second\r\nEND:VCARD\r\n"
                  "BEGIN:VCARD\r\nV\r\nBEGIN;:VCARD\r\nVERSION:4.0\r\nEND:VCARD\r\nEND:VCARD\r\n"
                  "BEGIN:VCARD\r\nVERSION:4.0\r\nEND:VCARD\r\n");
    ASSERT_EQ(import_vcards(exports.at("export.vcf").c_str(), folder.path.c_str()), 4);
    std::vector<std::string> names = folder.names();
    ASSERT_EQ(names.size(), 4u);
    for (const std::string& name : names) {
        VcardFile file;
        std::string bytes = folder.read(name);
        parse_vcard_bytes(bytes.data(), int64_t(bytes.size()), file);
        ASSERT_EQ(file.cards.size(), 1u) << bytes;
        EXPECT_FALSE(file.malformed) << bytes;
        std::string uid;
        card_uid(file, file.cards[0], uid);
        EXPECT_FALSE(uid.empty()) << bytes;
        EXPECT_EQ(name, uid + ".vcf");
    }
}

TEST_F(HostileImport, ALastCardEndingInABareCarriageReturnStillEnds) {
    // Also cards of an export whose lines end in bare CRs while their BEGIN
    // line ends in LF or CR LF: alone, such a card must still read with bare
    // CRs ending its lines, with or without a UID of its own. And the other
    // way round: in an export whose lines end in LF, a bare CR inside a BEGIN
    // line must not make the card alone read with bare-CR lines.
    TempFolder exports;
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:last\r\nFN:Last\r\n";
    for (const std::string& bytes :
         {card + "END:VCARD\r", card + "END:VCARD", card + "END:VCARD\r\n",
          std::string("\rBEGIN:VCARD\nVERSION:3.0\rUID:last\rFN:Last\rEND:VCARD\r"),
          std::string("\rBEGIN:VCARD\r\nVERSION:3.0\rUID:last\r\r\nFN:Last\rEND:VCARD"),
          std::string("\rBEGIN:VCaRD\n\rFN:No UID\rEND:VCARD"),
          std::string("\nBEGIN;\r:VCARD\nFN:Stray\rCR\nEND:VCARD"),
          std::string("\nBEGIN;\r:VCARD\r\nUID:last\r\nFN:Stray\r\nEND:VCARD\r\n")}) {
        exports.write("export.vcf", bytes);
        ASSERT_EQ(import_vcards(exports.at("export.vcf").c_str(), folder.path.c_str()), 1) << bytes;
        std::vector<std::string> names = folder.names();
        ASSERT_EQ(names.size(), 1u) << bytes;
        std::string written = folder.read(names[0]);
        VcardFile file;
        parse_vcard_bytes(written.data(), int64_t(written.size()), file);
        ASSERT_EQ(file.cards.size(), 1u) << bytes;
        EXPECT_FALSE(file.malformed) << bytes;
        std::string uid;
        card_uid(file, file.cards[0], uid);
        EXPECT_EQ(names[0], uid + ".vcf") << written;
        // Every line reads as it read in the export.
        std::vector<std::string> before, after;
        for (const std::string& p : properties_of(bytes))
            if (p.rfind("UID:", 0) != 0) before.push_back(p);
        for (const std::string& p : properties_of(written))
            if (p.rfind("UID:", 0) != 0) after.push_back(p);
        EXPECT_EQ(after, before) << written;
        EXPECT_EQ(unlink(folder.at(names[0]).c_str()), 0);
    }
}

class HostileFolder : public StoreTest {};

TEST_F(HostileFolder, TenThousandJunkFilesNextToGoodCards) {
    // Random bytes, cards cut short at every length, and binary junk that
    // starts like a card: only the 20 whole cards load, in file-name order.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    auto good = [](int32_t i) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:good-" + std::to_string(i) + "\r\nN:Card;Good" +
               std::to_string(100 + i) + ";;;\r\nFN:Good\r\nTEL;TYPE=CELL:555 01" +
               std::to_string(10 + i) + "\r\nEND:VCARD\r\n";
    };
    const std::string whole = good(0);
    const size_t cut_limit = whole.find("END:VCARD");
    for (int32_t i = 0; i < 10000; ++i) {
        std::string bytes;
        if (i % 3 == 0) {
            bytes = whole.substr(0, size_t(i / 3) % cut_limit);
        } else {
            if (i % 3 == 2) bytes = "BEGIN:VCARD\r\n";
            const uint32_t length = next() % 300;
            for (uint32_t k = 0; k < length; ++k) bytes.push_back(char(next()));
        }
        char name[32];
        std::snprintf(name, sizeof name, "junk-%05d.vcf", i);
        folder.write(name, bytes);
    }
    for (int32_t i = 0; i < 20; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "junk-%05d-good.vcf", i * 500);
        folder.write(name, good(i));
    }
    LoadedCards loaded = load_folder(folder);
    ASSERT_EQ(loaded.size(), 20u);
    for (size_t i = 0; i < loaded.size(); ++i)
        EXPECT_EQ(text(loaded[i].first_name), "Good" + std::to_string(100 + i));
}

TEST_F(HostileFolder, ACardWhoseUidHoldsAZeroByteIsStillFoundAndEdited) {
    // A zero byte written raw or quoted-printable: the card reads, opens and
    // deletes like any other, alone in its file or beside another card.
    const std::string other =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:other\r\nN:;Other;;;\r\nEND:VCARD\r\n";
    const struct {
        const char* name;
        std::string uid_line;
        uint8_t beside_other;
    } cases[] = {
        {"raw.vcf", std::string("UID:ab\0cd", 9), 0},
        {"leading.vcf", std::string("UID:\0cd", 7), 0},
        {"qp.vcf", "UID;ENCODING=QUOTED-PRINTABLE:ab=00cd", 0},
        {"two.vcf", std::string("UID:ab\0cd", 9), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\n" + c.uid_line +
                                 "\r\nN:;Zero;;;\r\nTEL;CELL:555 0100\r\nTEL;WORK:555 0101\r\n"
                                 "END:VCARD\r\n";
        folder.write(c.name, card + (c.beside_other ? other : ""));
        LoadedCards loaded = load_folder(folder);
        ASSERT_EQ(loaded.size(), c.beside_other ? 2u : 1u);
        Contact record;
        EXPECT_EQ(read_contact(loaded[0].oid, record, record_texts(g_settings, g_language)),
                  kStoreOk);
        EXPECT_EQ(text(record.first_name), "Zero");
        EXPECT_EQ(store_set_preferred_phone(loaded[0].oid, shown_phone(loaded[0], kPhoneBusiness)),
                  kStoreOk);
        EXPECT_EQ(store_delete_contact(loaded[0].oid), kStoreOk);
        if (c.beside_other) {
            EXPECT_EQ(folder.read(c.name), other);
        }
        unlink(folder.at(c.name).c_str());
        close_store();
    }
}

TEST_F(HostileFolder, UidsAlikeUpToAZeroByteStayTwoCards) {
    // After a sync put them the other way round, each card is still found by
    // its whole UID: the one deleted is the one asked for.
    auto card = [](const std::string& uid, const char* name) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:;" + name +
               ";;;\r\nEND:VCARD\r\n";
    };
    const std::string first = card(std::string("ab\0cd", 5), "First");
    const std::string second = card(std::string("ab\0xy", 5), "Second");
    folder.write("two.vcf", first + second);
    LoadedCards loaded = load_folder(folder);
    ASSERT_EQ(loaded.size(), 2u);
    ASSERT_EQ(text(loaded[1].first_name), "Second");
    const uint32_t second_oid = loaded[1].oid;
    folder.write("two.vcf", second + first + "\r\n");
    EXPECT_EQ(store_delete_contact(second_oid), kStoreReread);
    EXPECT_EQ(folder.read("two.vcf").find("Second"), std::string::npos);
    EXPECT_NE(folder.read("two.vcf").find("First"), std::string::npos);
    close_store();
}
