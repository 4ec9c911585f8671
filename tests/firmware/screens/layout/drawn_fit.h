#pragma once
// The fit of a screen as it is drawn: the text renderer and the widgets
// report every glyph and every box (button, soft key, tab, frame) they put
// on the screen; when a screen waits for a key, the glyphs and boxes still
// to be seen (their pixels are as they were drawn) are held against each
// other. A text must lie on the screen, inside the box it starts in and a
// pixel clear of its edge, out of every other box (a frame drawn later is a
// pop-up over it), and no glyph may ink a pixel of a glyph of another line:
// what the width checks cannot see, the overprint of two lines or a text
// laid over a key, shows here.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/draw_context.h"
#include "display/draw_marks.h"

namespace drawn_fit {

struct glyph_record {
    glyph_mark_type mark;
    uint32_t serial;
    std::vector<uint32_t> ink;                             // its pixels on the screen
    std::vector<std::pair<uint32_t, uint8_t>> background;  // the rest of its box, as it was
    std::vector<std::pair<uint32_t, uint8_t>> ring;        // the pixels round its box, as they were
};

struct box_record {
    box_mark_type mark;
    uint32_t serial;
    std::vector<std::pair<uint32_t, uint8_t>> edge;  // the outline as drawn
};

class recorder {
 public:
    recorder() : owner_(lcd_frame_bytes, 0) {
        current() = this;
        set_draw_mark_observers(on_glyph, on_box);
    }
    ~recorder() {
        set_draw_mark_observers(nullptr, nullptr);
        current() = nullptr;
    }
    recorder(const recorder&) = delete;
    recorder& operator=(const recorder&) = delete;

    void clear() {
        glyphs_.clear();
        placed_.clear();
        boxes_.clear();
        shared_.clear();
        std::fill(owner_.begin(), owner_.end(), 0);
    }

    // The faults of the frame as it stands, each named after the screen.
    std::vector<std::string> faults(const std::string& screen) {
        purge();
        std::vector<std::string> out;
        // Each line's text, for the messages (a double-byte pair as "?").
        std::map<std::pair<uint32_t, int32_t>, std::string> texts;
        for (const glyph_record& g : glyphs_) {
            std::string& t = texts[{g.mark.run, g.mark.line_y}];
            if (t.size() < 40) t += g.mark.code > 0xFF ? '?' : static_cast<char>(g.mark.code);
        }
        auto add = [&](const char* what, const glyph_mark_type& g, int32_t a, int32_t b, int32_t c, int32_t d) {
            char text[320];
            std::snprintf(text, sizeof text, "%s: a glyph of \"%s\" at x %d..%d, y %d..%d %s (%d..%d, %d..%d)",
                          screen.c_str(), texts[{g.run, g.line_y}].c_str(), int(g.x1), int(g.x2), int(g.y1),
                          int(g.y2), what, int(a), int(b), int(c), int(d));
            if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
        };
        std::map<std::pair<uint32_t, int32_t>, const glyph_mark_type*> cut;
        for (const glyph_record& g : glyphs_)
            if (g.mark.refused) cut[{g.mark.run, g.mark.line_y}] = &g.mark;
        std::map<std::pair<uint32_t, int32_t>, const glyph_record*> first;
        for (const glyph_record& g : glyphs_) {
            if (g.mark.refused) continue;
            const auto line = std::make_pair(g.mark.run, g.mark.line_y);
            if (first.count(line) == 0) first[line] = &g;
            const auto c = cut.find(line);
            if (c != cut.end())
                add("is the line of a text cut at the screen's edge", g.mark, c->second->x1, c->second->x2,
                    c->second->y1, c->second->y2);
            if (g.mark.x1 < 0 || g.mark.y1 < 0 || g.mark.x2 >= int32_t(lcd_width) || g.mark.y2 >= int32_t(lcd_height))
                add("runs off the screen", g.mark, 0, int32_t(lcd_width) - 1, 0, int32_t(lcd_height) - 1);
        }
        for (const glyph_record& g : glyphs_) {
            if (g.mark.refused) continue;
            const glyph_record& start = *first[{g.mark.run, g.mark.line_y}];
            // The text's own box: the smallest that holds where it starts.
            const box_record* own = nullptr;
            for (const box_record& b : boxes_) {
                if (b.serial > start.serial && b.mark.kind == box_frame) continue;
                if (!inside(start.mark, b.mark)) continue;
                const int64_t area = int64_t{b.mark.x2 - b.mark.x1} * (b.mark.y2 - b.mark.y1);
                if (own == nullptr || area < int64_t{own->mark.x2 - own->mark.x1} * (own->mark.y2 - own->mark.y1))
                    own = &b;
            }
            for (const box_record& b : boxes_) {
                // A frame drawn after the text lies over it (a pop-up); a
                // button or key drawn over a text hides it, unless the text
                // is its label (a tab draws its outline after its label).
                if (b.serial > start.serial && b.mark.kind == box_frame) continue;
                const box_mark_type& m = b.mark;
                if (&b == own) {
                    // Inside the box's edge, and a line of text clear of
                    // it (a check mark may fill its box).
                    const int32_t gap = g.mark.font == 0 || g.mark.font == 5 ? 1 : 0;
                    if (!(g.mark.x1 > m.x1 + gap && g.mark.x2 < m.x2 - gap && g.mark.y1 > m.y1 + gap &&
                          g.mark.y2 < m.y2 - gap))
                        add("leaves the box it starts in", g.mark, m.x1, m.x2, m.y1, m.y2);
                } else if (!inside(start.mark, m) && g.mark.x1 < m.x2 - 1 && g.mark.x2 > m.x1 + 1 &&
                           g.mark.y1 < m.y2 - 1 && g.mark.y2 > m.y1 + 1) {
                    // Into the box past its outermost row and column.
                    add("runs into a box", g.mark, m.x1, m.x2, m.y1, m.y2);
                }
            }
        }
        std::map<uint32_t, const glyph_record*> by_serial;
        for (const glyph_record& g : glyphs_) by_serial[g.serial] = &g;
        for (const auto& [a, b] : shared_) {
            const auto ga = by_serial.find(a), gb = by_serial.find(b);
            if (ga == by_serial.end() || gb == by_serial.end()) continue;
            const glyph_mark_type& m = gb->second->mark;
            if (m.run == ga->second->mark.run && m.line_y == ga->second->mark.line_y) continue;
            char what[80];
            std::snprintf(what, sizeof what, "(font %d, colour %d) inks a glyph (font %d, colour %d) of another line at",
                          int(ga->second->mark.font), int(ga->second->mark.color), int(m.font), int(m.color));
            add(what, ga->second->mark, m.x1, m.x2, m.y1, m.y2);
        }
        return out;
    }

 private:
    static recorder*& current() {
        static recorder* r = nullptr;
        return r;
    }
    static bool on_frame(const draw_context_type* context) { return context->buffer == lcd_frame_buffer; }
    static bool on_screen(int64_t x, int64_t y) {
        return x >= 0 && y >= 0 && x < int64_t(lcd_width) && y < int64_t(lcd_height);
    }
    static uint32_t at(int64_t x, int64_t y) { return uint32_t(y) * lcd_width + uint32_t(x); }

    // A box holds a line when the line's first glyph lies within it.
    static bool inside(const glyph_mark_type& g, const box_mark_type& m) {
        const int32_t cx = (g.x1 + g.x2) / 2, cy = (g.y1 + g.y2) / 2;
        return cx >= m.x1 && cx <= m.x2 && cy >= m.y1 && cy <= m.y2;
    }

    static void on_glyph(const draw_context_type* context, const glyph_mark_type& mark) {
        recorder* r = current();
        if (r == nullptr || !on_frame(context)) return;
        const uint32_t serial = ++r->serial_;
        glyph_record g{mark, serial, {}, {}, {}};
        g.mark.pixel_x = g.mark.pixel_y = nullptr;
        std::set<uint32_t> ink;
        for (uint32_t i = 0; i < mark.pixel_count; ++i)
            if (on_screen(mark.pixel_x[i], mark.pixel_y[i])) ink.insert(at(mark.pixel_x[i], mark.pixel_y[i]));
        g.ink.assign(ink.begin(), ink.end());
        for (int64_t y = mark.y1; y <= mark.y2; ++y)
            for (int64_t x = mark.x1; x <= mark.x2; ++x)
                if (on_screen(x, y) && ink.count(at(x, y)) == 0)
                    g.background.emplace_back(at(x, y), lcd_frame_buffer[at(x, y)]);
        for (int64_t x = mark.x1 - 1; x <= mark.x2 + 1; ++x)
            for (int64_t y : {int64_t{mark.y1} - 1, int64_t{mark.y2} + 1})
                if (on_screen(x, y)) g.ring.emplace_back(at(x, y), lcd_frame_buffer[at(x, y)]);
        for (int64_t y = mark.y1; y <= mark.y2; ++y)
            for (int64_t x : {int64_t{mark.x1} - 1, int64_t{mark.x2} + 1})
                if (on_screen(x, y)) g.ring.emplace_back(at(x, y), lcd_frame_buffer[at(x, y)]);
        // A glyph on a ground of its own colour (a text erased by drawing
        // it again in white) is not seen.
        size_t same_ground = 0;
        for (const auto& [p, v] : g.ring) same_ground += v == mark.color;
        if (!mark.refused && same_ground * 2 > g.ring.size()) return;
        // A glyph drawn again in the same place is one glyph.
        const glyph_key key{mark.x1, mark.y1, mark.x2, mark.y2, mark.refused};
        const auto old = r->placed_.find(key);
        uint32_t replaced = 0;
        if (old != r->placed_.end() && old->second < r->glyphs_.size()) replaced = r->glyphs_[old->second].serial;
        for (uint32_t p : g.ink) {
            const uint32_t o = r->owner_[p];
            if (o != 0 && o != replaced) r->shared_.insert({serial, o});
            r->owner_[p] = serial;
        }
        if (replaced != 0) {
            r->glyphs_[old->second] = std::move(g);
        } else {
            r->placed_[key] = r->glyphs_.size();
            r->glyphs_.push_back(std::move(g));
        }
        if (++r->since_purge_ == 4096) r->purge();
    }

    static void on_box(const draw_context_type* context, const box_mark_type& mark) {
        recorder* r = current();
        if (r == nullptr || !on_frame(context)) return;
        box_record b{mark, ++r->serial_, {}};
        auto take = [&](int64_t x, int64_t y) {
            if (on_screen(x, y)) b.edge.emplace_back(at(x, y), lcd_frame_buffer[at(x, y)]);
        };
        for (int64_t x = mark.x1; x <= mark.x2; ++x) {
            take(x, mark.y1);
            take(x, mark.y2);
        }
        for (int64_t y = mark.y1 + 1; y < mark.y2; ++y) {
            take(mark.x1, y);
            take(mark.x2, y);
        }
        // A key, button or tab drawn where another was takes its place;
        // frames may nest.
        auto replaced = [&](const box_record& o) {
            if (mark.kind == box_frame || o.mark.kind == box_frame)
                return o.mark.x1 == mark.x1 && o.mark.x2 == mark.x2 && o.mark.y1 == mark.y1 && o.mark.y2 == mark.y2;
            return o.mark.x1 <= mark.x2 && o.mark.x2 >= mark.x1 && o.mark.y1 <= mark.y2 && o.mark.y2 >= mark.y1;
        };
        r->boxes_.erase(std::remove_if(r->boxes_.begin(), r->boxes_.end(), replaced), r->boxes_.end());
        r->boxes_.push_back(std::move(b));
    }

    // A glyph still stands while most of its ink keeps its colour and is
    // not drawn over by another glyph, and the rest of its box is mostly as
    // it was or drawn over by other glyphs (a white glyph on a tab that was
    // cleared is gone); a box while most of its outline is as drawn.
    bool standing(const glyph_record& g) const {
        if (g.mark.refused) return true;
        if (g.ink.empty()) return false;
        size_t ink = 0, back = 0, contrast = 0;
        for (uint32_t p : g.ink) ink += lcd_frame_buffer[p] == g.mark.color && owner_[p] == g.serial;
        for (const auto& [p, v] : g.background) {
            back += lcd_frame_buffer[p] == v || (owner_[p] != 0 && owner_[p] != g.serial);
            contrast += lcd_frame_buffer[p] != g.mark.color;
        }
        // A glyph in the colour of its ground (a text erased by drawing it
        // again in white) is not seen.
        if (contrast * 2 < g.background.size()) return false;
        // The ground around it taking its colour: it was cleared with it.
        size_t lost = 0;
        for (const auto& [p, v] : g.ring) lost += v != g.mark.color && lcd_frame_buffer[p] == g.mark.color;
        return ink * 10 >= g.ink.size() * 7 && back * 10 >= g.background.size() * 7 && lost * 2 < g.ring.size();
    }
    static bool standing(const box_record& b) {
        if (b.edge.empty()) return false;
        size_t same = 0;
        for (const auto& [p, v] : b.edge) same += lcd_frame_buffer[p] == v;
        return same * 10 >= b.edge.size() * 8;
    }
    void purge() {
        since_purge_ = 0;
        boxes_.erase(std::remove_if(boxes_.begin(), boxes_.end(), [](const box_record& b) { return !standing(b); }),
                     boxes_.end());
        // A cut line stands while a glyph of its line stands.
        std::set<std::pair<uint32_t, int32_t>> lines;
        for (const glyph_record& g : glyphs_)
            if (!g.mark.refused && standing(g)) lines.insert({g.mark.run, g.mark.line_y});
        glyphs_.erase(std::remove_if(glyphs_.begin(), glyphs_.end(),
                                     [&](const glyph_record& g) {
                                         if (g.mark.refused) return lines.count({g.mark.run, g.mark.line_y}) == 0;
                                         return !standing(g);
                                     }),
                      glyphs_.end());
        placed_.clear();
        std::set<uint32_t> kept;
        for (size_t i = 0; i < glyphs_.size(); ++i) {
            const glyph_mark_type& m = glyphs_[i].mark;
            placed_[glyph_key{m.x1, m.y1, m.x2, m.y2, m.refused}] = i;
            kept.insert(glyphs_[i].serial);
        }
        for (auto it = shared_.begin(); it != shared_.end();)
            it = kept.count(it->first) && kept.count(it->second) ? std::next(it) : shared_.erase(it);
    }

    using glyph_key = std::tuple<int32_t, int32_t, int32_t, int32_t, uint8_t>;
    std::vector<glyph_record> glyphs_;
    std::map<glyph_key, size_t> placed_;
    std::vector<box_record> boxes_;
    std::set<std::pair<uint32_t, uint32_t>> shared_;  // (later, earlier) glyphs that share a pixel
    std::vector<uint32_t> owner_;                      // the glyph that drew each pixel last
    uint32_t serial_ = 0;
    uint32_t since_purge_ = 0;
};

}  // namespace drawn_fit
