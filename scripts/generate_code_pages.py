#!/usr/bin/env python3
"""Writes src/text/code_page_tables.cpp, the program's tables of the code
pages that tables are stored in, from python3's codecs: for each page the
character of every byte alone, for the double-byte pages the character of
every pair by lead byte, and for the single-byte pages the byte of every
character above 0x7F, by which a document may be written in that page.

The program carries its own tables so that every build decodes the same,
whatever the platform's converters say. Usage:

    generate_code_pages.py [OUTPUT]

OUTPUT defaults to the committed file; scripts/ci/45-code-pages.sh writes
to a temporary file and compares."""
import codecs
import pathlib
import sys

# (number, codec) for the pages of one byte per character; the numbers are
# the Windows code page identifiers, by which settings and tables name them.
SINGLE_BYTE = [
    (437, "cp437"), (737, "cp737"), (850, "cp850"), (852, "cp852"), (857, "cp857"),
    (860, "cp860"), (861, "cp861"), (863, "cp863"), (865, "cp865"), (866, "cp866"),
    (874, "cp874"),
    (1250, "cp1250"), (1251, "cp1251"), (1252, "cp1252"), (1253, "cp1253"), (1254, "cp1254"),
    (1255, "cp1255"), (1256, "cp1256"), (1257, "cp1257"), (1258, "cp1258"),
    (10000, "mac_roman"), (10006, "mac_greek"), (10007, "mac_cyrillic"), (10029, "mac_latin2"),
    (28591, "latin_1"),
]

# The pages of one or two bytes per character.
DOUBLE_BYTE = [(932, "cp932"), (936, "gbk"), (949, "cp949"), (950, "cp950")]

# Table values that are no character: a byte that begins a pair, and a byte
# or pair that the page leaves undefined.
LEAD_BYTE = 0xFFFF
UNDEFINED = 0xFFFD

# The pairs tables are large: their values stand close together.
PER_LINE = 12
PAIRS_PER_LINE = 13


def char_of(data, codec):
    """The one BMP character that `data` decodes to, None when undefined."""
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    if len(text) != 1:
        raise SystemExit(f"{codec}: {data.hex()} gives {len(text)} characters")
    code = ord(text)
    if code > 0xFFFF or 0xD800 <= code <= 0xDFFF or code in (LEAD_BYTE, UNDEFINED):
        raise SystemExit(f"{codec}: {data.hex()} gives U+{code:04X}, which a table cannot hold")
    return code


def byte_characters(codec):
    """The character of each byte alone, LEAD_BYTE for a byte that begins
    some defined pair, UNDEFINED for the rest."""
    values = []
    for byte in range(256):
        code = char_of(bytes([byte]), codec)
        if code is None:
            leads = any(char_of(bytes([byte, trail]), codec) is not None for trail in range(256))
            code = LEAD_BYTE if leads else UNDEFINED
        values.append(code)
    return values


def check_replacement(codec, characters):
    """Holds the tables to the codec's own replacing decoder: an undefined
    pair gives U+FFFD for its lead byte alone, and the next byte is read
    again, as the program's decoder does."""
    for lead in range(256):
        if characters[lead] != LEAD_BYTE:
            continue
        for trail in range(256):
            code = char_of(bytes([lead, trail]), codec)
            if code is None:
                again = bytes([trail]).decode(codec, "replace")
                if bytes([lead, trail]).decode(codec, "replace") != "\ufffd" + again:
                    raise SystemExit(f"{codec}: {lead:02x}{trail:02x} is not replaced by byte")


def pair_rows(codec, characters):
    """For each lead byte the first and last trail byte of its defined pairs
    and the characters of the pairs between them (UNDEFINED for gaps)."""
    rows = []
    for lead in range(256):
        if characters[lead] != LEAD_BYTE:
            rows.append(None)
            continue
        codes = [char_of(bytes([lead, trail]), codec) for trail in range(256)]
        trails = [trail for trail, code in enumerate(codes) if code is not None]
        first, last = trails[0], trails[-1]
        rows.append((first, last, [UNDEFINED if c is None else c for c in codes[first:last + 1]]))
    return rows


def byte_encodings(codec, characters):
    """The bytes from 0x80 up that the page defines, as (character, byte)
    sorted by character; each must be what the codec's encoder gives."""
    pairs = []
    for byte in range(0x80, 256):
        code = characters[byte]
        if code == UNDEFINED:
            continue
        if chr(code).encode(codec) != bytes([byte]):
            raise SystemExit(f"{codec}: U+{code:04X} does not encode to {byte:02x}")
        pairs.append((code, byte))
    pairs.sort()
    if len({code for code, _ in pairs}) != len(pairs):
        raise SystemExit(f"{codec}: two bytes give the same character")
    return pairs


def array_lines(values, per_line, separator):
    """The values as C++ initialiser lines of four hex digits each."""
    items = [f"0x{value:04X}" for value in values]
    return ["    " + separator.join(items[i:i + per_line]) + "," for i in range(0, len(items), per_line)]


def low_half_is_ascii(codec, characters):
    """Below 0x80 the page is ASCII, and above it no byte is."""
    if characters[:0x80] != list(range(0x80)):
        raise SystemExit(f"{codec}: bytes below 0x80 are not ASCII")
    if any(code < 0x80 for code in characters[0x80:]):
        raise SystemExit(f"{codec}: a byte from 0x80 up is ASCII")


def generate():
    out = [
        "// Generated by scripts/generate_code_pages.py from python3's codecs; do not edit.",
        "// The character of every byte and byte pair of the code pages that tables are",
        "// stored in (U+FFFD where the page defines none), and the byte of every",
        "// character above 0x7F of each single-byte page.",
        "// clang-format off",
        '#include "text/code_page_tables.h"',
        "",
        "namespace {",
        "",
    ]
    entries = []
    for number, codec in SINGLE_BYTE:
        characters = byte_characters(codec)
        low_half_is_ascii(codec, characters)
        if LEAD_BYTE in characters:
            raise SystemExit(f"{codec}: a single-byte page with pairs")
        encodings = byte_encodings(codec, characters)
        out.append(f"// {codec}")
        out.append(f"constexpr std::uint16_t characters_{number}[256] = {{")
        out += array_lines(characters, PER_LINE, ", ")
        out.append("};")
        out.append(f"constexpr CodePointByte encodings_{number}[{len(encodings)}] = {{")
        items = [f"{{0x{code:04X}, 0x{byte:02X}}}" for code, byte in encodings]
        out += ["    " + ", ".join(items[i:i + 6]) + "," for i in range(0, len(items), 6)]
        out.append("};")
        out.append("")
        entries.append(f"    {{{number}, characters_{number}, nullptr, nullptr, encodings_{number}, "
                       f"{len(encodings)}}},")
    for number, codec in DOUBLE_BYTE:
        characters = byte_characters(codec)
        low_half_is_ascii(codec, characters)
        rows = pair_rows(codec, characters)
        check_replacement(codec, characters)
        out.append(f"// {codec}")
        out.append(f"constexpr std::uint16_t characters_{number}[256] = {{")
        out += array_lines(characters, PER_LINE, ", ")
        out.append("};")
        pairs = []
        row_items = []
        for row in rows:
            if row is None:
                row_items.append("{0x01, 0x00, 0}")
                continue
            first, last, codes = row
            row_items.append(f"{{0x{first:02X}, 0x{last:02X}, {len(pairs)}}}")
            pairs += codes
        out.append(f"constexpr LeadByteRow rows_{number}[256] = {{")
        out += ["    " + ", ".join(row_items[i:i + 4]) + "," for i in range(0, 256, 4)]
        out.append("};")
        out.append(f"constexpr std::uint16_t pairs_{number}[{len(pairs)}] = {{")
        out += array_lines(pairs, PAIRS_PER_LINE, ",")
        out.append("};")
        out.append("")
        entries.append(f"    {{{number}, characters_{number}, rows_{number}, pairs_{number}, "
                       f"nullptr, 0}},")
    out.append("constexpr CodePageTable tables[] = {")
    out += entries
    out.append("};")
    out.append("")
    out.append("} // namespace")
    out.append("")
    out.append("const CodePageTable* code_page_table(std::uint16_t number)")
    out.append("{")
    out.append("    switch (number) {")
    for index, (number, _) in enumerate(SINGLE_BYTE + DOUBLE_BYTE):
        out.append(f"    case {number}: return &tables[{index}];")
    out.append("    default: return nullptr;")
    out.append("    }")
    out.append("}")
    out.append("// clang-format on")
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    root = pathlib.Path(__file__).resolve().parent.parent
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "src/text/code_page_tables.cpp"
    target.write_text(generate(), encoding="ascii", newline="\n")
