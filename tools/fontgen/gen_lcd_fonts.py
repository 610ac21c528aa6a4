#!/usr/bin/env python3
"""Build the LCD font tables from GNU Unifont.

Output (one file): the GB2312 16x16 font, 87 rows x 94 glyphs x 32 bytes, followed
by the ASCII 8x16 font, 256 glyphs x 16 bytes (265,792 bytes in all).

Glyph layout: column by column, left to right; two bytes a column, first rows 0-7,
then rows 8-15; bit 0 of each byte is its topmost dot.

GB2312 codes are mapped to Unicode by the system's `iconv` program (glibc), not by
Python's codecs, so the table follows the same mapping the C library uses.
Positions without a GB2312 character, or whose character has no Unifont glyph,
stay zero. Only ASCII 0x20-0x7E is filled; the other ASCII positions stay zero.
A narrow (8-column) Unifont glyph in a 16-column GB2312 slot is centred.

Usage: gen_lcd_fonts.py [unifont.hex[.gz]] [output.bin]
"""
import gzip
import subprocess
import sys

GB_FIRST = 0xA1
GB_ROWS = 87          # 0xA1..0xF7
GB_COLS = 94          # 0xA1..0xFE
GB_GLYPH = 32
ASCII_GLYPHS = 256
ASCII_GLYPH = 16
TOTAL = GB_ROWS * GB_COLS * GB_GLYPH + ASCII_GLYPHS * ASCII_GLYPH

DEFAULT_HEX = "/usr/share/unifont/unifont.hex"


def read_unifont(path):
    opener = gzip.open if path.endswith(".gz") else open
    glyphs = {}
    with opener(path, "rt", encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line or ":" not in line:
                continue
            code, bits = line.split(":", 1)
            if len(bits) not in (32, 64):
                raise SystemExit(f"unexpected glyph size for U+{code}: {len(bits)} digits")
            glyphs[int(code, 16)] = bits
    return glyphs


def dot_rows(bits):
    """16 rows as (width, integer with MSB = leftmost dot)."""
    width = len(bits) // 4     # 32 digits -> 8 columns, 64 digits -> 16
    step = width // 4
    return width, [int(bits[r * step:(r + 1) * step], 16) for r in range(16)]


def pack(rows, width, slot_width):
    """Column-major glyph of slot_width columns; narrower glyphs are centred."""
    offset = (slot_width - width) // 2
    out = bytearray(slot_width * 2)
    for x in range(width):
        col = offset + x
        for y in range(16):
            if (rows[y] >> (width - 1 - x)) & 1:
                out[col * 2 + (y >> 3)] |= 1 << (y & 7)
    return bytes(out)


def gb2312_code_points():
    """Unicode code point of every slot (None where GB2312 has no character)."""
    # One pair a line; `iconv -c` drops undecodable pairs, leaving their line empty,
    # so the line number stays the slot number.
    src = bytearray()
    for row in range(GB_ROWS):
        for col in range(GB_COLS):
            src += bytes((GB_FIRST + row, GB_FIRST + col, 0x0A))
    result = subprocess.run(["iconv", "-c", "-f", "GB2312", "-t", "UTF-32BE"],
                            input=bytes(src), capture_output=True)
    # -c makes iconv exit with 1 when it dropped something; anything else is an error.
    if result.returncode not in (0, 1):
        raise SystemExit("iconv failed: " + result.stderr.decode(errors="replace"))
    data = result.stdout
    points = [int.from_bytes(data[i:i + 4], "big") for i in range(0, len(data), 4)]
    slots, current = [], []
    for p in points:
        if p == 0x0A:
            slots.append(current)
            current = []
        else:
            current.append(p)
    if current or len(slots) != GB_ROWS * GB_COLS:
        raise SystemExit(f"iconv output misaligned: {len(slots)} lines")
    for i, s in enumerate(slots):
        if len(s) > 1:
            raise SystemExit(f"slot {i} decoded to {len(s)} characters")
    return [s[0] if s else None for s in slots]


def main():
    hex_path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_HEX
    out_path = sys.argv[2] if len(sys.argv) > 2 else "lcd_fonts.bin"
    glyphs = read_unifont(hex_path)

    table = bytearray()
    mapped = missing = 0
    for cp in gb2312_code_points():
        if cp is None:
            table += bytes(GB_GLYPH)
            continue
        mapped += 1
        bits = glyphs.get(cp)
        if bits is None:
            missing += 1
            table += bytes(GB_GLYPH)
            continue
        width, rows = dot_rows(bits)
        table += pack(rows, width, 16)

    for c in range(ASCII_GLYPHS):
        bits = glyphs.get(c) if 0x20 <= c <= 0x7E else None
        if bits is None:
            table += bytes(ASCII_GLYPH)
            continue
        width, rows = dot_rows(bits)
        if width != 8:
            raise SystemExit(f"ASCII glyph U+{c:04X} is {width} columns wide")
        table += pack(rows, width, 8)

    if len(table) != TOTAL:
        raise SystemExit(f"table is {len(table)} bytes, expected {TOTAL}")
    with open(out_path, "wb") as f:
        f.write(table)
    print(f"{out_path}: {len(table)} bytes, {mapped} GB2312 characters, "
          f"{missing} without a Unifont glyph")


if __name__ == "__main__":
    main()
