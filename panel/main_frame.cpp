/*
 * Answers the link's requests and the window's pointer events, and draws the result through the
 * attached frame_window. An image payload is checked, converted through the current colour table
 * into m_pixels, then handed to the window and drawn; a palette changes only the table, so it
 * shows from the next image on. OnImageProgress may convert the leading rows early, and OnCopyData
 * takes them over if source, size and colours still match. Pointer events become touch words first
 * and drag steps second. attach must come before OnCreate, and set_image_source before the
 * OnCopyData it describes.
 */
#include "panel/main_frame.h"

#include <algorithm>
#include <cstring>

#include "panel/panel_art.h"
#include "platform/mailbox.h"
#include "platform/transport.h"

CMainFrame::CMainFrame() { load_builtin_colors(&m_bitmapInfo.colors); }

CMainFrame::~CMainFrame() = default;

void CMainFrame::attach(frame_window* window, platform::touch_mailbox* mailbox) {
    // CPanelApp::Run attaches the same window again after each dispatch, so the cached table is
    // dropped only when the window really changes.
    if (window != m_window) m_table_pixels_valid = false;  // its pixel format may differ
    m_window = window;
    m_mailbox = mailbox;
}

int CMainFrame::OnCreate() {
    if (!m_window) return -1;
    const pixel_format format = m_window->format();
    // This buffer ends with the call, so set_picture must not hold on to the pointer.
    std::vector<uint32_t> pixels(static_cast<size_t>(panel_picture_width) * panel_picture_height);
    const unsigned char* p = panel_picture_rgb;
    for (uint32_t& px : pixels) {
        px = rgb_to_pixel(format, p[0], p[1], p[2]);
        p += 3;
    }
    m_bmpPanel = m_window->set_picture(pixels.data(), panel_picture_width, panel_picture_height);
    return m_bmpPanel ? 0 : -1;
}

// Until an image has been accepted only the frame is drawn. Afterwards the picture goes first, so
// that the image ends up on top of it.
void CMainFrame::OnPaint() {
    if (!m_window) return;
    m_window->draw_frame(display_frame_rect, display_frame_pen, display_frame_corner);
    if (m_hLcdBitmap) {
        m_window->draw_picture();
        m_window->draw_image(display_left, display_top);
    }
}

// The table is compared by content because palettes are written into m_bitmapInfo.colors without
// setting any flag. Callers must have checked m_window first.
const uint32_t* CMainFrame::table_pixels() {
    if (!m_table_pixels_valid ||
        std::memcmp(&m_table_pixels_colors, &m_bitmapInfo.colors, sizeof m_table_pixels_colors) != 0) {
        m_table_pixels_colors = m_bitmapInfo.colors;
        color_table_pixels(m_table_pixels_colors, m_window->format(), m_table_pixels);
        m_table_pixels_valid = true;
    }
    return m_table_pixels;
}

void CMainFrame::OnImageProgress(uint64_t source, const uint8_t* data, uint32_t size, size_t have) {
    image_size s = {};
    // The test of have stands before check_image, so a header that has not fully arrived is not
    // examined. Giving up clears the source, which makes OnCopyData convert every row.
    if (!m_window || source == 0 || have < image_header_bytes || check_image(data, size, &s) != image_check::ok) {
        m_early.source = 0;
        return;
    }
    const bool same = m_early.source == source && m_early.size.width == s.width && m_early.size.height == s.height &&
                      std::memcmp(&m_early.colors, &m_bitmapInfo.colors, sizeof m_early.colors) == 0;
    if (!same) {
        m_early.source = source;
        m_early.size = s;
        m_early.rows = 0;
        m_early.colors = m_bitmapInfo.colors;
        m_pixels.resize(static_cast<size_t>(s.width) * s.height);
    }
    // Rows are padded to a multiple of four bytes: a width of 130 gives (130 + 3) & ~3 = 132.
    const size_t stride = (static_cast<size_t>(s.width) + 3u) & ~static_cast<size_t>(3u);
    // Only whole rows count. With a stride of 132, 1000 bytes after the header make 7 rows (924
    // bytes), and the other 76 wait for the next call. The cap at the height keeps surplus payload
    // bytes from counting as rows.
    const auto complete = static_cast<uint32_t>(std::min<size_t>((have - image_header_bytes) / stride, s.height));
    if (complete <= m_early.rows) return;
    convert_image_rows(data, s, table_pixels(), m_pixels.data(), m_early.rows, complete);
    m_early.rows = complete;
}

int32_t CMainFrame::OnCopyData(uint32_t code, const uint8_t* data, uint32_t size) {
    // Rows converted ahead count only for the image they were made for.
    const early_rows early = m_early;
    // Cleared before any return, so that a palette, a refused image or an unknown code also ends
    // the claim on rows converted ahead.
    m_early.source = 0;
    const uint64_t source = m_image_source;
    m_image_source = 0;
    if (!data || size == 0) return 0;
    if (code == copydata_palette_code) return apply_palette(&m_bitmapInfo.colors, data, size);
    if (code != copydata_image_code) return 1;

    image_size s = {};
    switch (check_image(data, size, &s)) {
        case image_check::refused:
            return 0;
        case image_check::empty:
            return 1;  // nothing to show: the display keeps its image
        case image_check::ok:
            break;
    }
    m_bitmapInfo.width = s.width;
    m_bitmapInfo.height = s.height;
    m_bitmapInfo.size_image = static_cast<uint32_t>(s.width) * s.height;
    // In a bitmap header, 0 here means the full table for the bit depth, 256 colours at 8 bits.
    m_bitmapInfo.clr_used = 0;
    m_wImageWidth = s.width;
    m_wImageHeight = s.height;
    if (!m_window) return 1;

    // For an unchanged size this leaves the contents alone, which keeps the rows converted ahead.
    m_pixels.resize(static_cast<size_t>(s.width) * s.height);
    // With 200 of 240 rows done ahead, only rows 200 to 239 are converted below; if anything
    // differs, conversion starts at row 0.
    const bool ahead = early.source != 0 && early.source == source && early.size.width == s.width &&
                       early.size.height == s.height &&
                       std::memcmp(&early.colors, &m_bitmapInfo.colors, sizeof early.colors) == 0;
    convert_image_rows(data, s, table_pixels(), m_pixels.data(), ahead ? early.rows : 0, s.height);
    // An image the window could not take was not shown: the link hears so.
    if (!m_window->set_image(m_pixels.data(), s.width, s.height)) return 0;
    m_hLcdBitmap = true;
    if (m_keep_rows) {
        m_rows.assign(data + image_header_bytes, data + image_bytes_needed(s.width, s.height));
    } else {
        m_rows.clear();
    }
    // A later palette changes the current table but not the image on show, so the dump needs its
    // own copy.
    m_image_colors = m_bitmapInfo.colors;
    if (m_bFirstImage == 1) {
        m_bFirstImage = 0;
        m_window->draw_picture();
    }
    m_window->draw_image(display_left, display_top);
    return 1;
}

void CMainFrame::touch(panel_point client, touch_kind kind) {
    // Holds just the newest word: without a mailbox, a release that comes before the next poll
    // replaces the press.
    m_dwInput = touch_word(client.x, client.y, kind, &m_ptTouch);
    if (!m_mailbox) return;
    if (kind == touch_kind::move) {
        platform::mailbox_set_move(m_mailbox, m_dwInput);
    } else {
        platform::mailbox_push(m_mailbox, m_dwInput);
    }
}

drag_state CMainFrame::drag() const {
    return {m_bDragging != 0, {m_rcWindow.left, m_rcWindow.top}, m_ptDragLast};
}

void CMainFrame::apply_drag(const drag_step& step) {
    if (step.action == drag_action::none) return;
    // The size is carried over: {10, 20, 410, 320} moved to origin (15, 18) becomes {15, 18, 415,
    // 318}.
    const int32_t w = m_rcWindow.right - m_rcWindow.left, h = m_rcWindow.bottom - m_rcWindow.top;
    m_rcWindow = {step.window_origin.x, step.window_origin.y, step.window_origin.x + w, step.window_origin.y + h};
    if (!m_window) return;
    switch (step.action) {
        case drag_action::begin:
            m_window->grab_pointer();
            break;
        case drag_action::move:
            m_window->move_to(step.window_origin);
            break;
        case drag_action::end:
            m_window->release_pointer();
            m_window->move_to(step.window_origin);
            break;
        case drag_action::none:
            break;
    }
}

void CMainFrame::OnLButtonDown(panel_point client, panel_point screen) {
    // Reported before the drag test, so a press during a drag still reaches the firmware.
    touch(client, touch_kind::press);
    if (m_bDragging) return;
    // Where the window is follows from the press itself: no round trip to
    // the window system while its events wait.
    const panel_point origin = {screen.x - client.x, screen.y - client.y};
    drag_state s = drag();
    const drag_step step = drag_press(&s, client, screen, origin);
    if (step.action == drag_action::none) return;
    m_bDragging = 1;
    // Must precede apply_drag, which takes the size from this rectangle; the initial zeros would
    // give an empty one. A press at client (30, 40), screen (130, 90) puts the origin at (100,
    // 50).
    m_rcWindow = {origin.x, origin.y, origin.x + panel_picture_width, origin.y + panel_picture_height};
    m_ptDragLast = s.last_point;
    apply_drag(step);
}

void CMainFrame::OnMouseMove(panel_point client, panel_point screen, bool left_held) {
    if (!left_held) return;
    touch(client, touch_kind::move);
    drag_state s = drag();
    const drag_step step = drag_move(&s, client, screen);
    // Stored even when the step moves nothing, since the next drag() starts from it.
    m_ptDragLast = s.last_point;
    apply_drag(step);
}

void CMainFrame::OnLButtonUp(panel_point client, panel_point screen) {
    touch(client, touch_kind::release);
    drag_state s = drag();
    const drag_step step = drag_release(&s, screen);
    m_bDragging = s.dragging ? 1 : 0;
    m_ptDragLast = s.last_point;
    apply_drag(step);
}

void CMainFrame::OnRButtonUp() {
    if (m_window) m_window->post_close();
}

void CMainFrame::OnSize(int32_t dx, int32_t dy) {
    // Starts from the constant outline each time, so offsets do not add up: two calls with (4, 4)
    // still shift by 4.
    m_rgnPanel.assign(panel_outline, panel_outline + panel_outline_points);
    for (panel_point& p : m_rgnPanel) {
        p.x += dx;
        p.y += dy;
    }
    if (m_window) m_window->set_region(m_rgnPanel.data(), m_rgnPanel.size());
}

int32_t CMainFrame::OnPanelRequest(uint32_t wparam) {
    if (wparam == 0) {
        uint32_t word;
        if (m_mailbox) {
            word = platform::mailbox_take(m_mailbox);
        } else {
            word = m_dwInput;
        }
        // A word is answered once; without a mailbox, a second poll gets 0 until the next touch.
        m_dwInput = 0;
        return static_cast<int32_t>(word);
    }
    if (wparam == 1) {
        // Counted even when no window is there to sound it.
        ++m_beeps;
        if (m_window) m_window->beep();
    }
    return 0;
}

namespace {

// Low byte first, as bitmap files require: 0x4D42 is stored as 42 4D.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}

}  // namespace

// Needs keep_image_rows on when the image was drawn; otherwise the headers and table come without
// rows.
std::vector<uint8_t> CMainFrame::image_as_bmp() const {
    std::vector<uint8_t> out;
    if (!m_hLcdBitmap) return out;
    constexpr uint32_t offset = 14 + 40 + palette_entries_bytes;
    const bitmap_info& h = m_bitmapInfo;
    put16(out, 0x4D42);  // "BM"
    put32(out, offset + static_cast<uint32_t>(m_rows.size()));
    put32(out, 0);
    put32(out, offset);
    put32(out, h.size);
    put32(out, static_cast<uint32_t>(m_wImageWidth));
    put32(out, static_cast<uint32_t>(m_wImageHeight));  // positive: bottom row first
    put16(out, h.planes);
    put16(out, h.bit_count);
    put32(out, h.compression);
    // The kept rows include their padding, so their length is used here, not size_image, which is
    // plain width times height.
    put32(out, static_cast<uint32_t>(m_rows.size()));
    put32(out, static_cast<uint32_t>(h.x_pels_per_meter));
    put32(out, static_cast<uint32_t>(h.y_pels_per_meter));
    put32(out, 256);
    put32(out, 0);
    const uint8_t* colors = &m_image_colors.entries[0][0];
    out.insert(out.end(), colors, colors + palette_entries_bytes);
    out.insert(out.end(), m_rows.begin(), m_rows.end());
    return out;
}

int32_t answer_panel_request(CMainFrame* frame, const platform::panel_request& request, bool owner) {
    if (request.message == platform::msg_panel_request) {
        // Returns before OnPanelRequest so that the waiting word stays for the owner. Beeps pass
        // from any connection.
        if (request.param == platform::panel_request_poll && !owner) return 0;
        return frame->OnPanelRequest(request.param);
    }
    if (request.message == platform::msg_copydata) {
        // What is drawn, and with which colours, is the owner's alone, as
        // the touches are: another client cannot paint over the firmware.
        if (!owner) return 0;
        frame->set_image_source(request.source);
        return frame->OnCopyData(request.param, request.payload, request.size);
    }
    return 0;
}
