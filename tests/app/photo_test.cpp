// Contact photos on a real store: reading, replacing from the chooser with
// real picture files, and deleting after the question.

#include <fstream>
#include <sstream>

#include "command_test_fixture.h"
#include "contacts/vcard.h"

namespace {

// Runs the photo commands on a store with two cards, Adams with a picture and Baker without, and
// compares three places that must agree: the bytes in the store, the card's photo in g_view and
// the photo on the contact's list row. The tests call start_with_photo first, which starts the
// program and selects Adams, and then load, change or delete the photo. Pictures come from the
// test data folder and are compared byte for byte.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string data_file(const char* name) {
    return std::string(TALV_SOURCE_DIR) + "/tests/data/" + name;
}

// A card holding tests/data/photo_32x16.jpg inline.
std::string card_with_photo(const std::string& last) {
    const std::string jpeg = file_bytes(data_file("photo_32x16.jpg"));
    std::string b64;
    base64_encode(jpeg.data(), int64_t(jpeg.size()), b64);
    return command_card(last, "Ann", "TEL:555\r\nPHOTO;ENCODING=b;TYPE=JPEG:" + b64 + "\r\n");
}

// ann points into the program's contact list and is null until start_with_photo has run, so
// stored_photo may be called only after it.
struct PhotoRun : CommandRun {
    Contact* ann = nullptr;

    void start_with_photo() {
        folder.write("contacts/a.vcf", card_with_photo("Adams"));
        folder.write("contacts/b.vcf", command_card("Baker", "Bob", "TEL:555\r\n"));
        start("", "Picture_chooser.command = " + folder.at("choose_picture.sh") + "\n");
        ann = contact_named("Adams");
        ASSERT_NE(ann, nullptr);
        g_view.selected_contact = ann;
        // The screen is set directly rather than through a screen change, so the card's photo is
        // loaded by hand on the next line.
        g_view.screen = ScreenState::ContactInfo;
        load_card_photo();
    }

    // Asks the store and not the view, so a photo that only looks changed on screen is caught. The
    // result is empty when there is no photo.
    std::string stored_photo() const {
        std::string bytes;
        store_photo_bytes(ann->oid, bytes);
        return bytes;
    }
};

TEST_F(PhotoRun, PhotosAreReadFittedToTheirBoxes) {
    start_with_photo();
    ASSERT_NE(ann->list_photo, nullptr);
    ASSERT_NE(g_view.card_photo, nullptr);
    // 32 x 16 fitted into each box keeps its 2:1 shape.
    const Rect& box = g_skin.contact_info_photo_rect;
    // The box's right edge is inclusive, hence the + 1. The next check allows one pixel for
    // rounding to whole sizes.
    EXPECT_LE(g_view.card_photo->width, box.right - box.left + 1);
    EXPECT_NEAR(g_view.card_photo->width, 2 * g_view.card_photo->height, 1);
    EXPECT_LE(ann->list_photo->width, g_skin.list_photo_width);

    ImageBitmap bitmap;
    EXPECT_LT(load_photo(contact_named("Baker")->oid, 40, 40, &bitmap), 0);
    EXPECT_EQ(bitmap.bits, nullptr);
    EXPECT_LT(load_photo(9999, 40, 40, &bitmap), 0);

    PhotoStream stream;
    // Starts at a value that is not 0, so the final check shows that stream_size wrote the 0
    // itself.
    uint32_t size = 7;
    EXPECT_LT(stream_size(stream, &size), 0); // never opened
    EXPECT_LT(open_photo_stream(9999, stream), 0);
    // A contact without a photo opens as an empty stream, while an unknown oid fails to open.
    ASSERT_GE(open_photo_stream(contact_named("Baker")->oid, stream), 0);
    ASSERT_GE(stream_size(stream, &size), 0);
    EXPECT_EQ(size, 0u);
}

TEST_F(PhotoRun, ChangePhotoWritesOnlyAPictureTheDecoderReads) {
    start_with_photo();
    const std::string jpeg = stored_photo();
    ASSERT_FALSE(jpeg.empty());
    // Only the PNG signature is real here, so a check of the first bytes would accept the file and
    // only decoding it can refuse it.
    folder.write("notes.png", "\x89PNG\r\n\x1a\nbut no picture follows");
    {
        // Over 16 MB, with a real PNG at its start.
        std::ofstream big(folder.at("big.png"), std::ios::binary);
        big << file_bytes(data_file("rgba_5x3.png"));
    }
    // truncate lengthens the small file with zeros to 17 * 1024 * 1024 = 17825792 bytes. The
    // stream above is closed by the end of its block, so its bytes are already in the file.
    ASSERT_EQ(truncate(folder.at("big.png").c_str(), 17 * 1024 * 1024), 0);
    const std::string png = file_bytes(data_file("rgba_5x3.png"));

    // The order matters: the cases that leave the JPEG in place come first, since the last one
    // replaces it for good.
    const struct {
        const char* what;
        std::string pick;
        std::string stored_after;
    } cases[] = {
        {"cancelled", "", jpeg},
        {"not a picture", folder.at("notes.png"), jpeg},
        {"too large", folder.at("big.png"), jpeg},
        {"missing", folder.at("nothing-here.png"), jpeg},
        {"a picture", data_file("rgba_5x3.png"), png},
    };
    for (const auto& c : cases) {
        setenv("TALV_PICK", c.pick.c_str(), 1);
        change_photo();
        EXPECT_EQ(stored_photo(), c.stored_after) << c.what;
        // The screen shows what the store holds.
        EXPECT_NE(g_view.card_photo, nullptr) << c.what;
        EXPECT_NE(ann->list_photo, nullptr) << c.what;
    }
    // The 5 x 3 picture is the card's photo now.
    EXPECT_NEAR(g_view.card_photo->width * 3, g_view.card_photo->height * 5, 5);
}

TEST_F(PhotoRun, DeletePhotoAfterYesEmptiesTheStoreAndTheMenu) {
    start_with_photo();
    const std::string jpeg = stored_photo();

    // The answer is queued before the call, because delete_photo asks its question and returns
    // only once it is answered.
    message_post(Message{MessageKind::KeyDown, 0, 0, 0x1B}); // Escape: no
    delete_photo();
    EXPECT_EQ(stored_photo(), jpeg);
    EXPECT_NE(g_view.card_photo, nullptr);

    queue_tap(1, g_language.delete_photo_title, g_language.delete_photo_question);
    delete_photo();
    EXPECT_TRUE(stored_photo().empty());
    // The card file itself is read, so the property must be gone from the disk and not only from
    // the loaded contact.
    EXPECT_EQ(folder.read("contacts/a.vcf").find("PHOTO"), std::string::npos);
    EXPECT_EQ(g_view.card_photo, nullptr);
    EXPECT_EQ(ann->list_photo, nullptr);
    // The menu is built anew from the contact's present state, and without a photo it must not
    // offer to delete one.
    build_info_menu();
    for (GroupNode* n = g_menu_list.head; n; n = n->next)
        EXPECT_NE(MenuItem(n->kind), MenuItem::DeletePhoto);
    // Reading again finds nothing either.
    load_card_photo();
    EXPECT_EQ(g_view.card_photo, nullptr);
}

} // namespace
