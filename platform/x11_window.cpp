/*
 * Drives one X11 top-level window and its small About box through Xlib, with the connection, the
 * server-side images and the drawing state held in one struct. x11_open picks a visual, takes the
 * pixel masks from it and creates the window; the masks must be known before a colour can become a
 * pixel. Pictures are uploaded to pixmaps and copied to the window on request, while frames, text
 * and the About box are drawn directly. x11_next_event empties the queue, lets about_event take
 * what belongs to the box and passes the rest on in reduced form. One graphics context serves all
 * the drawing, so a changed line width or clip is put back after use. Failed requests surface
 * late, in report_error, and upload alone waits for them.
 */
#include "platform/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

struct x11_window {
    Display* display = nullptr;
    int screen = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    // True when choose_visual created the colormap, which x11_close must then free; the screen's
    // default colormap is not ours to free.
    bool own_colormap = false;
    Window window = 0;
    GC gc = nullptr;
    bool shape = false;
    int32_t width = 0, height = 0;
    unsigned long background = 0;
    Atom wm_protocols = 0, wm_delete = 0;
    // Zero until the first successful upload. The sizes beside each pixmap change only after
    // upload succeeds, so they describe the pixmap actually held.
    Pixmap picture = 0;
    int32_t picture_w = 0, picture_h = 0;
    Pixmap image = 0;
    int32_t image_w = 0, image_h = 0;
    // The size last reported to the caller. Starting at 0 x 0 makes the first ConfigureNotify
    // count as a resize.
    int32_t last_w = 0, last_h = 0;
    bool grabbed = false;
    // Copied from the visual in x11_open; to_pixel needs them for each colour it builds.
    x11_masks masks = {};
    std::vector<uint32_t> icon_large;  // already in the visual's format
    int32_t icon_large_size = 0;
    // The About box.
    Window about = 0;
    // Holds the pointers, not the text: the strings must stay valid while the box is open, since
    // about_draw reads them at each redraw.
    std::vector<const char*> about_lines;
    XFontStruct* font = nullptr;
};

namespace {

// The first request to fail from a given one on, for a caller that must
// know whether its own requests went through (Xlib reports failures later,
// through the handler).
struct failure_watch {
    // Null means nobody is watching, because no failing display compares equal to it.
    Display* display = nullptr;
    unsigned long from_serial = 0;
    bool failed = false;
    unsigned char request_code = 0;
} watch;

// Xlib's default handler ends the process; this one logs and returns, and Xlib ignores the
// returned value. It runs inside Xlib, so it must not send requests of its own.
int report_error(Display* display, XErrorEvent* e) {
    // Only the first failure is kept. A refused XCreatePixmap makes the following XPutImage fail
    // too, and upload must see the code of the former to know that no pixmap exists.
    if (display == watch.display && e->serial >= watch.from_serial && !watch.failed) {
        watch.failed = true;
        watch.request_code = e->request_code;
    }
    // A failed request is not worth the panel: note it and go on.
    char text[128] = {};
    XGetErrorText(display, e->error_code, text, sizeof text);
    std::fprintf(stderr, "Facemon: X request %d failed: %s\n", e->request_code, text);
    return 0;
}

// Builds a pixel from 8-bit channels by scaling each to its mask's width and shifting it into
// place. With a red mask of 0xff0000 the shift is 16 and the width 8, so 255 becomes 0xff0000; a
// 10-bit mask would take 255 as 1020.
unsigned long to_pixel(const x11_masks& m, uint8_t r, uint8_t g, uint8_t b) {
    auto place = [](uint32_t mask, uint32_t v) -> uint32_t {
        // An empty mask has no lowest set bit, so the search for it below would not end.
        if (!mask) return 0;
        int shift = 0, bits = 0;
        while (!((mask >> shift) & 1u)) ++shift;
        while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u)) ++bits;
        v = bits >= 8 ? v << (bits - 8) : v >> (8 - bits);
        return (v << shift) & mask;
    };
    return place(m.red, r) | place(m.green, g) | place(m.blue, b);
}

// Fills in visual, depth and colormap together. The default visual is preferred because it comes
// with a ready colormap; otherwise depth 24 is tried before 32. False leaves all three unset.
bool choose_visual(x11_window* w) {
    Visual* def = DefaultVisual(w->display, w->screen);
    const int def_depth = DefaultDepth(w->display, w->screen);
    if (def->c_class == TrueColor && (def_depth == 24 || def_depth == 32)) {
        w->visual = def;
        w->depth = def_depth;
        w->colormap = DefaultColormap(w->display, w->screen);
        return true;
    }
    XVisualInfo info;
    for (int depth : {24, 32}) {
        if (XMatchVisualInfo(w->display, w->screen, depth, TrueColor, &info)) {
            w->visual = info.visual;
            w->depth = depth;
            // A window whose visual differs from its parent's needs a colormap made for that
            // visual, or the server refuses to create it.
            w->colormap = XCreateColormap(w->display, RootWindow(w->display, w->screen), info.visual, AllocNone);
            w->own_colormap = true;
            return true;
        }
    }
    return false;
}

// Wraps the caller's pixels in an XImage without copying them. The pixels must outlive the image,
// and whoever destroys it must first set data to null, because XDestroyImage frees data as well.
XImage* wrap_pixels(x11_window* w, const uint32_t* pixels, int32_t width, int32_t height) {
    XImage* img = XCreateImage(w->display, w->visual, static_cast<unsigned>(w->depth), ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)),
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    if (!img) return nullptr;
    // Bits per pixel come from the server's format for this depth, and depth 24 may be packed into
    // 24 bits. Our rows are 32-bit words, so such a format cannot be used.
    if (img->bits_per_pixel != 32) {
        img->data = nullptr;
        XDestroyImage(img);
        return nullptr;
    }
    // Our pixels are host-order words; Xlib converts if the server differs.
    const uint32_t probe = 1;
    // The first byte of the word 1 is 1 on a little-endian host and 0 on a big-endian one.
    img->byte_order = *reinterpret_cast<const uint8_t*>(&probe) ? LSBFirst : MSBFirst;
    return img;
}

// Puts the pixels into *target, whose size is *target_w x *target_h: into
// the same pixmap when the size is unchanged (nothing new is allocated, so
// nothing can be refused), else into a new one that replaces it once the
// server has made it.
bool upload(x11_window* w, Pixmap* target, int32_t target_w, int32_t target_h, const uint32_t* pixels,
            int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return false;
    XImage* img = wrap_pixels(w, pixels, width, height);
    if (!img) return false;
    const bool same = *target != 0 && target_w == width && target_h == height;
    // Must come directly before XCreatePixmap: NextRequest gives the serial that call will get, so
    // earlier requests that fail late are not blamed on this upload.
    if (!same) watch = {w->display, NextRequest(w->display), false, 0};
    const Pixmap p = same ? *target
                          : XCreatePixmap(w->display, w->window, static_cast<unsigned>(width),
                                          static_cast<unsigned>(height), static_cast<unsigned>(w->depth));
    XPutImage(w->display, p, w->gc, img, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    img->data = nullptr;  // ours, not Xlib's
    XDestroyImage(img);
    if (same) return true;
    // The server may refuse the pixmap (out of memory, too large): wait for
    // its verdict, so the caller never says it took what it did not.
    XSync(w->display, False);
    const failure_watch seen = watch;
    // Ends the watch, so later failures are logged but not recorded.
    watch = {};
    if (seen.failed) {
        // If the creation failed, the id names nothing and freeing it would raise another error.
        // If a later request failed, the pixmap exists and would leak. Either way the old *target
        // stays in use.
        if (seen.request_code != X_CreatePixmap) XFreePixmap(w->display, p);
        return false;
    }
    // The old pixmap goes only now that its replacement is known to exist.
    if (*target) XFreePixmap(w->display, *target);
    *target = p;
    return true;
}

// Publishes the icons for the window manager and keeps a blended copy of the large one for
// about_draw. Needs the masks and the window to be set already.
void set_icon(x11_window* w, const x11_window_spec& spec) {
    std::vector<unsigned long> data;  // format-32 properties travel as longs
    auto add = [&](const uint32_t* px, int32_t size) {
        if (!px || size <= 0) return;
        // Each icon is stored as width, height and then its pixels, one after the other in the
        // same property; a 48 x 48 icon takes 2 + 2304 = 2306 entries.
        data.push_back(static_cast<unsigned long>(size));
        data.push_back(static_cast<unsigned long>(size));
        for (int32_t i = 0; i < size * size; ++i) data.push_back(px[i]);
    };
    add(spec.icon_large, spec.icon_large_size);
    add(spec.icon_small, spec.icon_small_size);
    if (data.empty()) return;
    XChangeProperty(w->display, w->window, XInternAtom(w->display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
    if (spec.icon_large) {
        // The About box shows the large icon on its own background.
        w->icon_large_size = spec.icon_large_size;
        // The same grey that about_draw and x11_about_open use as the box's face; change them
        // together, or the icon shows a square of another colour.
        const uint8_t bg[3] = {212, 208, 200};
        for (int32_t i = 0; i < spec.icon_large_size * spec.icon_large_size; ++i) {
            const uint32_t p = spec.icon_large[i];
            const uint32_t a = p >> 24;
            auto ch = [&](int shift, uint8_t b) {
                // Mixes by alpha: 0 gives the background, 255 the icon. White at alpha 128 over
                // 212 gives (255 * 128 + 212 * 127) / 255 = 233.
                return static_cast<uint8_t>((((p >> shift) & 255u) * a + b * (255u - a)) / 255u);
            };
            w->icon_large.push_back(static_cast<uint32_t>(to_pixel(w->masks, ch(16, bg[0]), ch(8, bg[1]), ch(0, bg[2]))));
        }
    }
}

// Sets the title twice: the older properties for window managers that know nothing else, and the
// _NET_WM ones, which carry it as UTF-8. The title must not be null, as its length is taken.
void set_names(x11_window* w, const x11_window_spec& spec) {
    XStoreName(w->display, w->window, spec.title);
    XSetIconName(w->display, w->window, spec.title);
    const Atom utf8 = XInternAtom(w->display, "UTF8_STRING", False);
    const auto* title = reinterpret_cast<const unsigned char*>(spec.title);
    const int len = static_cast<int>(std::strlen(spec.title));
    XChangeProperty(w->display, w->window, XInternAtom(w->display, "_NET_WM_NAME", False), utf8, 8,
                    PropModeReplace, title, len);
    XChangeProperty(w->display, w->window, XInternAtom(w->display, "_NET_WM_ICON_NAME", False), utf8, 8,
                    PropModeReplace, title, len);
    XClassHint cls;
    cls.res_name = const_cast<char*>(spec.wm_class);
    cls.res_class = const_cast<char*>(spec.wm_class);
    XSetClassHint(w->display, w->window, &cls);
}

void set_hints(x11_window* w, const x11_window_spec& spec) {
    XSizeHints* size = XAllocSizeHints();
    size->flags = USPosition | PPosition | PMinSize | PMaxSize | PSize;
    size->x = spec.x, size->y = spec.y;
    // Equal minimum and maximum sizes ask the window manager not to let the user resize the
    // window.
    size->width = size->min_width = size->max_width = spec.width;
    size->height = size->min_height = size->max_height = spec.height;
    XSetWMNormalHints(w->display, w->window, size);
    XFree(size);
    XWMHints* hints = XAllocWMHints();
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XSetWMHints(w->display, w->window, hints);
    XFree(hints);
    // No decorations: the shape is the whole of what the user sees.
    struct {
        // Format-32 properties are passed to Xlib as longs whatever their size, so the fields are
        // long-sized and the count below is five elements, not bytes. Flag 2 says that the
        // decorations field is the one filled in.
        unsigned long flags, functions, decorations;
        long input_mode;
        unsigned long status;
    } motif = {2, 0, 0, 0, 0};
    const Atom motif_atom = XInternAtom(w->display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(w->display, w->window, motif_atom, motif_atom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&motif), 5);
    w->wm_protocols = XInternAtom(w->display, "WM_PROTOCOLS", False);
    // Both event handlers compare against this atom and x11_about_open registers it again, so it
    // must be interned before either is used.
    w->wm_delete = XInternAtom(w->display, "WM_DELETE_WINDOW", False);
    // Asks for a message when the user closes the window; without it the window manager may simply
    // cut the connection.
    XSetWMProtocols(w->display, w->window, &w->wm_delete, 1);
}

// ---- About box ----

constexpr int about_w = 300, about_h = 112;
constexpr int ok_x = 214, ok_y = 72, ok_w = 70, ok_h = 26;

// Does nothing when no box is open, so callers need not check. Clearing the id also ends the modal
// state in x11_next_event, and events still queued for the old window then match neither window
// and are dropped.
void about_close(x11_window* w) {
    if (!w->about) return;
    XDestroyWindow(w->display, w->about);
    w->about = 0;
}

// Repaints the whole box from stored state. The context was created for the main window but fits
// here too, because both windows share screen and depth.
void about_draw(x11_window* w) {
    Display* d = w->display;
    const unsigned long black = to_pixel(w->masks, 0, 0, 0);
    const unsigned long white = to_pixel(w->masks, 255, 255, 255);
    const unsigned long grey = to_pixel(w->masks, 128, 128, 128);
    const unsigned long face = to_pixel(w->masks, 212, 208, 200);
    XSetLineAttributes(d, w->gc, 1, LineSolid, CapButt, JoinMiter);
    XSetForeground(d, w->gc, face);
    XFillRectangle(d, w->about, w->gc, 0, 0, about_w, about_h);
    if (!w->icon_large.empty()) {
        XImage* img = wrap_pixels(w, w->icon_large.data(), w->icon_large_size, w->icon_large_size);
        if (img) {
            XPutImage(d, w->about, w->gc, img, 0, 0, 20, 20, static_cast<unsigned>(w->icon_large_size),
                      static_cast<unsigned>(w->icon_large_size));
            img->data = nullptr;
            XDestroyImage(img);
        }
    }
    XSetForeground(d, w->gc, black);
    if (w->font) XSetFont(d, w->gc, w->font->fid);
    // y is the text baseline, not the top of a line: three lines would sit at 34, 54 and 74.
    int y = 34;
    for (const char* line : w->about_lines) {
        XDrawString(d, w->about, w->gc, 72, y, line, static_cast<int>(std::strlen(line)));
        y += 20;
    }
    // The OK button, raised.
    XSetForeground(d, w->gc, white);
    XDrawLine(d, w->about, w->gc, ok_x, ok_y, ok_x + ok_w - 1, ok_y);
    XDrawLine(d, w->about, w->gc, ok_x, ok_y, ok_x, ok_y + ok_h - 1);
    XSetForeground(d, w->gc, grey);
    // The grey edge lies one pixel inside the black one drawn next, which gives the button its
    // depth.
    XDrawLine(d, w->about, w->gc, ok_x + 1, ok_y + ok_h - 2, ok_x + ok_w - 2, ok_y + ok_h - 2);
    XDrawLine(d, w->about, w->gc, ok_x + ok_w - 2, ok_y + 1, ok_x + ok_w - 2, ok_y + ok_h - 2);
    XSetForeground(d, w->gc, black);
    XDrawLine(d, w->about, w->gc, ok_x, ok_y + ok_h - 1, ok_x + ok_w - 1, ok_y + ok_h - 1);
    XDrawLine(d, w->about, w->gc, ok_x + ok_w - 1, ok_y, ok_x + ok_w - 1, ok_y + ok_h - 1);
    const char ok[] = "OK";
    // Without a font the width is taken as 12, so the text starts at 214 + (70 - 12) / 2 = 243.
    const int tw = w->font ? XTextWidth(w->font, ok, 2) : 12;
    XDrawString(d, w->about, w->gc, ok_x + (ok_w - tw) / 2, ok_y + 18, ok, 2);
}

// Handles an event of the About box. True when it was one.
bool about_event(x11_window* w, const XEvent& ev) {
    if (!w->about || ev.xany.window != w->about) return false;
    switch (ev.type) {
        case Expose:
            // The count is how many exposures are still to follow; waiting for 0 paints once per
            // run.
            if (ev.xexpose.count == 0) about_draw(w);
            break;
        case ButtonRelease:
            // The release decides, and it must fall inside the button: x from 214 to 283, y from
            // 72 to 97.
            if (ev.xbutton.button == Button1 && ev.xbutton.x >= ok_x && ev.xbutton.x < ok_x + ok_w &&
                ev.xbutton.y >= ok_y && ev.xbutton.y < ok_y + ok_h)
                about_close(w);
            break;
        case KeyPress: {
            // Index 0 is the key without modifiers, so Shift or Caps Lock makes no difference.
            const KeySym k = XLookupKeysym(const_cast<XKeyEvent*>(&ev.xkey), 0);
            if (k == XK_Return || k == XK_KP_Enter || k == XK_Escape || k == XK_space) about_close(w);
            break;
        }
        case ClientMessage:
            if (static_cast<Atom>(ev.xclient.data.l[0]) == w->wm_delete) about_close(w);
            break;
        default:
            break;
    }
    return true;
}

}  // namespace

// Returns a window that is created but not mapped, and the caller releases it with x11_close.
// Beyond the display and the visual nothing is checked here: a refused request shows up in
// report_error while the pointer is still returned.
x11_window* x11_open(const x11_window_spec& spec, char* error, size_t error_capacity) {
    auto fail = [&](const char* why) -> x11_window* {
        if (error && error_capacity) std::snprintf(error, error_capacity, "%s", why);
        return nullptr;
    };
    Display* display = XOpenDisplay(nullptr);
    if (!display) return fail("cannot open the X display (is DISPLAY set?)");
    // Keeps the connection from being inherited by programs this process starts.
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    // The handler is global to the process, not tied to this display.
    XSetErrorHandler(report_error);
    auto* w = new x11_window;
    w->display = display;
    w->screen = DefaultScreen(display);
    if (!choose_visual(w)) {
        XCloseDisplay(display);
        delete w;
        return fail("the X display offers no TrueColor visual of depth 24 or 32");
    }
    // Must precede the background colour and set_icon, which both go through to_pixel.
    w->masks = {static_cast<uint32_t>(w->visual->red_mask), static_cast<uint32_t>(w->visual->green_mask),
                static_cast<uint32_t>(w->visual->blue_mask)};
    int shape_event = 0, shape_error = 0;
    w->shape = XShapeQueryExtension(display, &shape_event, &shape_error);
    w->width = spec.width, w->height = spec.height;
    w->background = to_pixel(w->masks, spec.background[0], spec.background[1], spec.background[2]);

    XSetWindowAttributes attrs = {};
    attrs.background_pixel = w->background;
    // Needed when the depth differs from the root's: the default border is copied from the parent,
    // and the server rejects that across depths.
    attrs.border_pixel = 0;
    attrs.colormap = w->colormap;
    // Keeps the contents at the top left on a resize instead of discarding them.
    attrs.bit_gravity = NorthWestGravity;
    attrs.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask | KeyPressMask;
    w->window = XCreateWindow(display, RootWindow(display, w->screen), spec.x, spec.y,
                              static_cast<unsigned>(spec.width), static_cast<unsigned>(spec.height), 0, w->depth,
                              InputOutput, w->visual,
                              CWBackPixel | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask, &attrs);
    w->gc = XCreateGC(display, w->window, 0, nullptr);
    w->font = XLoadQueryFont(display, "-*-helvetica-medium-r-*-*-12-*-*-*-*-*-iso8859-1");
    // If this fails as well, font stays null and the drawing code falls back to fixed text
    // measures.
    if (!w->font) w->font = XLoadQueryFont(display, "fixed");
    set_names(w, spec);
    set_hints(w, spec);
    set_icon(w, spec);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display, w->window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    return w;
}

// Accepts null. Resources go first and the connection last, since freeing them needs it; w is
// invalid afterwards.
void x11_close(x11_window* w) {
    if (!w) return;
    about_close(w);
    if (w->grabbed) XUngrabPointer(w->display, CurrentTime);
    if (w->image) XFreePixmap(w->display, w->image);
    if (w->picture) XFreePixmap(w->display, w->picture);
    if (w->font) XFreeFont(w->display, w->font);
    XFreeGC(w->display, w->gc);
    XDestroyWindow(w->display, w->window);
    if (w->own_colormap) XFreeColormap(w->display, w->colormap);
    XCloseDisplay(w->display);
    delete w;
}

int x11_connection_fd(x11_window* w) { return ConnectionNumber(w->display); }

// Loops until an event is worth reporting; inside the switch, continue drops the event and takes
// the next one. XPending sends the buffered requests and does not wait, so an empty queue ends the
// loop with false.
bool x11_next_event(x11_window* w, x11_event* out) {
    while (XPending(w->display) > 0) {
        XEvent ev;
        XNextEvent(w->display, &ev);
        if (about_event(w, ev)) continue;
        if (ev.xany.window != w->window) continue;
        *out = x11_event{};
        // While the box is open, buttons, motion and keys for the main window are dropped, but
        // exposures, resizes and the window manager's close still get through.
        const bool modal = w->about != 0;  // the About box holds the input
        switch (ev.type) {
            case Expose:
                if (ev.xexpose.count != 0) continue;
                out->kind = x11_event_kind::expose;
                return true;
            case ConfigureNotify:
                // A ConfigureNotify also arrives for plain moves; those keep the size and are
                // skipped.
                if (ev.xconfigure.width == w->last_w && ev.xconfigure.height == w->last_h) continue;
                w->last_w = ev.xconfigure.width, w->last_h = ev.xconfigure.height;
                out->kind = x11_event_kind::resized;
                out->width = w->last_w, out->height = w->last_h;
                return true;
            case ButtonPress:
            case ButtonRelease:
                if (modal) continue;
                out->kind = ev.type == ButtonPress ? x11_event_kind::button_press : x11_event_kind::button_release;
                out->button = static_cast<int32_t>(ev.xbutton.button);
                out->x = ev.xbutton.x, out->y = ev.xbutton.y;
                out->x_root = ev.xbutton.x_root, out->y_root = ev.xbutton.y_root;
                // The state is that from just before the event: a left press reports false here, a
                // left release true.
                out->left_held = (ev.xbutton.state & Button1Mask) != 0;
                return true;
            case MotionNotify: {
                if (modal) continue;
                // Only the newest of a run of motions matters.
                XEvent next;
                // Looks at events already read, so XPeekEvent cannot block. It stops at the first
                // other event, which keeps a button release in its place after the motions before
                // it.
                while (XEventsQueued(w->display, QueuedAlready) > 0) {
                    XPeekEvent(w->display, &next);
                    if (next.type != MotionNotify || next.xany.window != w->window) break;
                    XNextEvent(w->display, &ev);
                }
                out->kind = x11_event_kind::motion;
                out->x = ev.xmotion.x, out->y = ev.xmotion.y;
                out->x_root = ev.xmotion.x_root, out->y_root = ev.xmotion.y_root;
                out->left_held = (ev.xmotion.state & Button1Mask) != 0;
                return true;
            }
            case KeyPress: {
                if (modal) continue;
                const KeySym k = XLookupKeysym(&ev.xkey, 0);
                if (k == XK_F1) {
                    out->kind = x11_event_kind::key_about;
                    return true;
                }
                // Mod1 is usually the Alt key.
                if (k == XK_F4 && (ev.xkey.state & Mod1Mask)) {
                    out->kind = x11_event_kind::close;
                    return true;
                }
                continue;
            }
            case ClientMessage:
                if (ev.xclient.message_type == w->wm_protocols &&
                    static_cast<Atom>(ev.xclient.data.l[0]) == w->wm_delete) {
                    out->kind = x11_event_kind::close;
                    return true;
                }
                continue;
            // Takes, among others, the NoExpose events that XCopyArea causes with a default
            // graphics context.
            default:
                continue;
        }
    }
    return false;
}

void x11_flush(x11_window* w) { XFlush(w->display); }

x11_masks x11_pixel_masks(x11_window* w) { return w->masks; }
bool x11_shape_available(x11_window* w) { return w->shape; }

void x11_map(x11_window* w) {
    XMapRaised(w->display, w->window);
    // Some window managers place a new window themselves: ask again.
    XMoveWindow(w->display, w->window, 0, 0);
    XFlush(w->display);
}

// With fewer than three points or no extension the present shape stays. Coordinates are narrowed
// to 16 bits, as the protocol carries them, so they must fit.
void x11_set_shape(x11_window* w, const x11_point* points, size_t count) {
    if (!w->shape || count < 3) return;
    std::vector<XPoint> pts(count);
    for (size_t i = 0; i < count; ++i) pts[i] = {static_cast<short>(points[i].x), static_cast<short>(points[i].y)};
    Region rgn = XPolygonRegion(pts.data(), static_cast<int>(count), WindingRule);
    XShapeCombineRegion(w->display, w->window, ShapeBounding, 0, 0, rgn, ShapeSet);
    XDestroyRegion(rgn);
}

// On false the previous picture and its size remain valid and can still be drawn. x11_set_image
// works the same way.
bool x11_set_picture(x11_window* w, const uint32_t* pixels, int32_t width, int32_t height) {
    if (!upload(w, &w->picture, w->picture_w, w->picture_h, pixels, width, height)) return false;
    w->picture_w = width, w->picture_h = height;
    return true;
}

bool x11_set_image(x11_window* w, const uint32_t* pixels, int32_t width, int32_t height) {
    if (!upload(w, &w->image, w->image_w, w->image_h, pixels, width, height)) return false;
    w->image_w = width, w->image_h = height;
    return true;
}

// The pixmap stays on the server, so a repaint sends no pixels. Nothing is drawn before the first
// upload.
void x11_draw_picture(x11_window* w) {
    if (!w->picture) return;
    XCopyArea(w->display, w->picture, w->window, w->gc, 0, 0, static_cast<unsigned>(w->picture_w),
              static_cast<unsigned>(w->picture_h), 0, 0);
}

void x11_draw_image(x11_window* w, int32_t x, int32_t y) {
    if (!w->image) return;
    XCopyArea(w->display, w->image, w->window, w->gc, 0, 0, static_cast<unsigned>(w->image_w),
              static_cast<unsigned>(w->image_h), x, y);
}

void x11_draw_frame(x11_window* w, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t pen,
                    int32_t corner) {
    Display* d = w->display;
    XSetForeground(d, w->gc, to_pixel(w->masks, 0, 0, 0));
    XSetLineAttributes(d, w->gc, static_cast<unsigned>(pen), LineSolid, CapButt, JoinMiter);
    // Lines are drawn on pixel centres and the right and bottom edges are exclusive, hence the -1.
    // With left 10, right 110 and corner 20, the top line runs from x 20 to 99 and the arcs fill
    // the rest.
    const int l = left, t = top, r = right - 1, b = bottom - 1, c = corner, h = corner / 2;
    XDrawLine(d, w->window, w->gc, l + h, t, r - h, t);
    XDrawLine(d, w->window, w->gc, l + h, b, r - h, b);
    XDrawLine(d, w->window, w->gc, l, t + h, l, b - h);
    XDrawLine(d, w->window, w->gc, r, t + h, r, b - h);
    // Angles are in 64ths of a degree, counterclockwise from three o'clock; this quarter starts at
    // the top and ends at the left.
    XDrawArc(d, w->window, w->gc, l, t, c, c, 90 * 64, 90 * 64);
    XDrawArc(d, w->window, w->gc, r - c, t, c, c, 0, 90 * 64);
    XDrawArc(d, w->window, w->gc, l, b - c, c, c, 180 * 64, 90 * 64);
    XDrawArc(d, w->window, w->gc, r - c, b - c, c, c, 270 * 64, 90 * 64);
    XSetLineAttributes(d, w->gc, 1, LineSolid, CapButt, JoinMiter);
}

void x11_bell(x11_window* w) {
    // Zero percent means the user's base volume, not silence.
    XBell(w->display, 0);
    XFlush(w->display);
}

// Can fail, for instance when another client holds the pointer or the window is not visible, so
// the result matters. With owner_events False, pointer events are reported relative to the main
// window even outside it.
bool x11_grab_pointer(x11_window* w) {
    const int r = XGrabPointer(w->display, w->window, False,
                               ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                               GrabModeAsync, None, None, CurrentTime);
    w->grabbed = r == GrabSuccess;
    return w->grabbed;
}

void x11_ungrab_pointer(x11_window* w) {
    XUngrabPointer(w->display, CurrentTime);
    w->grabbed = false;
    // Sent at once, so that other programs are not left without the pointer until the next flush.
    XFlush(w->display);
}

x11_point x11_window_origin(x11_window* w) {
    int x = 0, y = 0;
    Window child;
    // Asks the server, so the answer holds even if a window manager has put the window inside a
    // frame. The round trip may also read events into the queue.
    XTranslateCoordinates(w->display, w->window, RootWindow(w->display, w->screen), 0, 0, &x, &y, &child);
    return {x, y};
}

// Only buffered: the move goes out with the next flush or the next x11_next_event.
void x11_move(x11_window* w, x11_point origin) { XMoveWindow(w->display, w->window, origin.x, origin.y); }

void x11_about_open(x11_window* w, const char* title, const char* const* lines, size_t line_count) {
    // An open box is raised and keeps its old title and lines; the new ones are ignored.
    if (w->about) {
        XRaiseWindow(w->display, w->about);
        return;
    }
    w->about_lines.assign(lines, lines + line_count);
    XSetWindowAttributes attrs = {};
    attrs.background_pixel = to_pixel(w->masks, 212, 208, 200);
    attrs.border_pixel = 0;
    attrs.colormap = w->colormap;
    attrs.event_mask = ExposureMask | ButtonReleaseMask | KeyPressMask;
    const x11_point at = x11_window_origin(w);
    w->about = XCreateWindow(w->display, RootWindow(w->display, w->screen), at.x + 250, at.y + 200, about_w,
                             about_h, 0, w->depth, InputOutput, w->visual,
                             CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attrs);
    XStoreName(w->display, w->about, title);
    XSetTransientForHint(w->display, w->about, w->window);
    XSetWMProtocols(w->display, w->about, &w->wm_delete, 1);
    XSizeHints* size = XAllocSizeHints();
    size->flags = PMinSize | PMaxSize;
    size->min_width = size->max_width = about_w;
    size->min_height = size->max_height = about_h;
    XSetWMNormalHints(w->display, w->about, size);
    XFree(size);
    // Nothing is painted here. The Expose that follows the mapping reaches about_draw through
    // x11_next_event, so the caller must keep calling that.
    XMapRaised(w->display, w->about);
    XFlush(w->display);
}

bool x11_about_is_open(x11_window* w) { return w->about != 0; }

void x11_draw_text_box(x11_window* w, int32_t left, int32_t top, int32_t width, int32_t height,
                       const char* const* lines, size_t line_count) {
    Display* d = w->display;
    XSetForeground(d, w->gc, to_pixel(w->masks, 255, 255, 255));
    XFillRectangle(d, w->window, w->gc, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSetForeground(d, w->gc, to_pixel(w->masks, 0, 0, 0));
    if (w->font) XSetFont(d, w->gc, w->font->fid);
    const int ascent = w->font ? w->font->ascent : 10;
    const int step = w->font ? w->font->ascent + w->font->descent + 2 : 14;
    XRectangle clip = {static_cast<short>(left), static_cast<short>(top), static_cast<unsigned short>(width),
                       static_cast<unsigned short>(height)};
    // Cuts off long lines at the right edge and a last line that reaches below the box.
    XSetClipRectangles(d, w->gc, 0, 0, &clip, 1, Unsorted);
    int y = top + 6 + ascent;
    // Stops by baseline. Without a font, a height of 60 gives baselines at top + 16, 30, 44 and
    // 58, so a fifth line at 72 is left out.
    for (size_t i = 0; i < line_count && y < top + height; ++i, y += step)
        XDrawString(d, w->window, w->gc, left + 6, y, lines[i], static_cast<int>(std::strlen(lines[i])));
    // The context is shared, so a clip left in place would cut off all later drawing.
    XSetClipMask(d, w->gc, None);
    XFlush(d);
}

}  // namespace platform
