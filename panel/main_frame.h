#pragma once
// CMainFrame: the panel's one window, its state and its message handlers.
// It draws and moves through a frame_window, which the application backs
// with the X11 layer and tests back with a recorder, so every handler runs
// without a display.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "panel/panel_logic.h"
#include "platform/panel_service.h"

namespace platform {
struct touch_mailbox;
struct panel_request;
}

// What the frame needs of its window.
class frame_window {
public:
    virtual ~frame_window() = default;
    virtual pixel_format format() = 0;
    virtual bool set_picture(const uint32_t* pixels, int32_t width, int32_t height) = 0;
    // The display image; replaces the previous one.
    virtual bool set_image(const uint32_t* pixels, int32_t width, int32_t height) = 0;
    virtual void draw_picture() = 0;                    // the picture at (0, 0)
    virtual void draw_image(int32_t x, int32_t y) = 0;  // the display image
    virtual void draw_frame(const panel_rect& rect, int32_t pen, int32_t corner) = 0;
    virtual void set_region(const panel_point* points, size_t count) = 0;
    virtual void beep() = 0;
    virtual bool grab_pointer() = 0;
    virtual void release_pointer() = 0;
    virtual void move_to(panel_point origin) = 0;
    virtual void post_close() = 0;
};

// The device-independent bitmap header of the display image and the
// current colour table.
struct bitmap_info {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bit_count = 8;
    uint32_t compression = 0;
    uint32_t size_image = 0;
    int32_t x_pels_per_meter = 3780;
    int32_t y_pels_per_meter = 3780;
    uint32_t clr_used = 256;
    uint32_t clr_important = 4;
    color_table colors = {};
};

inline constexpr uint32_t wm_panel_request = 0x0400 + 500;  // WM_USER + 500
inline constexpr uint32_t copydata_palette_code = 1;
inline constexpr uint32_t copydata_image_code = 256;

class CMainFrame {
public:
    CMainFrame();
    ~CMainFrame();
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // The window to draw into, and the mailbox that touch words go to
    // (either may be null: then nothing is drawn, or polls read m_dwInput).
    void attach(frame_window* window, platform::touch_mailbox* mailbox);

    int OnCreate();
    void OnPaint();
    int32_t OnCopyData(uint32_t code, const uint8_t* data, uint32_t size);
    // The first `have` bytes of an image payload of `size` bytes from one
    // source have come: the rows among them are converted now, while the
    // rest travels, and OnCopyData for the same image from the same source
    // converts only what is left (all of it when the colour table changed
    // meanwhile or another image came between).
    void OnImageProgress(uint64_t source, const uint8_t* data, uint32_t size, size_t have);
    // Where the next OnCopyData comes from (0: unknown, nothing was converted ahead).
    void set_image_source(uint64_t source) { m_image_source = source; }
    void OnLButtonDown(panel_point client, panel_point screen);
    void OnLButtonUp(panel_point client, panel_point screen);
    void OnMouseMove(panel_point client, panel_point screen, bool left_held);
    void OnRButtonUp();
    void OnSize(int32_t dx, int32_t dy);
    int32_t OnPanelRequest(uint32_t wparam);

    uint32_t m_bFirstImage = 1;
    uint32_t m_dwInput = 0;
    rgb_color m_hbrBackground = {panel_background_rgb[0], panel_background_rgb[1], panel_background_rgb[2]};
    uint16_t m_wImageWidth = 0;
    uint16_t m_wImageHeight = 0;
    bitmap_info m_bitmapInfo;
    panel_point m_ptTouch = {0, 0};
    bool m_hLcdBitmap = false;  // a display image has been built
    bool m_bmpPanel = false;    // the panel picture is loaded
    std::vector<panel_point> m_rgnPanel;
    uint32_t m_bDragging = 0;
    panel_rect m_rcWindow = {0, 0, 0, 0};
    panel_point m_ptDragLast = {0, 0};

    uint32_t beeps() const { return m_beeps; }

    // Whether each image's rows are kept for image_as_bmp (on unless
    // turned off): a copy per image that only tests and the image dump need.
    void keep_image_rows(bool keep) { m_keep_rows = keep; }

    // The last image as a bitmap file: the bitmap header, the colour table
    // it was drawn with and its rows, bottom row first (empty before the
    // first image). People and tests read it with any image viewer.
    std::vector<uint8_t> image_as_bmp() const;

private:
    void touch(panel_point client, touch_kind kind);
    void apply_drag(const drag_step& step);
    drag_state drag() const;

    frame_window* m_window = nullptr;
    platform::touch_mailbox* m_mailbox = nullptr;
    std::vector<uint32_t> m_pixels;  // scratch for converted images
    // An image converted in part ahead of its request.
    struct early_rows {
        uint64_t source = 0;  // 0: none
        image_size size = {0, 0};
        uint32_t rows = 0;    // payload rows converted
        color_table colors = {};
    } m_early;
    // The colour table in the window's pixel format, made again only when
    // the table changes.
    const uint32_t* table_pixels();
    uint32_t m_table_pixels[color_table_entries] = {};
    color_table m_table_pixels_colors = {};
    bool m_table_pixels_valid = false;
    std::vector<uint8_t> m_rows;     // the last image's rows, as sent
    color_table m_image_colors = {};  // the table it was drawn with
    uint32_t m_beeps = 0;
    bool m_keep_rows = true;
    uint64_t m_image_source = 0;
};

// The panel's answer to one request of the link, after the frame has
// handled it: polls and beeps through OnPanelRequest, copy data through
// OnCopyData. owner: the request's connection owns the touch mailbox; a
// poll from any other takes nothing and answers 0, and its images and
// palettes are refused (0) and change nothing.
int32_t answer_panel_request(CMainFrame* frame, const platform::panel_request& request, bool owner);

// The panel service's handler for a frame alone: each request answered by
// answer_panel_request, images converted as they arrive. Facemon adds its
// window to this; tests and benchmarks serve a bare frame with it.
class main_frame_handler : public platform::panel_handler {
public:
    explicit main_frame_handler(CMainFrame* frame) : m_frame(frame) {}
    int32_t on_request(const platform::panel_request& request, bool owner) override {
        return answer_panel_request(m_frame, request, owner);
    }
    void on_image_progress(uint64_t source, const uint8_t* payload, uint32_t size, size_t have) override {
        m_frame->OnImageProgress(source, payload, size, have);
    }

private:
    CMainFrame* m_frame;
};
