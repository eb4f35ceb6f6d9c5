// Card files of hostile size next to good ones: a gigabyte line, 100 MB
// photos, a 20 MB photo and a 2 MB line. Each is cut from its card, which
// loads without it; the good cards always load. Huge files are sparse or streamed, never built in
// memory.

#include <gtest/gtest.h>

#include <string>

#include "contacts/vcard.h"
#include "store_test_folder.h"
#include "tests/hostile/sparse_file.h"

namespace {

const char* const k_good = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:good\r\nFN:Good Card\r\n"
                           "N:Card;Good;;;\r\nTEL;TYPE=CELL:555 0100\r\nEND:VCARD\r\n";

std::string card_head(const char* name) {
    return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:") + name + "\r\nN:" + name +
           ";;;;\r\nFN:" + name + "\r\n";
}

} // namespace

class HostileSizes : public StoreTest {};

TEST_F(HostileSizes, HugeCardsLoadWithoutTheirHugeProperty) {
    folder.write("a-good.vcf", k_good);
    // One NOTE line of a gigabyte, and a 100 MB base64 photo both unfolded and
    // folded: read in pieces, they cost no memory and only they are dropped.
    ASSERT_TRUE(write_sparse(folder.at("b-line.vcf"), card_head("Line") + "NOTE:", int64_t(1) << 30,
                             "\r\nTEL;TYPE=CELL:555 0101\r\nEND:VCARD\r\n"));
    ASSERT_TRUE(write_repeated(
        folder.at("c-photo.vcf"), card_head("Photo") + "PHOTO;ENCODING=b;TYPE=JPEG:",
        std::string(1 << 16, 'A'), 100 * 16, "\r\nTEL;TYPE=CELL:555 0102\r\nEND:VCARD\r\n"));
    ASSERT_TRUE(write_repeated(folder.at("d-folded.vcf"),
                               card_head("Folded") + "item1.PHOTO;ENCODING=b;TYPE=JPEG:/9j/\r\n",
                               " " + std::string(74, 'A') + "\r\n", 100 * 1024 * 1024 / 74,
                               "TEL;TYPE=CELL:555 0103\r\nEND:VCARD\r\n"));
    const std::string stored = folder.read("a-good.vcf");
    LoadedCards loaded = load_folder(folder);
    ASSERT_EQ(loaded.size(), 4u);
    const char* const names[] = {"Good", "Line", "Photo", "Folded"};
    for (size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(text(loaded[i].last_name), i == 0 ? "Card" : names[i]);
        ASSERT_EQ(loaded[i].phone_count, 1);
        EXPECT_EQ(text(loaded[i].phones[0].number), "555 010" + std::to_string(i));
        std::string bytes;
        EXPECT_LT(store_photo_bytes(loaded[i].oid, bytes), 0);
        // A card read without part of its file is never written back.
        if (i > 0) {
            EXPECT_EQ(store_delete_contact(loaded[i].oid), kStoreUnwritable);
        }
    }
    EXPECT_EQ(text(loaded[0].first_name), "Good");
    EXPECT_EQ(folder.read("a-good.vcf"), stored);
    EXPECT_TRUE(folder.exists("b-line.vcf"));
    EXPECT_TRUE(folder.exists("c-photo.vcf"));
    EXPECT_TRUE(folder.exists("d-folded.vcf"));
}

TEST_F(HostileSizes, AnOversizedPhotoOrLineIsDroppedAndTheCardStays) {
    // A folded photo of 18 MB (over the photo limit, under the file limit) and an
    // unfolded 2 MB line (over the line limit): the cards load without them.
    ASSERT_TRUE(write_repeated(folder.at("a-photo.vcf"),
                               card_head("Photo") + "PHOTO;ENCODING=b;TYPE=JPEG:/9j/\r\n",
                               " " + std::string(74, 'A') + "\r\n", 24 * 1024 * 1024 / 74,
                               "TEL;TYPE=CELL:555 0101\r\nEND:VCARD\r\n"));
    ASSERT_TRUE(write_repeated(folder.at("b-line.vcf"),
                               card_head("Line") + "NOTE:", std::string(1024, 'x'), 2 * 1024,
                               "\r\nTEL;TYPE=CELL:555 0102\r\nEND:VCARD\r\n"));
    LoadedCards loaded = load_folder(folder);
    ASSERT_EQ(loaded.size(), 2u);
    for (size_t i = 0; i < loaded.size(); ++i) {
        ASSERT_EQ(loaded[i].phone_count, 1) << i;
        std::string bytes;
        EXPECT_LT(store_photo_bytes(loaded[i].oid, bytes), 0) << i;
        EXPECT_TRUE(bytes.empty());
    }
    EXPECT_EQ(text(loaded[0].phones[0].number), "555 0101");
    EXPECT_EQ(text(loaded[1].phones[0].number), "555 0102");
    // A card whose file lost a line is never rewritten.
    EXPECT_EQ(store_set_preferred_phone(loaded[1].oid, shown_phone(loaded[1].phones[0])),
              kStoreUnwritable);
}
