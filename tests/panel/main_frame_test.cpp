/*
 * Drives the panel's main frame without a real window: a recording window takes the place of the
 * screen and a real touch mailbox carries the input words. Tests call the frame's message handlers
 * directly, as a window system would, then compare the recorded drawing calls, the stored pixels
 * and the frame's own fields. Palettes and images go in through OnCopyData, where a palette only
 * affects images that come after it. Mouse handlers turn points into touch words, which
 * OnPanelRequest(0) hands out one at a time; presses outside the display drag the window instead.
 */
#include "panel/main_frame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "panel/panel_art.h"
#include "platform/mailbox.h"

namespace {

// Masks for red, green and blue in that order, so a red of 200 reads as 0xC80000 in the expected
// pixels.
constexpr pixel_format rgb888 = {0xFF0000, 0x00FF00, 0x0000FF};

// Records what the frame asks of its window.
class recording_window : public frame_window {
public:
    pixel_format format() override { return rgb888; }
    bool set_picture(const uint32_t* pixels, int32_t w, int32_t h) override {
        log.push_back("picture " + std::to_string(w) + "x" + std::to_string(h));
        // Copied, so a test can look at the pixels after the frame has moved on. Widening before
        // the multiplication keeps the count from overflowing an int32_t.
        picture.assign(pixels, pixels + static_cast<size_t>(w) * h);
        return true;
    }
    bool set_image(const uint32_t* pixels, int32_t w, int32_t h) override {
        log.push_back("image " + std::to_string(w) + "x" + std::to_string(h));
        image.assign(pixels, pixels + static_cast<size_t>(w) * h);
        return true;
    }
    void draw_picture() override { log.push_back("draw picture"); }
    void draw_image(int32_t x, int32_t y) override {
        log.push_back("draw image " + std::to_string(x) + "," + std::to_string(y));
    }
    void draw_frame(const panel_rect& r, int32_t pen, int32_t corner) override {
        log.push_back("frame " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                      std::to_string(r.right) + "," + std::to_string(r.bottom) + " pen " + std::to_string(pen) +
                      " corner " + std::to_string(corner));
    }
    void set_region(const panel_point* points, size_t count) override { region.assign(points, points + count); }
    void beep() override { log.push_back("beep"); }
    bool grab_pointer() override {
        grabbed = true;
        return true;
    }
    void release_pointer() override { grabbed = false; }
    void move_to(panel_point p) override {
        position = p;
        log.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void post_close() override { closed = true; }

    std::vector<std::string> log;
    std::vector<uint32_t> picture, image;
    std::vector<panel_point> region;
    bool grabbed = false;
    bool closed = false;
    panel_point position = {0, 0};
};

// Gives each test a frame attached to a window and a mailbox. The window is declared before the
// frame and so is destroyed after it, which keeps the pointer held by the frame valid.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        mailbox = platform::mailbox_create(&mailbox_fd);
        ASSERT_NE(mailbox, nullptr);
        frame.attach(&window, mailbox);
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp has failed, so mapping and descriptor are
        // each checked before being released.
        if (mailbox) platform::mailbox_unmap(mailbox);
        if (mailbox_fd >= 0) close(mailbox_fd);
    }
    int32_t poll() { return frame.OnPanelRequest(0); }

    recording_window window;
    CMainFrame frame;
    platform::touch_mailbox* mailbox = nullptr;
    int mailbox_fd = -1;
};

// Fills the whole payload, padding included, with one colour index and then writes the
// little-endian header over it. Without a size it is exactly as long as needed: 3 x 2 gives 4 + 4
// * 2 = 12 bytes. A given size must be at least 4.
std::vector<uint8_t> image_payload(uint16_t w, uint16_t h, uint8_t index, size_t size = 0) {
    const size_t stride = (w + 3u) & ~3u;
    std::vector<uint8_t> p(size ? size : 4 + stride * h, index);
    p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(h), p[3] = static_cast<uint8_t>(h >> 8);
    return p;
}

// All 256 entries get the same colour, so the expected pixel does not depend on the index. Entries
// are stored blue, green, red and a zero byte.
std::vector<uint8_t> palette_payload(uint16_t selector, uint8_t blue, uint8_t green, uint8_t red) {
    std::vector<uint8_t> p(4 + 1024, 0);
    p[0] = static_cast<uint8_t>(selector), p[1] = static_cast<uint8_t>(selector >> 8);
    for (int i = 0; i < 256; ++i) {
        p[4 + i * 4] = blue, p[5 + i * 4] = green, p[6 + i * 4] = red;
    }
    return p;
}

// The starting values matter to later tests: blue 160 in entry 1 serves as the sign that a refused
// palette changed nothing.
TEST_F(FrameTest, StartsWithTheBuiltinTableAndTheBitmapHeader) {
    EXPECT_EQ(frame.m_bFirstImage, 1u);
    EXPECT_EQ(frame.m_dwInput, 0u);
    EXPECT_EQ(frame.m_bitmapInfo.size, 40u);
    EXPECT_EQ(frame.m_bitmapInfo.bit_count, 8);
    EXPECT_EQ(frame.m_bitmapInfo.clr_used, 256u);
    EXPECT_EQ(frame.m_bitmapInfo.clr_important, 4u);
    EXPECT_EQ(frame.m_bitmapInfo.x_pels_per_meter, 3780);
    EXPECT_EQ(frame.m_bitmapInfo.colors.entries[1][0], 160);  // blue
    EXPECT_EQ(frame.m_hbrBackground.red, 150);
    EXPECT_EQ(frame.m_hbrBackground.green, 140);
    EXPECT_EQ(frame.m_hbrBackground.blue, 135);
}

TEST_F(FrameTest, CreateLoadsThePanelPicture) {
    ASSERT_EQ(frame.OnCreate(), 0);
    ASSERT_EQ(window.picture.size(), static_cast<size_t>(panel_picture_width) * panel_picture_height);
    // The pixel at x 700, y 200. A point far from the origin also catches a wrong row length,
    // which the first pixel would not.
    const size_t at = (200 * static_cast<size_t>(panel_picture_width) + 700);
    const unsigned char* rgb = panel_picture_rgb + at * 3;
    EXPECT_EQ(window.picture[at], rgb_to_pixel(rgb888, rgb[0], rgb[1], rgb[2]));
}

// The front shows no keys: only touches on the display are input. Where a
// power key, a navigation cross and function keys would stand, the right
// plate is bare, the colour of the plate beside them on the same row.
TEST(PanelPicture, ShowsNoControlsThatDoNothing) {
    // Returns a vector so that a failed comparison prints the three colour values.
    auto at = [](int x, int y) {
        const unsigned char* p = panel_picture_rgb + (static_cast<size_t>(y) * panel_picture_width + x) * 3;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    struct spot {
        int x, y;
        const char* what;
    };
    const spot spots[] = {{745, 166, "power key"}, {666, 298, "enter key"}, {596, 298, "left key"},
                          {740, 298, "right key"}, {640, 244, "up key"},  {760, 418, "function key"},
                          {580, 418, "function key"}};
    // Column 556 is the bare plate used as reference. It is read on the same row as the spot, so
    // shading from top to bottom does not matter.
    for (const spot& s : spots) EXPECT_EQ(at(s.x, s.y), at(556, s.y)) << s.what << " at " << s.x << "," << s.y;
}

TEST_F(FrameTest, PaintShowsOnlyTheFrameUntilTheFirstImage) {
    frame.OnPaint();
    // The frame lies 3 pixels outside the display on every side: the display starts at 155,170 and
    // ends at 475,410, which gives 152,167 and 478,413.
    EXPECT_EQ(window.log, (std::vector<std::string>{"frame 152,167,478,413 pen 7 corner 12"}));

    window.log.clear();
    const auto img = image_payload(320, 240, 4, 307200 + 4);
    ASSERT_EQ(frame.OnCopyData(copydata_image_code, img.data(), static_cast<uint32_t>(img.size())), 1);
    // The first image also brings up the panel picture, which has to be drawn before it or it
    // would cover the image.
    EXPECT_EQ(window.log, (std::vector<std::string>{"image 320x240", "draw picture", "draw image 155,170"}));
    EXPECT_EQ(frame.m_bFirstImage, 0u);

    window.log.clear();
    ASSERT_EQ(frame.OnCopyData(copydata_image_code, img.data(), static_cast<uint32_t>(img.size())), 1);
    // From the second image on the picture is already on screen, so only the image is drawn.
    EXPECT_EQ(window.log, (std::vector<std::string>{"image 320x240", "draw image 155,170"}));

    window.log.clear();
    frame.OnPaint();
    // A repaint may have lost everything, so all three layers are drawn again from back to front.
    EXPECT_EQ(window.log, (std::vector<std::string>{"frame 152,167,478,413 pen 7 corner 12", "draw picture",
                                                    "draw image 155,170"}));
}

TEST_F(FrameTest, ImagesAreDrawnWithTheCurrentColourTable) {
    const auto red = palette_payload(240, 0, 0, 200);
    ASSERT_EQ(frame.OnCopyData(copydata_palette_code, red.data(), static_cast<uint32_t>(red.size())), 1);
    EXPECT_TRUE(window.log.empty());  // no repaint
    const auto img = image_payload(2, 2, 9);
    ASSERT_EQ(frame.OnCopyData(copydata_image_code, img.data(), static_cast<uint32_t>(img.size())), 1);
    EXPECT_EQ(window.image.at(0), 0xC80000u);
    EXPECT_EQ(frame.m_wImageWidth, 2);
    // The size is width times height, 2 x 2 = 4, although the padded rows take 8 bytes in the
    // payload.
    EXPECT_EQ(frame.m_bitmapInfo.size_image, 4u);
    EXPECT_EQ(frame.m_bitmapInfo.clr_used, 0u);

    // Selectors 240 then 55: the built-in table is back for the next image.
    const auto other = palette_payload(55, 1, 2, 3);
    ASSERT_EQ(frame.OnCopyData(copydata_palette_code, red.data(), static_cast<uint32_t>(red.size())), 1);
    // The colours sent with selector 55 are not used; the expected pixel comes from entry 9 of the
    // built-in table.
    ASSERT_EQ(frame.OnCopyData(copydata_palette_code, other.data(), static_cast<uint32_t>(other.size())), 1);
    ASSERT_EQ(frame.OnCopyData(copydata_image_code, img.data(), static_cast<uint32_t>(img.size())), 1);
    const rgb_color c = builtin_color_table[9];
    EXPECT_EQ(window.image.at(0), rgb_to_pixel(rgb888, c.red, c.green, c.blue));
}

// Rows converted while the rest of the transfer buffer travels give the same
// picture as converting the whole image at the end, whatever came between.
TEST_F(FrameTest, RowsConvertedAheadGiveTheSamePicture) {
    // A row of 37 pixels takes 40 bytes, so the image ends at 4 + 23 * 40 = 924 and the rest of
    // the 4,096 bytes is filler.
    std::vector<uint8_t> img = image_payload(37, 23, 0, 4096);  // padded rows, a larger buffer
    for (size_t i = 4; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 13 + i / 41);
    const auto size = static_cast<uint32_t>(img.size());
    uint32_t table[color_table_entries];
    color_table_pixels(frame.m_bitmapInfo.colors, rgb888, table);
    std::vector<uint32_t> whole(37 * 23);
    // The reference picture, converted in one go with the built-in table before any case has run.
    convert_image(img.data(), {37, 23}, table, whole.data());

    const auto red = palette_payload(240, 0, 0, 200);
    const auto other = image_payload(37, 23, 5);
    // Each case puts one event between two batches of rows from link 7. Rows converted earlier may
    // only be kept if link, image and colours still match at the end.
    struct {
        const char* name;
        std::function<void()> between;  // what happens after the first rows came
        uint64_t final_source;
        bool red_table;
    } cases[] = {
        {"nothing between", [] {}, 7, false},
        {"the request comes from another link", [] {}, 8, false},
        {"a palette between", [&] {
             ASSERT_EQ(frame.OnCopyData(copydata_palette_code, red.data(), static_cast<uint32_t>(red.size())), 1);
         }, 7, true},
        {"another link's image between", [&] {
             frame.set_image_source(9);
             ASSERT_EQ(frame.OnCopyData(copydata_image_code, other.data(), static_cast<uint32_t>(other.size())), 1);
         }, 7, false},
        {"another link's first rows between", [&] { frame.OnImageProgress(9, other.data(), 4096, 400); }, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One case leaves the red table installed, so every round first goes back to the built-in
        // one.
        const auto builtin = palette_payload(55, 0, 0, 0);
        ASSERT_EQ(frame.OnCopyData(copydata_palette_code, builtin.data(), static_cast<uint32_t>(builtin.size())), 1);
        // Cuts at awkward places: inside the header, right after it, one byte past the first row
        // (4 + 40 + 1), then with 4 and 8 whole rows present. At 700 bytes, below, there are 17.
        for (size_t have : {3u, 4u, 45u, 200u, 333u}) frame.OnImageProgress(7, img.data(), size, have);
        c.between();
        frame.OnImageProgress(7, img.data(), size, 700);
        // OnCopyData has no argument for the link, so the sender must be named before the call.
        frame.set_image_source(c.final_source);
        ASSERT_EQ(frame.OnCopyData(copydata_image_code, img.data(), size), 1);
        std::vector<uint32_t> want = whole;
        if (c.red_table) {
            uint32_t red_pixels[color_table_entries];
            // Taken from the frame after the palette arrived: rows converted earlier with the old
            // colours have to be done again to match.
            color_table_pixels(frame.m_bitmapInfo.colors, rgb888, red_pixels);
            convert_image(img.data(), {37, 23}, red_pixels, want.data());
        }
        EXPECT_EQ(window.image, want);
    }
}

TEST_F(FrameTest, LastImageReadsBackAsABitmapFile) {
    // Before any image has come there is nothing to save, and the result is empty rather than a
    // bare header.
    EXPECT_TRUE(frame.image_as_bmp().empty());
    const auto pal = palette_payload(240, 10, 20, 30);
    ASSERT_EQ(frame.OnCopyData(copydata_palette_code, pal.data(), static_cast<uint32_t>(pal.size())), 1);
    auto img = image_payload(3, 2, 0, 307200);
    // Two rows of three pixels, each with one padding byte.
    const uint8_t rows[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    std::copy(rows, rows + 8, img.begin() + 4);
    ASSERT_EQ(frame.OnCopyData(copydata_image_code, img.data(), static_cast<uint32_t>(img.size())), 1);
    // A later palette does not change what the image was drawn with.
    const auto other = palette_payload(55, 0, 0, 0);
    ASSERT_EQ(frame.OnCopyData(copydata_palette_code, other.data(), static_cast<uint32_t>(other.size())), 1);

    const std::vector<uint8_t> bmp = frame.image_as_bmp();
    // File header, info header, 256 colours of 4 bytes and 2 rows of 4 bytes make 1,086 bytes; the
    // tail of the transfer buffer is left out.
    ASSERT_EQ(bmp.size(), 14u + 40u + 1024u + 8u);
    // The top byte is widened to unsigned before the shift, since shifting it into the sign bit of
    // an int would not give a proper value.
    auto u32 = [&](size_t at) { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | static_cast<uint32_t>(bmp[at + 3]) << 24; };
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(u32(2), bmp.size());
    EXPECT_EQ(u32(10), 14u + 40u + 1024u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 3u);
    EXPECT_EQ(u32(22), 2u);
    EXPECT_EQ(bmp[28], 8);
    // Still the first palette's blue, so the table was kept together with the image.
    EXPECT_EQ(bmp[54], 10);  // entry 0: blue, green, red
    EXPECT_EQ(bmp[55], 20);
    EXPECT_EQ(bmp[56], 30);
    // The rows go out in the order they came, padding included: payload and bitmap file both start
    // with the bottom row.
    EXPECT_TRUE(std::equal(rows, rows + 8, bmp.end() - 8));
}

TEST_F(FrameTest, BadCopyDataIsRefusedAndChangesNothing) {
    const auto img = image_payload(320, 240, 4);
    EXPECT_EQ(frame.OnCopyData(copydata_image_code, nullptr, 307200), 0);
    EXPECT_EQ(frame.OnCopyData(copydata_image_code, img.data(), 0), 0);
    // One byte less than the 4 + 320 * 240 = 76,804 needed. The palette below is likewise one byte
    // short of 1,028.
    EXPECT_EQ(frame.OnCopyData(copydata_image_code, img.data(), 76803), 0);
    const auto pal = palette_payload(240, 1, 1, 1);
    EXPECT_EQ(frame.OnCopyData(copydata_palette_code, pal.data(), 1027), 0);
    EXPECT_EQ(frame.m_bitmapInfo.colors.entries[1][0], 160);
    EXPECT_TRUE(window.log.empty());
    EXPECT_EQ(frame.m_bFirstImage, 1u);
    // Codes it does not know are answered 1 and ignored.
    EXPECT_EQ(frame.OnCopyData(7, img.data(), 16), 1);
    EXPECT_TRUE(window.log.empty());
}

// Answered 1 as a success, but nothing is drawn and the earlier width and bitmap stay, so a later
// repaint still has an image to show.
TEST_F(FrameTest, EmptyImageKeepsTheDisplay) {
    const auto img = image_payload(320, 240, 4);
    ASSERT_EQ(frame.OnCopyData(copydata_image_code, img.data(), static_cast<uint32_t>(img.size())), 1);
    window.log.clear();
    const auto empty = image_payload(0, 0, 0, 307200);
    EXPECT_EQ(frame.OnCopyData(copydata_image_code, empty.data(), static_cast<uint32_t>(empty.size())), 1);
    EXPECT_TRUE(window.log.empty());
    EXPECT_EQ(frame.m_wImageWidth, 320);
    EXPECT_TRUE(frame.m_hLcdBitmap);
}

TEST_F(FrameTest, PollTakesTheWordAndClearsIt) {
    frame.OnMouseMove({300, 250}, {300, 250}, true);
    // The low half is x from the display's left edge, 300 - 155 = 145 (0x91). The high half is y
    // counted up from its bottom edge, 410 - 250 = 160 (0xA0).
    EXPECT_EQ(frame.m_dwInput, 0x00A00091u);
    EXPECT_EQ(poll(), 0x00A00091);
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(frame.m_ptTouch.x, 145);
    EXPECT_EQ(frame.m_ptTouch.y, 160);
}

// The two moves are superseded by the release, which carries the last position itself: 302 - 155 =
// 147 (0x93). Bit 31 marks press and release.
TEST_F(FrameTest, PressAndReleaseBetweenPollsAreBothKept) {
    frame.OnLButtonDown({300, 250}, {300, 250});
    frame.OnMouseMove({301, 250}, {301, 250}, true);
    frame.OnMouseMove({302, 250}, {302, 250}, true);
    frame.OnLButtonUp({302, 250}, {302, 250});
    EXPECT_EQ(static_cast<uint32_t>(poll()), 0x80A00091u);
    EXPECT_EQ(static_cast<uint32_t>(poll()), 0x80A00093u);
    EXPECT_EQ(poll(), 0);
}

// Only the later x is left, 310 - 155 = 155 (0x9B).
TEST_F(FrameTest, MovesBetweenPollsLeaveTheLatest) {
    frame.OnMouseMove({300, 250}, {300, 250}, true);
    frame.OnMouseMove({310, 250}, {310, 250}, true);
    EXPECT_EQ(poll(), 0x00A0009B);
    EXPECT_EQ(poll(), 0);
}

// Hovering is not a touch, so neither the frame's field nor the mailbox gets a word.
TEST_F(FrameTest, MovesWithoutTheLeftButtonMakeNoWord) {
    frame.OnMouseMove({300, 250}, {300, 250}, false);
    EXPECT_EQ(frame.m_dwInput, 0u);
    EXPECT_EQ(poll(), 0);
}

// Without a mailbox there is only room for one word, so the move replaces the press, which the
// queue in the mailbox would have kept.
TEST(FrameWithoutMailbox, PollsReadTheLatestWord) {
    CMainFrame frame;
    frame.OnLButtonDown({300, 250}, {300, 250});
    frame.OnMouseMove({301, 250}, {301, 250}, true);
    EXPECT_EQ(frame.OnPanelRequest(0), 0x00A00092);
    EXPECT_EQ(frame.OnPanelRequest(0), 0);
}

TEST_F(FrameTest, PressOutsideTheDisplayDragsThePanel) {
    window.position = {40, 30};
    frame.OnLButtonDown({100, 300}, {140, 330});  // the window is at (40, 30)
    // The press is still reported: y is 410 - 300 = 110, and an x left of the display becomes
    // 0x7FFF.
    EXPECT_EQ(static_cast<uint32_t>(poll()), 0x80000000u | 110u << 16 | 0x7FFFu);
    EXPECT_EQ(frame.m_bDragging, 1u);
    EXPECT_TRUE(window.grabbed);
    // The window's origin follows from the two points of the press: 140 - 100 = 40 across, 330 -
    // 300 = 30 down.
    EXPECT_EQ(frame.m_rcWindow.left, 40);
    EXPECT_EQ(frame.m_rcWindow.right, 40 + panel_picture_width);

    // Dragging goes by screen points, since the client point stays the same while the window
    // follows the pointer. The step from 140,330 is 10,5, which takes the window from 40,30 to
    // 50,35.
    frame.OnMouseMove({100, 300}, {150, 335}, true);
    EXPECT_EQ(window.position.x, 50);
    EXPECT_EQ(window.position.y, 35);
    EXPECT_EQ(frame.m_ptDragLast.x, 150);

    // The release first applies its own last step of 5 across and then lets go of the pointer.
    frame.OnLButtonUp({100, 300}, {155, 335});
    EXPECT_EQ(frame.m_bDragging, 0u);
    EXPECT_FALSE(window.grabbed);
    EXPECT_EQ(window.position.x, 55);
}

TEST_F(FrameTest, ReleaseOverTheDisplayStillEndsTheDrag) {
    frame.OnLButtonDown({100, 300}, {100, 300});
    ASSERT_TRUE(window.grabbed);
    // The release point lies on the display; ending the drag must not depend on where the button
    // comes up, or the pointer would stay grabbed.
    frame.OnLButtonUp({300, 250}, {300, 250});
    EXPECT_EQ(frame.m_bDragging, 0u);
    EXPECT_FALSE(window.grabbed);
    // The next click elsewhere does not move the window.
    window.log.clear();
    frame.OnLButtonDown({300, 250}, {300, 250});
    frame.OnLButtonUp({300, 250}, {300, 250});
    EXPECT_TRUE(window.log.empty());
}

// Here the press is a touch for the firmware, so the window neither grabs the pointer nor starts
// to move.
TEST_F(FrameTest, PressOnTheDisplayDoesNotDrag) {
    frame.OnLButtonDown({300, 250}, {300, 250});
    EXPECT_EQ(frame.m_bDragging, 0u);
    EXPECT_FALSE(window.grabbed);
}

TEST_F(FrameTest, RightClickClosesThePanel) {
    frame.OnRButtonUp();
    EXPECT_TRUE(window.closed);
}

TEST_F(FrameTest, BeepRequests) {
    EXPECT_EQ(frame.OnPanelRequest(1), 0);
    // Request 2 is answered 0 as well but makes no sound, so one beep is logged and counted.
    EXPECT_EQ(frame.OnPanelRequest(2), 0);
    EXPECT_EQ(window.log, (std::vector<std::string>{"beep"}));
    EXPECT_EQ(frame.beeps(), 1u);
}

TEST_F(FrameTest, EverySizeMessageBuildsTheSameRegion) {
    frame.OnSize(0, 0);
    // A copy, because the next size message overwrites the recorded region.
    const std::vector<panel_point> first = window.region;
    ASSERT_EQ(first.size(), panel_outline_points);
    EXPECT_EQ(first[0].x, 436);
    frame.OnSize(4, 30);  // a frame with borders and a caption
    // The offsets are added to the fixed outline: 436 + 4 = 440 across, and 30 down turns 4 into
    // 34.
    EXPECT_EQ(window.region[0].x, 440);
    EXPECT_EQ(window.region[0].y, 34);
    // Back to no offset must give the first outline again; a frame that kept adding to its last
    // region would stay at 440.
    frame.OnSize(0, 0);
    ASSERT_EQ(window.region.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(window.region[i].x, first[i].x);
        EXPECT_EQ(window.region[i].y, first[i].y);
    }
}

}  // namespace
