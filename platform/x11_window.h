#pragma once
// A thin layer over Xlib and the shape extension: one undecorated, fixed
// size top-level window with a picture, a display image, a polygon shape,
// the bell, a pointer grab and a small About box. It decides nothing: the
// panel's logic tells it what to draw and where to go.
//
// Pixels handed in are 32-bit values already in the visual's format (see
// x11_pixel_masks); the window needs a TrueColor visual of depth 24 or 32.
#include <cstddef>
#include <cstdint>

namespace platform {

struct x11_window;  // one open display connection and its windows

struct x11_point {
    int32_t x;
    int32_t y;
};

struct x11_masks {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
};

struct x11_window_spec {
    const char* title;        // WM_NAME, _NET_WM_NAME and the icon name
    const char* wm_class;     // both halves of WM_CLASS
    int32_t x, y;             // screen position
    int32_t width, height;    // fixed size
    uint8_t background[3];    // red, green, blue
    const uint32_t* icon_large;  // 0xAARRGGBB, top row first (may be null)
    int32_t icon_large_size;
    const uint32_t* icon_small;
    int32_t icon_small_size;
};

enum class x11_event_kind {
    none,
    expose,          // the last of a run of exposures of the main window
    resized,         // the main window's size changed (width, height)
    button_press,    // on the main window
    button_release,
    motion,          // pointer motion on the main window (consecutive ones merged)
    key_about,       // F1
    close,           // the close command (window manager or Alt+F4)
};

struct x11_event {
    x11_event_kind kind = x11_event_kind::none;
    int32_t button = 0;          // 1 left, 3 right
    int32_t x = 0, y = 0;        // window coordinates
    int32_t x_root = 0, y_root = 0;
    bool left_held = false;      // the left button was down when it happened
    int32_t width = 0, height = 0;
};

// Opens the display ($DISPLAY) and creates the window (not yet mapped).
// nullptr with a message in error when there is no usable display.
x11_window* x11_open(const x11_window_spec& spec, char* error, size_t error_capacity);
void x11_close(x11_window* w);

// The connection's descriptor, for poll().
int x11_connection_fd(x11_window* w);
// The next event that matters to the caller, or false when none is queued.
// Flushes, then reads what the server has sent, without blocking; About-box
// events are handled inside. Before blocking on the descriptor, call it
// until it answers false and make no other call in between: any request
// may read events off the socket into the queue.
bool x11_next_event(x11_window* w, x11_event* out);
void x11_flush(x11_window* w);

x11_masks x11_pixel_masks(x11_window* w);
bool x11_shape_available(x11_window* w);

void x11_map(x11_window* w);
// Shapes the window to a polygon (winding rule); rectangular without the
// shape extension.
void x11_set_shape(x11_window* w, const x11_point* points, size_t count);

// The panel picture, kept on the server.
bool x11_set_picture(x11_window* w, const uint32_t* pixels, int32_t width, int32_t height);
// The display image, kept on the server; replaces the previous one.
bool x11_set_image(x11_window* w, const uint32_t* pixels, int32_t width, int32_t height);
void x11_draw_picture(x11_window* w);
void x11_draw_image(x11_window* w, int32_t x, int32_t y);
// A black frame of pen width round [left, right) x [top, bottom) with
// rounded corners of the given size.
void x11_draw_frame(x11_window* w, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    int32_t pen, int32_t corner);

void x11_bell(x11_window* w);
bool x11_grab_pointer(x11_window* w);
void x11_ungrab_pointer(x11_window* w);
// The window's position on the screen, and moving it there.
x11_point x11_window_origin(x11_window* w);
void x11_move(x11_window* w, x11_point origin);

// The About box: a small window over the panel with the icon, the given
// lines and an OK button. OK, Enter, Escape or its close command shut it.
void x11_about_open(x11_window* w, const char* title, const char* const* lines, size_t line_count);
bool x11_about_is_open(x11_window* w);

// Lines of text, black on white, filling the rectangle of the main window
// from its top left; lines beyond its bottom are left out. Not kept: the
// caller draws them again after an expose.
void x11_draw_text_box(x11_window* w, int32_t left, int32_t top, int32_t width, int32_t height,
                       const char* const* lines, size_t line_count);

}  // namespace platform
