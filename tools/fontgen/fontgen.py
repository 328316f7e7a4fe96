#!/usr/bin/env python3
"""Builds the firmware's bitmap font tables (lv_font_t) from PCF fonts and drawn glyphs.

    fontgen.py --manifest fonts.json --drawn drawn.txt --pcf-dir DIR --out fonts_data.cpp

The manifest lists the fonts; each is a stack of layers, later layers replacing earlier ones:
    {"name": "lv_font_x", "line_height": 10, "base_line": 2,
     "chars": "ascii symbols",                       # the code points the font carries
     "layers": [{"pcf": "6x10.pcf.gz"},              # a PCF font from --pcf-dir
                {"drawn": "digits_4x7", "only": "0-9"},  # a set from the drawn-glyph file
                ...]}
A layer may take "only" (characters or ranges a-b it supplies), and change the metrics:
"proportional": gap (advance = ink width + gap, ink moved to the pen; blank glyphs keep
"space" or their own advance), "advance": N (fixed advance), "shift": N (moves the ink right).

The drawn-glyph file holds sets of glyphs drawn as text:
    set digits_4x7 ascent 7      rows above the baseline in every drawing of the set
    glyph U+0030                 or glyph '0'; the rows follow, '#' ink and '.' blank;
    .##..                        the drawing's width is the glyph's advance
    #..#.
A font that misses a code point it should carry, or whose ink leaves its line box, is an error.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pcf  # noqa: E402

NAMED_CHARS = {
    "ascii": list(range(0x20, 0x7F)),
    "symbols": [0x25B9, 0x25C3, 0x221E],  # the list cursor and arrows, and infinity
}


class Glyph:
    """Ink pixels as (x, y) with x from the pen and y up from the baseline, and the advance."""

    def __init__(self, advance, pixels):
        self.advance = advance
        self.pixels = set(pixels)


def glyph_from_rows(rows, left, ascent, advance):
    pixels = []
    for r, row in enumerate(rows):
        for c, ch in enumerate(row):
            if ch == "#":
                pixels.append((left + c, ascent - 1 - r))
    return Glyph(advance, pixels)


def parse_code_point(text):
    if text.startswith("U+"):
        return int(text[2:], 16)
    if len(text) == 3 and text[0] == text[2] == "'":
        return ord(text[1])
    raise ValueError(f"bad code point {text!r}")


def load_drawn(path):
    """Returns {set name: {code point: Glyph}} from a drawn-glyph file."""
    sets = {}
    current = None
    ascent = 0
    code = None
    rows = []

    def finish():
        if code is None:
            return
        if not rows:
            raise ValueError(f"{path}: glyph U+{code:04X} has no rows")
        width = max(len(r) for r in rows)
        current[code] = glyph_from_rows(rows, 0, ascent, width)

    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            words = line.split()
            if not words or line.startswith("//"):
                continue
            if words[0] == "set":
                finish()
                code, rows = None, []
                if len(words) != 4 or words[2] != "ascent":
                    raise ValueError(f"{path}:{number}: expected 'set NAME ascent N'")
                current = sets.setdefault(words[1], {})
                ascent = int(words[3])
            elif words[0] == "glyph":
                finish()
                if current is None:
                    raise ValueError(f"{path}:{number}: glyph outside a set")
                code, rows = parse_code_point(words[1]), []
            elif set(line.strip()) <= {"#", "."}:
                if code is None:
                    raise ValueError(f"{path}:{number}: drawing outside a glyph")
                rows.append(line.strip())
            else:
                raise ValueError(f"{path}:{number}: cannot read {line!r}")
    finish()
    return sets


def parse_only(text):
    """'0-9:.' -> the code points of single characters and a-b ranges."""
    codes = set()
    i = 0
    while i < len(text):
        if i + 2 < len(text) and text[i + 1] == "-":
            codes.update(range(ord(text[i]), ord(text[i + 2]) + 1))
            i += 3
        else:
            codes.add(ord(text[i]))
            i += 1
    return codes


def apply_metrics(glyph, layer):
    pixels = glyph.pixels
    advance = glyph.advance
    if "proportional" in layer:
        gap = layer["proportional"]
        if pixels:
            min_x = min(x for x, _ in pixels)
            max_x = max(x for x, _ in pixels)
            pixels = {(x - min_x, y) for x, y in pixels}
            advance = max_x - min_x + 1 + gap
        else:
            advance = layer.get("space", advance)
    if "advance" in layer:
        advance = layer["advance"]
    shift = layer.get("shift", 0)
    pixels = {(x + shift, y) for x, y in pixels}
    return Glyph(advance, pixels)


def build_font(entry, pcf_dir, drawn, pcf_cache):
    wanted = []
    for word in entry["chars"].split():
        wanted.extend(NAMED_CHARS[word])
    glyphs = {}
    for layer in entry["layers"]:
        if "pcf" in layer:
            name = layer["pcf"]
            if name not in pcf_cache:
                loaded = pcf.load(os.path.join(pcf_dir, name))
                pcf_cache[name] = {
                    c: glyph_from_rows(g.rows, g.left, g.ascent, g.advance)
                    for c, g in loaded.items()
                }
            source = pcf_cache[name]
        else:
            source = drawn[layer["drawn"]]
        only = parse_only(layer["only"]) if "only" in layer else None
        for code in wanted:
            if code in source and (only is None or code in only):
                glyphs[code] = apply_metrics(source[code], layer)

    name = entry["name"]
    missing = [f"U+{c:04X}" for c in wanted if c not in glyphs]
    if missing:
        raise ValueError(f"{name}: no glyph for {' '.join(missing)}")
    top = entry["line_height"] - entry["base_line"]
    for code, glyph in glyphs.items():
        if glyph.advance <= 0:
            raise ValueError(f"{name}: U+{code:04X} has no advance")
        for x, y in glyph.pixels:
            if y < -entry["base_line"] or y >= top or x < 0:
                raise ValueError(f"{name}: U+{code:04X} leaves the line box")
    return glyphs


def emit_font(out, entry, glyphs):
    name = entry["name"]
    bitmap = []
    dscs = []
    for code in sorted(glyphs):
        glyph = glyphs[code]
        if glyph.pixels:
            xs = [x for x, _ in glyph.pixels]
            ys = [y for _, y in glyph.pixels]
            ofs_x, ofs_y = min(xs), min(ys)
            box_w, box_h = max(xs) - ofs_x + 1, max(ys) - ofs_y + 1
        else:
            ofs_x = ofs_y = box_w = box_h = 0
        index = len(bitmap)
        bits = []
        for row in range(box_h):
            y = ofs_y + box_h - 1 - row
            for col in range(box_w):
                bits.append(1 if (ofs_x + col, y) in glyph.pixels else 0)
        for i in range(0, len(bits), 8):
            chunk = bits[i:i + 8] + [0] * (8 - len(bits[i:i + 8]))
            bitmap.append(sum(b << (7 - k) for k, b in enumerate(chunk)))
        dscs.append((code, index, glyph.advance, box_w, box_h, ofs_x, ofs_y))

    out.append(f"// {name}")
    out.append(f"namespace {name}_data {{")
    out.append("const uint8_t bitmap[] = {")
    for i in range(0, len(bitmap), 16):
        out.append("    " + ", ".join(f"0x{b:02x}" for b in bitmap[i:i + 16]) + ",")
    if not bitmap:
        out.append("    0,")
    out.append("};")
    out.append("const uint32_t code_points[] = {")
    for i in range(0, len(dscs), 12):
        out.append("    " + ", ".join(f"0x{d[0]:04x}" for d in dscs[i:i + 12]) + ",")
    out.append("};")
    out.append("const lv_font_glyph_dsc_t glyphs[] = {")
    for code, index, adv, w, h, ox, oy in dscs:
        out.append(f"    {{{index}, {adv}, {w}, {h}, {ox}, {oy}}},  // U+{code:04X}")
    out.append("};")
    out.append(f"}}  // namespace {name}_data")
    out.append(f"extern const lv_font_t {name} = {{")
    out.append(f'    "{name}", {entry["line_height"]}, {entry["base_line"]}, 1, {len(dscs)},')
    out.append(f"    {name}_data::code_points, {name}_data::glyphs, {name}_data::bitmap,")
    out.append("};")
    out.append("")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--drawn", required=True)
    parser.add_argument("--pcf-dir", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    with open(args.manifest, encoding="utf-8") as f:
        manifest = json.load(f)
    drawn = load_drawn(args.drawn)
    out = [
        "// Generated by tools/fontgen/fontgen.py from "
        + os.path.basename(args.manifest) + "; do not edit.",
        '#include "gfx_addons/fonts/fonts.h"',
        "",
    ]
    pcf_cache = {}
    try:
        for entry in manifest["fonts"]:
            emit_font(out, entry, build_font(entry, args.pcf_dir, drawn, pcf_cache))
    except (ValueError, KeyError, OSError) as error:
        print(f"fontgen: {error}", file=sys.stderr)
        return 1
    text = "\n".join(out)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
