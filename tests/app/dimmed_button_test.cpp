// A card button whose program is not set, on the real frame: dimmed half-way
// to grey, while the buttons of programs that are set keep the skin's look.

#include <cstdlib>

#include "platform/image.h"
#include "screens_test_fixture.h"

namespace {

struct DimmedButton : ScreenRun {
    // The card of Dora as the panel shows it, RGBA.
    std::vector<uint8_t> card_frame(const std::string& settings) {
        start(settings);
        g_view.selected_contact = contact_named("Dunn");
        g_view.screen = ScreenState::ContactInfo;
        paint_screen();
        display_write_png(folder.file("card.png").c_str());
        Image image;
        EXPECT_EQ(image_open_file(folder.file("card.png").c_str(), &image), 0);
        std::vector<uint8_t> pixels(image.rgba,
                                    image.rgba + size_t(image.width) * image.height * 4);
        width = image.width;
        image_close(&image);
        return pixels;
    }
    int32_t width = 0;
};

TEST_F(DimmedButton, AButtonWhoseProgramIsNotSetGoesHalfWayToGrey) {
    const std::vector<uint8_t> set =
        card_frame("Send_SMS_application.path = sms-app\nSend_MMS_application.path = mms-app\n");
    const Rect mms = g_skin.contact_info_button[1].element.rect;
    const Rect sms = g_skin.contact_info_button[0].element.rect;
    ASSERT_EQ(g_skin.contact_info_button[1].function, uint8_t(ContactCommand::SendMms));
    reset_program();
    const std::vector<uint8_t> unset = card_frame("Send_SMS_application.path = sms-app\n");
    ASSERT_EQ(set.size(), unset.size());
    auto channel = [this](const std::vector<uint8_t>& f, int32_t x, int32_t y, int32_t c) {
        return int32_t(f[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)]);
    };
    size_t differing = 0;
    for (int32_t y = mms.top; y <= mms.bottom; ++y)
        for (int32_t x = mms.left; x <= mms.right; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t was = channel(set, x, y, c), now = channel(unset, x, y, c);
                // Half-way to grey, within the steps of 16-bit colour.
                EXPECT_LE(std::abs(now - (was + 0x80) / 2), 9) << x << "," << y;
                differing += now != was;
            }
    EXPECT_GT(differing, size_t((mms.right - mms.left) * (mms.bottom - mms.top)));
    // The button of a program that is set is drawn as the skin says.
    for (int32_t y = sms.top; y <= sms.bottom; ++y)
        for (int32_t x = sms.left; x <= sms.right; ++x)
            ASSERT_EQ(channel(set, x, y, 1), channel(unset, x, y, 1)) << x << "," << y;
}

} // namespace
