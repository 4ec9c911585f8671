#!/usr/bin/env python3
"""Builds the firmware's glyph tables from Debian's bitmap fonts.

Single-byte fonts come from the public-domain X11 misc-fixed fonts (and
unifont where they lack a glyph), mapped from the firmware's code pages (ISO 8859-1 for fonts 0, 3
and 5, the IBM PC set for fonts 1 and 4) to Unicode; the proportional
fonts are cropped to their ink and a few glyphs are drawn here so that the
widths come out as the firmware's layouts expect. The double-byte sets map
every GBK (Chinese) and Shift-JIS (Japanese, Windows variant) pair to
Unicode and take unifont's 16 x 16 and misc-fixed's 12 x 13 glyphs; the
Korean set maps every EUC-KR pair and fits unifont's glyphs into 13 rows.

Output: one C++ source with the single-byte tables and the block tables of
the double-byte sets, and three binary blobs that it includes with .incbin.

usage: gen_fonts.py OUT_DIR UNIFONT_HEX FIXED_DIR
"""

import gzip
import os
import struct
import subprocess
import sys
import tempfile


def read_bdf(path):
    """Reads a BDF (or a gzipped PCF through pcf2bdf) into
    {codepoint: (rows[list of lists of 0/1], width)} in a cell of
    ascent + descent rows."""
    if path.endswith('.pcf.gz') or path.endswith('.pcf'):
        with tempfile.TemporaryDirectory() as tmp:
            pcf = os.path.join(tmp, 'f.pcf')
            with open(pcf, 'wb') as f:
                opener = gzip.open if path.endswith('.gz') else open
                with opener(path, 'rb') as src:
                    f.write(src.read())
            bdf = os.path.join(tmp, 'f.bdf')
            subprocess.run(['pcf2bdf', '-o', bdf, pcf], check=True)
            with open(bdf, encoding='latin-1') as f:
                lines = f.read().splitlines()
    else:
        with open(path, encoding='latin-1') as f:
            lines = f.read().splitlines()
    ascent = descent = 0
    glyphs = {}
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith('FONT_ASCENT'):
            ascent = int(line.split()[1])
        elif line.startswith('FONT_DESCENT'):
            descent = int(line.split()[1])
        elif line.startswith('STARTCHAR'):
            code = -1
            bbx = None
            dwidth = 0
            i += 1
            while not lines[i].startswith('BITMAP'):
                parts = lines[i].split()
                if parts[0] == 'ENCODING':
                    code = int(parts[1])
                elif parts[0] == 'BBX':
                    bbx = tuple(int(v) for v in parts[1:5])
                elif parts[0] == 'DWIDTH':
                    dwidth = int(parts[1])
                i += 1
            i += 1
            bitmap = []
            while not lines[i].startswith('ENDCHAR'):
                bitmap.append(int(lines[i], 16))
                i += 1
            height = ascent + descent
            w, h, xo, yo = bbx
            nbits = ((w + 7) // 8) * 8
            cell_w = max(dwidth, w + max(xo, 0))
            rows = [[0] * cell_w for _ in range(height)]
            top = ascent - (yo + h)
            for r, value in enumerate(bitmap):
                y = top + r
                if not 0 <= y < height:
                    continue
                for c in range(w):
                    if value >> (nbits - 1 - c) & 1:
                        x = xo + c
                        if 0 <= x < cell_w:
                            rows[y][x] = 1
            if code >= 0:
                glyphs[code] = (rows, dwidth)
        i += 1
    return glyphs


def read_hex(path):
    """unifont .hex: {codepoint: (rows, width)} with 16 rows of 8 or 16."""
    glyphs = {}
    with open(path) as f:
        for line in f:
            code, data = line.strip().split(':')
            width = len(data) // 16 * 4  # 32 hex digits -> 8, 64 -> 16
            rows = []
            step = width // 4
            for r in range(16):
                value = int(data[r * step:(r + 1) * step], 16)
                rows.append([(value >> (width - 1 - c)) & 1 for c in range(width)])
            glyphs[int(code, 16)] = (rows, width)
    return glyphs


def art(text):
    """A glyph drawn here: one string a row, 'X' ink."""
    return [[1 if ch == 'X' else 0 for ch in row] for row in text.split()]


# The IBM PC set's graphics below 32, where the code page maps controls.
CP437_LOW = {
    16: 0x25BA, 17: 0x25C4, 18: 0x2195, 19: 0x203C, 23: 0x21A8, 24: 0x2191,
    25: 0x2193, 26: 0x2192, 27: 0x2190, 28: 0x221F, 29: 0x2194, 30: 0x25B2,
    31: 0x25BC, 127: 0x2302,
}
GRAPHIC_CODES = list(range(16, 20)) + list(range(23, 32)) + [127]


def unicode_of(code, page):
    if code in CP437_LOW:
        return CP437_LOW[code]
    if 32 <= code <= 126:
        return code
    if page == 'latin1':
        return code if code >= 160 else None
    if code >= 128:
        return ord(bytes([code]).decode('cp437'))
    return None


def crop(rows):
    """Drops empty columns on the left; returns (rows, ink width)."""
    cols = len(rows[0]) if rows else 0
    used = [c for c in range(cols) if any(r[c] for r in rows)]
    if not used:
        return [[0] * cols for r in rows], 0
    first, last = used[0], used[-1]
    return [r[first:last + 1] for r in rows], last - first + 1


def box(height, width, top, box_h):
    rows = [[0] * width for _ in range(height)]
    for y in range(top, top + box_h):
        for x in range(width):
            if y in (top, top + box_h - 1) or x in (0, width - 1):
                rows[y][x] = 1
    return rows


def pad_rows(rows, height, top=0):
    width = max((len(r) for r in rows), default=0)
    out = [[0] * width for _ in range(height)]
    for i, r in enumerate(rows):
        if 0 <= top + i < height:
            out[top + i][:len(r)] = r
    return out


def row_value(row, bits, offset=0):
    """Row bits left-aligned into a value of `bits` bits, leftmost pixel at
    the top bit, moved right by offset columns."""
    v = 0
    for c, on in enumerate(row):
        bit = bits - 1 - offset - c
        if on and 0 <= bit < bits:
            v |= 1 << bit
    return v


def proportional_font(glyphs, height, blank, box_top, box_h, graphics):
    """256 glyphs of `height` rows cropped to their ink; returns
    (rows per code, width per code)."""
    table, widths = [], []
    for code in range(256):
        u = unicode_of(code, 'latin1')
        if code in CP437_LOW and not graphics:
            u = None
        if code == 32:
            table.append([[0]] * height)
            widths.append(blank)
            continue
        if u is not None and u in glyphs:
            rows, w = crop(glyphs[u][0])
            if w == 0:
                rows, w = [[0] * blank for _ in range(height)], blank
        else:
            rows, w = box(height, 4 if height > 6 else 3, box_top, box_h), 4 if height > 6 else 3
        table.append(rows)
        widths.append(w)
    return table, widths


def override(table, widths, code, rows, height, top):
    rows = pad_rows(rows, height, top)
    table[code] = rows
    widths[code] = len(rows[0])


def embolden(rows):
    out = []
    for r in rows:
        w = len(r) + 1
        nr = [0] * w
        for c, on in enumerate(r):
            if on:
                nr[c] = nr[c + 1] = 1
        out.append(nr)
    return out


def monospace_font(glyphs, page, height, bits, offset, box_rows):
    out = []
    for code in range(256):
        u = unicode_of(code, page)
        if u is not None and u in glyphs and glyphs[u][1] <= bits:
            rows = glyphs[u][0]
        elif code == 32:
            rows = [[0]] * height
        else:
            rows = box_rows
        out.append([row_value(r, bits, offset) for r in rows])
    return out


def big_digits():
    """Seven-segment digits, 14 columns x 32 rows."""
    segs = {
        '0': 'abcdef', '1': 'bc', '2': 'abged', '3': 'abgcd', '4': 'fgbc',
        '5': 'afgcd', '6': 'afgedc', '7': 'abc', '8': 'abcdefg', '9': 'abcdfg',
    }
    out = []
    for d in '0123456789':
        g = [[0] * 14 for _ in range(32)]

        def fill(x0, x1, y0, y1):
            for y in range(y0, y1 + 1):
                for x in range(x0, x1 + 1):
                    g[y][x] = 1
        s = segs[d]
        if 'a' in s: fill(2, 11, 2, 4)
        if 'g' in s: fill(2, 11, 15, 17)
        if 'd' in s: fill(2, 11, 28, 30)
        if 'f' in s: fill(0, 2, 3, 16)
        if 'b' in s: fill(11, 13, 3, 16)
        if 'e' in s: fill(0, 2, 16, 29)
        if 'c' in s: fill(11, 13, 16, 29)
        out.append([row_value(r, 16) for r in g])
    return out


def tab_pieces():
    """Font 1's pieces of the title tabs and its two large direction marks,
    16 rows of 12 columns; the first column is drawn one pixel right of the
    glyph's x. Codes: 1 the rounded left end (the tab body starts at its
    column 10, the left bar runs on below it), 0 the slanted right end (the
    body ends just left of it, its dotted line starts at its last column,
    12 rows up), 2 the rounded foot of the left bar, 6 and 7 the marks
    pointing right and left."""
    full = 'XXXXXXXXXXX.'
    left_end = ['....XXXXXXX.', '..XXXXXXXXX.', '.XXXXXXXXXX.', '.XXXXXXXXXX.'] + [full] * 12
    right_end = ['X' * (r + 1) + '.' * (11 - r) for r in range(12)] + ['.' * 12] * 4
    bar_foot = [full] * 9 + ['.XXXXXXXXX..', '.XXXXXXXXX..', '..XXXXXXX...', '...XXXXX....'] + ['.' * 12] * 3
    right_mark, left_mark = [], []
    for r in range(16):
        k = min(r, 15 - r) if 1 <= r <= 14 else 0
        right_mark.append('.' + 'X' * k + '.' * (11 - k))
        left_mark.append('.' * (11 - k) + 'X' * k + '.')
    return {code: art(' '.join(rows)) for code, rows in
            ((0, right_end), (1, left_end), (2, bar_foot), (6, right_mark), (7, left_mark))}


def thirteen_rows(rows):
    """A 16-row unifont glyph in the 13 rows of the Korean cell: the inked
    rows, with the most alike neighbouring rows merged while there are too
    many, kept where they stood as far as the cell allows."""
    inked = [i for i, r in enumerate(rows) if any(r)]
    if not inked:
        return [[0] * len(rows[0]) for _ in range(13)]
    top, bottom = inked[0], inked[-1]
    body = [list(r) for r in rows[top:bottom + 1]]
    while len(body) > 13:
        best = min(range(len(body) - 1),
                   key=lambda i: (sum(a != b for a, b in zip(body[i], body[i + 1])), -i))
        body[best:best + 2] = [[a | b for a, b in zip(body[best], body[best + 1])]]
    first = min(max(top - 1, 0), 13 - len(body))
    out = [[0] * len(rows[0]) for _ in range(13)]
    out[first:first + len(body)] = body
    return out


def c_array(name, ctype, values, per_line=16):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append('    ' + ', '.join(('0x%X' % v) if v >= 0 else str(v)
                                         for v in values[i:i + per_line]) + ',')
    return 'extern const %s %s[%d] = {\n%s\n};\n' % (ctype, name, len(values), '\n'.join(lines))


def main():
    out_dir, unifont_hex, fixed_dir = sys.argv[1:4]
    uni = read_hex(unifont_hex)
    f5x8 = read_bdf(os.path.join(fixed_dir, '5x8.pcf.gz'))
    f4x6 = read_bdf(os.path.join(fixed_dir, '4x6.pcf.gz'))
    f6x10 = read_bdf(os.path.join(fixed_dir, '6x10.pcf.gz'))
    f12x13 = read_bdf(os.path.join(fixed_dir, '12x13ja.pcf.gz'))
    f9x15 = read_bdf(os.path.join(fixed_dir, '9x15.pcf.gz'))

    # Font 0, regular 8 rows, and font 5, its bold form.
    base, base_w = proportional_font(f5x8, 8, 4, 2, 5, True)
    for d in '023456789':
        base_w[ord(d)] = 5
    base_w[ord('A')] = 5
    override(base, base_w, ord('M'), art('X.....X XX...XX X.X.X.X X..X..X X.....X X.....X'), 8, 1)
    override(base, base_w, ord('W'), art('X.....X X.....X X..X..X X..X..X X.X.X.X .X...X.'), 8, 1)
    override(base, base_w, ord('i'), art('X . X X X X'), 8, 1)
    override(base, base_w, ord('l'), art('X X X X X X'), 8, 1)
    override(base, base_w, ord('.'), art('X'), 8, 6)
    font0 = [list(r) for r in base]
    font0_w = list(base_w)
    font0_w[ord('1')] = 3

    bold_base = [list(r) for r in base]
    bold_w = list(base_w)
    override(bold_base, bold_w, ord('0'), art('.XX. X..X X..X X..X X..X .XX.'), 8, 1)
    override(bold_base, bold_w, ord('m'), art('XXX.XX.. X..X..X. X..X..X. X..X..X.'), 8, 3)
    font5, font5_w = [], []
    for code in range(256):
        rows = bold_base[code]
        if code == 32:
            font5.append(rows)
            font5_w.append(4)
            continue
        w = bold_w[code]
        font5.append(embolden([r + [0] * max(0, w - len(r)) for r in rows]))
        font5_w.append(w + 1 if w else 0)
    for d in '0123456789':
        font5_w[ord(d)] = 5
    font5_w[ord('1')] = 4
    font5_w[ord('4')] = 6
    for ch in 'il.':
        font5_w[ord(ch)] = 2
    font5_w[ord('m')] = 8

    # Font 3, small 6 rows; no graphics below 32.
    font3, font3_w = proportional_font(f4x6, 6, 3, 1, 4, False)
    for d in '023456789':
        font3_w[ord(d)] = 4
    override(font3, font3_w, ord('1'), art('.X XX .X .X .X'), 6, 0)
    override(font3, font3_w, ord('M'), art('X...X XX.XX X.X.X X...X X...X'), 6, 0)

    def rows8(rows, height):
        vals = []
        for r in rows[:height]:
            vals.append(row_value(r, 8))
        while len(vals) < height:
            vals.append(0)
        return vals

    # Font 1, large 16 rows of 12 bits, and font 4, medium 10 rows of 6 bits.
    # 9 x 15 glyphs one row down in the 16-row cell; unifont where it has none.
    large = {}
    for code in range(256):
        u = unicode_of(code, 'cp437')
        if u is None:
            continue
        if u in f9x15:
            rows, width = f9x15[u]
            large[u] = ([[0] * len(rows[0])] + rows, width)
        elif u in uni and uni[u][1] == 8:
            rows, _ = uni[u]
            large[u] = ([[0] + r for r in rows], 9)
    font1 = monospace_font(large, 'cp437', 16, 12, 1, box(16, 9, 3, 11))
    for code, rows in tab_pieces().items():
        font1[code] = [row_value(r, 12) for r in rows]
    font4 = monospace_font(f6x10, 'cp437', 10, 6, 0, box(10, 5, 1, 7))
    # The 6 x 10 full stop is a three-row diamond hanging below the digits'
    # foot: between digits it reads as a plus sign ("119+9"). A square dot
    # of two by two standing on the foot instead.
    font4[ord('.')] = [0] * 6 + [0x18, 0x18] + [0] * 2

    out = []
    out.append('// Generated by tools/fonts/gen_fonts.py; do not edit.\n')
    out.append('#include <cstdint>\n\n')
    for name, table, height in (('font0_glyphs', font0, 8), ('font3_glyphs', font3, 6),
                                ('font5_glyphs', font5, 8)):
        vals = []
        for rows in table:
            vals += rows8(rows, height)
        out.append(c_array(name, 'uint8_t', vals))
    out.append(c_array('font0_widths', 'uint8_t', font0_w))
    out.append(c_array('font3_widths', 'uint8_t', font3_w))
    out.append(c_array('font5_widths', 'uint8_t', font5_w))
    out.append(c_array('font1_glyphs', 'uint16_t', [v for g in font1 for v in g]))
    out.append(c_array('font4_glyphs', 'uint8_t', [v for g in font4 for v in g]))
    out.append(c_array('font6_glyphs', 'uint16_t', [v for g in big_digits() for v in g]))

    # Chinese: one block of 192 glyphs x 16 rows per GBK lead byte 0x81-0xFE.
    cn = bytearray()
    cn_offsets = [-1] * 128
    for lead in range(0x81, 0xFF):
        cn_offsets[lead - 0x80] = len(cn)
        for trail in range(0x40, 0x100):
            rows = None
            try:
                ch = bytes([lead, trail]).decode('gbk')
                if len(ch) == 1 and ord(ch) in uni:
                    rows = uni[ord(ch)][0]
            except UnicodeDecodeError:
                pass
            for r in range(16):
                cn += struct.pack('<H', row_value(rows[r], 16) if rows else 0)

    # Japanese: 192 glyphs x 13 rows then 192 width bytes per lead block.
    jp_leads = (list(range(0x81, 0x85)) + list(range(0x87, 0xA0)) + list(range(0xE0, 0xEB)) +
                [0xED, 0xEE])
    jp = bytearray()
    jp_offsets = [-1] * 128
    for lead in jp_leads:
        jp_offsets[lead - 0x80] = len(jp)
        widths = []
        for trail in range(0x40, 0x100):
            rows, width = None, 0
            try:
                ch = bytes([lead, trail]).decode('cp932')
                if len(ch) == 1:
                    if ord(ch) in f12x13:
                        rows, _ = f12x13[ord(ch)]
                        _, width = crop(rows)
                        width = (max(c for r in rows for c, on in enumerate(r) if on) + 1
                                 if width else 11)
                    else:
                        rows, width = box(13, 11, 1, 11), 11
            except UnicodeDecodeError:
                pass
            for r in range(13):
                jp += struct.pack('<H', row_value(rows[r], 16) if rows else 0)
            widths.append(width)
        jp += bytes(widths)

    # Korean (EUC-KR): per lead byte 0xA1-0xFE, 192 glyphs x 13 rows then
    # 192 width bytes; a glyph sits at trail - 0xA1 for leads 0xC6-0xFD and
    # at trail - 0x80 below them, as the renderer indexes the set.
    kr = bytearray()
    kr_offsets = [-1] * 128
    for lead in range(0xA1, 0xFF):
        kr_offsets[lead - 0x80] = len(kr)
        base = 0xA1 if 0xC6 <= lead <= 0xFD else 0x80
        glyphs = [None] * 192
        widths = [0] * 192
        for trail in range(0xA1, 0xFF):
            try:
                ch = bytes([lead, trail]).decode('euc_kr')
            except UnicodeDecodeError:
                continue
            if len(ch) != 1:
                continue
            if ord(ch) in uni:
                rows = thirteen_rows(uni[ord(ch)][0])
                ink = [c for r in rows for c, on in enumerate(r) if on]
                width = max(ink) + 1 if ink else 8
            else:
                rows, width = box(13, 11, 1, 11), 11
            glyphs[trail - base] = rows
            widths[trail - base] = width
        for rows in glyphs:
            for r in range(13):
                kr += struct.pack('<H', row_value(rows[r], 16) if rows else 0)
        kr += bytes(widths)

    with open(os.path.join(out_dir, 'korean_glyphs.bin'), 'wb') as f:
        f.write(kr)
    with open(os.path.join(out_dir, 'chinese_glyphs.bin'), 'wb') as f:
        f.write(cn)
    with open(os.path.join(out_dir, 'japanese_glyphs.bin'), 'wb') as f:
        f.write(jp)
    out.append(c_array('chinese_block_offsets', 'int32_t', cn_offsets))
    out.append(c_array('japanese_block_offsets', 'int32_t', jp_offsets))
    out.append(c_array('korean_block_offsets', 'int32_t', kr_offsets))
    for name, blob in (('chinese_glyph_data', 'chinese_glyphs.bin'),
                       ('japanese_glyph_data', 'japanese_glyphs.bin'),
                       ('korean_glyph_data', 'korean_glyphs.bin')):
        path = os.path.abspath(os.path.join(out_dir, blob)).replace('\\', '/')
        out.append('asm(".section .rodata\\n.balign 16\\n.global %s\\n%s:\\n.incbin \\"%s\\"\\n'
                   '.global %s_end\\n%s_end:\\n.previous");\n' % (name, name, path, name, name))
    with open(os.path.join(out_dir, 'font_tables.cpp'), 'w') as f:
        f.write(''.join(out))


if __name__ == '__main__':
    main()
