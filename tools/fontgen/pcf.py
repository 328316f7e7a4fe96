"""Reader for X11 PCF bitmap fonts (optionally gzip-compressed)."""

import gzip
import struct

_METRICS = 1 << 2
_BITMAPS = 1 << 3
_ENCODINGS = 1 << 5
_COMPRESSED_METRICS = 0x100


class PcfGlyph:
    """One glyph: advance, box against the baseline, rows of '#'/'.' strings top to bottom."""

    def __init__(self, advance, left, ascent, rows):
        self.advance = advance
        self.left = left        # pen position to the box's left edge
        self.ascent = ascent    # rows of the box above the baseline
        self.rows = rows


class _Table:
    def __init__(self, data, offset):
        self.data = data
        self.fmt = struct.unpack_from("<I", data, offset)[0]
        self.pos = offset + 4
        self.order = ">" if self.fmt & 4 else "<"

    def read(self, code):
        value = struct.unpack_from(self.order + code, self.data, self.pos)
        self.pos += struct.calcsize(code)
        return value[0]


def load(path):
    """Returns {code point: PcfGlyph} for every encoded glyph of the font at `path`."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x01fcp":
        raise ValueError(f"{path}: not a PCF font")
    (count,) = struct.unpack_from("<I", data, 4)
    tables = {}
    for i in range(count):
        kind, _fmt, _size, offset = struct.unpack_from("<IIII", data, 8 + 16 * i)
        tables[kind] = offset
    for kind in (_METRICS, _BITMAPS, _ENCODINGS):
        if kind not in tables:
            raise ValueError(f"{path}: table {kind} missing")

    t = _Table(data, tables[_METRICS])
    metrics = []
    if t.fmt & _COMPRESSED_METRICS:
        for _ in range(t.read("h")):
            left, right, width, ascent, descent = (t.read("B") - 0x80 for _ in range(5))
            metrics.append((left, right, width, ascent, descent))
    else:
        for _ in range(t.read("i")):
            left, right, width, ascent, descent, _attr = (t.read("h") for _ in range(6))
            metrics.append((left, right, width, ascent, descent))

    t = _Table(data, tables[_BITMAPS])
    glyph_count = t.read("i")
    offsets = [t.read("i") for _ in range(glyph_count)]
    for _ in range(4):
        t.read("i")
    bits_start = t.pos
    pad = 1 << (t.fmt & 3)
    msb_bit = bool(t.fmt & 8)
    msb_byte = bool(t.fmt & 4)
    unit = 1 << ((t.fmt >> 4) & 3)

    def glyph_rows(index):
        left, right, _width, ascent, descent = metrics[index]
        w, h = right - left, ascent + descent
        stride = (w + pad * 8 - 1) // (pad * 8) * pad
        base = bits_start + offsets[index]
        rows = []
        for y in range(h):
            raw = bytearray(data[base + y * stride: base + (y + 1) * stride])
            if unit > 1 and msb_byte != msb_bit:
                for u in range(0, len(raw), unit):
                    raw[u:u + unit] = raw[u:u + unit][::-1]
            row = ""
            for x in range(w):
                byte = raw[x // 8]
                bit = (byte >> (7 - x % 8)) & 1 if msb_bit else (byte >> (x % 8)) & 1
                row += "#" if bit else "."
            rows.append(row)
        return rows

    t = _Table(data, tables[_ENCODINGS])
    min2, max2, min1, max1, _default = (t.read("h") for _ in range(5))
    glyphs = {}
    for b1 in range(min1, max1 + 1):
        for b2 in range(min2, max2 + 1):
            index = t.read("H")
            if index == 0xFFFF or index >= len(metrics):
                continue
            left, _right, width, ascent, _descent = metrics[index]
            glyphs[(b1 << 8) | b2] = PcfGlyph(width, left, ascent, glyph_rows(index))
    return glyphs
