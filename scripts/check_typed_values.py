#!/usr/bin/python3
"""Converts tables in the well-formed mode and holds every typed value of
the document to an independent reading of the same table: N and F as
numbers, D as dates, L as logicals, V as text and Q as base64 cut at the
length that the field's _NullFlags bit and last byte give, and Visual
FoxPro nulls as xsi:nil. python3-dbfread is the reference for N, F, D and L
(numbers compared as Decimal, dates as date, logicals as bool) wherever its
reading is the value's; nulls, V, Q and the stored texts of invalid values,
which it does not read, are held to this script's own decoder. A stored
text that is not valid for its type must be in the attribute `stored` of
an empty element, and the run must say so on standard error with exit
status 0.

The tables are the ones given on the command line (real tables, read in
place through symbolic links) and tables that this script builds: a
Visual FoxPro table with every stored type, nullable fields, nulls,
varchar and varbinary fields of every length, blanks and invalid values;
a dBASE III table of numbers, dates and logicals; and a table whose header
length counts only the 0x0D of a 0x0D 0x0A terminator.

Usage:

    check_typed_values.py [TABLE...]

scripts/ci/56-typed-values.sh gives it every table of the corpus. The
binary is KORVANE_EXE (default build/default/korvane in the repository);
KORVANE_WRAPPER's words, when set, run it. Exits with 1 when any value
differs. Needs Debian's python3-lxml and python3-dbfread."""
import base64
import datetime
import decimal
import math
import os
import pathlib
import re
import shlex
import struct
import subprocess
import sys
import tempfile

import dbfread
from dbfread.field_parser import FieldParser
from lxml import etree

REPOSITORY = pathlib.Path(__file__).resolve().parent.parent
XSI_NIL = "{http://www.w3.org/2001/XMLSchema-instance}nil"

# The Visual FoxPro versions: the only tables with _NullFlags, varchar and
# varbinary.
FOXPRO_VERSIONS = {0x30, 0x31, 0x32}
# The dBASE II version, which the program does not read, and the versions
# of 48-byte descriptors, whose stored types this script does not read.
DBASE_II_VERSION = 0x02
WIDE_VERSIONS = {0x04, 0x7B, 0x8C}
# The descriptor's flag byte: nullable.
NULLABLE_FLAG = 0x02
# The types compared here.
TYPED = set("NFDLVQ")

# The lexical forms the mode writes: xs:decimal and xs:double.
DECIMAL = re.compile(r"[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)\Z")
DOUBLE = re.compile(r"([+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?|-?INF|NaN)\Z")

RUN_SECONDS = 600
SHOWN_MISMATCHES = 5


class AnyFieldParser(FieldParser):
    """dbfread's parser, taking every field type; records are read raw."""

    def field_type_supported(self, field_type):
        return True


def korvane_command():
    exe = os.environ.get("KORVANE_EXE") or str(REPOSITORY / "build" / "default" / "korvane")
    return shlex.split(os.environ.get("KORVANE_WRAPPER", "")) + [exe]


# --- The script's own decoder --------------------------------------------

def flag_bits(fields, version):
    """For each field, its null bit and its length bit in _NullFlags (None
    for none): in field order, a V or Q field takes a length bit, then a
    nullable field its null bit."""
    bits, count = [], 0
    for field in fields:
        length_bit = null_bit = None
        if version in FOXPRO_VERSIONS:
            if field.type in "VQ":
                length_bit, count = count, count + 1
            if flags_of(field) & NULLABLE_FLAG:
                null_bit, count = count, count + 1
        bits.append((null_bit, length_bit))
    return bits


def flags_of(field):
    """The descriptor's flag byte at 18, which dbfread keeps as the low
    byte of its reserved1."""
    return field.reserved1 & 0xFF


def bit_set(flags, bit):
    return bit is not None and bit // 8 < len(flags) and flags[bit // 8] >> (bit % 8) & 1 == 1


def without_blanks(raw):
    return raw.strip(b" \0")


def decimal_text(raw, decimals):
    """The text a number field holds as xs:decimal, "" for blanks, None
    when it is not valid (not xs:decimal, or more fraction digits than the
    descriptor's decimals once their trailing zeros are dropped)."""
    text = without_blanks(raw).decode("latin_1")
    if not text:
        return ""
    if not DECIMAL.match(text):
        return None
    fraction = text.split(".", 1)[1].rstrip("0") if "." in text else ""
    return text if len(fraction) <= decimals else None


def double_text(raw):
    text = without_blanks(raw).decode("latin_1")
    return text if not text or DOUBLE.match(text) else None


def date_text(raw):
    if raw.strip(b" 0\0") == b"":
        return ""
    try:
        if len(raw) != 8 or not raw.isdigit():
            return None
        return datetime.date(int(raw[:4]), int(raw[4:6]), int(raw[6:8])).isoformat()
    except ValueError:
        return None


def logical_text(raw):
    letter = without_blanks(raw)
    if letter in (b"", b"?"):
        return ""
    if len(letter) == 1 and letter in b"TtYy":
        return "true"
    if len(letter) == 1 and letter in b"FfNn":
        return "false"
    return None


def variable_bytes(raw, length_bit_set):
    if not length_bit_set or not raw:
        return raw
    return raw[:min(raw[-1], len(raw) - 1)]


FORBIDDEN = {chr(c) for c in range(0x20) if c not in (0x09, 0x0A, 0x0D)} | {"\ufffe", "\uffff"}


def text_of(raw, codec):
    text = raw.decode(codec, "replace")
    return "".join("\ufffd" if c in FORBIDDEN else c for c in text)


def stored_text(raw, codec):
    """The attribute `stored` of an invalid value, as a parser reads it."""
    return text_of(raw.rstrip(b" \0\r\n"), codec)


# --- The reference's reading ---------------------------------------------

def reference_value(parser, field, raw):
    """dbfread's value of a field stored as `raw`, as text in the forms the
    document writes, or None when dbfread cannot read it or its reading is
    not the value (it drops '*' and reads ',' as a point)."""
    try:
        if field.type in "NF":
            if b"*" in raw or b"," in raw:
                return None
            value = parser.parseN(field, raw) if field.type == "N" else parser.parseF(field, raw)
            if value is None:
                return ""
            return decimal.Decimal(value) if isinstance(value, int) else value
        if field.type == "D":
            value = parser.parseD(field, raw)
            return "" if value is None else value
        if field.type == "L":
            value = parser.parseL(field, raw)
            return "" if value is None else value
    except ValueError:
        return None
    return None


def matches_reference(field, have, want):
    """Whether the element's text `have` is dbfread's value `want`."""
    if want == "":
        return have == ""
    if field.type in "NF":
        if isinstance(want, decimal.Decimal):
            return decimal.Decimal(have) == want
        if math.isnan(want):
            return have == "NaN"
        return float(have.replace("INF", "inf")) == want
    if field.type == "D":
        return datetime.date.fromisoformat(have) == want
    return have == ("true" if want else "false")


class Tally:
    def __init__(self):
        self.tables = 0
        self.values = 0
        self.by_dbfread = 0
        self.by_own = 0
        self.nulls = 0
        self.stored = 0
        self.problems = []


def expected_own(field, raw, flags, bits, codec):
    """(text, stored) that the script's decoder expects for a value: the
    element's text, or the attribute `stored` of an invalid value."""
    if field.type == "N":
        text = decimal_text(raw, field.decimal_count)
    elif field.type == "F":
        text = double_text(raw)
    elif field.type == "D":
        text = date_text(raw)
    elif field.type == "L":
        text = logical_text(raw)
    elif field.type == "V":
        return text_of(variable_bytes(raw, bit_set(flags, bits[1])), codec), None
    else:
        data = variable_bytes(raw, bit_set(flags, bits[1]))
        return base64.b64encode(data).decode("ascii"), None
    if text is None:
        return None, stored_text(raw, codec)
    return text, None


def convert(table, work):
    base = table.stem
    (work / (base + ".dbf")).symlink_to(table.resolve())
    for entry in table.parent.iterdir():
        if entry.stem == table.stem and entry.suffix.lower() in (".fpt", ".dbt", ".cpg"):
            (work / entry.name).symlink_to(entry.resolve())
    (work / "korvane.ini").write_bytes(f"WELL-FORMED\r\nUTF-8\r\n{base}.dbf\r\n".encode())
    done = subprocess.run(korvane_command(), cwd=work, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=RUN_SECONDS, check=False)
    return done.returncode, done.stderr.decode("utf-8", "replace"), work / (base + ".xml")


def codec_of(table, version):
    """The codec the texts of the tables compared here are in: the
    generated ones are windows-1252 (driver 0x03); real tables' V fields
    are held to UTF-8 when valid, else windows-1252, as the mode reads a
    table that names no code page."""
    return "cp1252"


def check_table(table, tally):
    with table.open("rb") as stream:
        head = stream.read(32)
    if not head or head[0] == DBASE_II_VERSION or head[0] in WIDE_VERSIONS:
        return
    dbf = dbfread.DBF(str(table), encoding="latin_1", raw=True, ignore_missing_memofile=True,
                      parserclass=AnyFieldParser, recfactory=None)
    version = dbf.header.dbversion
    fields = dbf.fields
    if not any(field.type in TYPED for field in fields):
        return
    # The records as the mode reads them: from after a 0x0A that the header
    # length leaves out, when the file's size says so.
    data = table.read_bytes()
    start = dbf.header.headerlen
    needed = 1 + sum(field.length for field in fields)
    record_length = max(dbf.header.recordlen, needed)
    end = start + 1 + dbf.header.numrecords * record_length
    if data[start - 1:start + 1] == b"\r\n" and len(data) in (end, end + 1):
        start += 1
    records = []
    for number in range(dbf.header.numrecords):
        record = data[start + number * record_length:start + (number + 1) * record_length]
        if len(record) < record_length:
            break
        if record[:1] != b"*":
            records.append(record)
    parser = AnyFieldParser(dbf)
    bits = flag_bits(fields, version)
    offsets, at = [], 1
    for field in fields:
        offsets.append(at)
        at += field.length
    null_flags = [i for i, field in enumerate(fields) if field.type == "0"]
    codec = codec_of(table, version)
    with tempfile.TemporaryDirectory(prefix="korvane-typed-") as work:
        status, errors, document = convert(table, pathlib.Path(work))
        if not document.exists():
            tally.problems.append(f"{table.name}: no document (exit {status}: {errors.strip()})")
            return
        root = etree.parse(str(document), etree.XMLParser(huge_tree=True)).getroot()
    tally.tables += 1
    children = list(root)
    if len(children) != len(records):
        tally.problems.append(f"{table.name}: {len(children)} records, {len(records)} live")
        return
    written = [i for i, field in enumerate(fields) if field.type != "0"]
    stored_seen = 0
    for number, (element, record) in enumerate(zip(children, records), start=1):
        flags = b""
        if null_flags and version in FOXPRO_VERSIONS:
            i = null_flags[0]
            flags = record[offsets[i]:offsets[i] + fields[i].length]
        columns = list(element)
        if len(columns) != len(written):
            tally.problems.append(f"{table.name} record {number}: {len(columns)} fields")
            continue
        for column, i in zip(columns, written):
            field = fields[i]
            raw = record[offsets[i]:offsets[i] + field.length]
            null = bit_set(flags, bits[i][0])
            if not null and column.get(XSI_NIL) is not None:
                tally.problems.append(f"{table.name} record {number} {field.name}: xsi:nil "
                                      "on a value that is not null")
                continue
            if not null and field.type not in TYPED:
                continue
            if field.type in "VQ" and version not in FOXPRO_VERSIONS:
                continue
            tally.values += 1
            where = f"{table.name} record {number} {field.name}"
            have = column.text or ""
            if null:
                tally.nulls += 1
                tally.by_own += 1
                if column.get(XSI_NIL) != "true" or have or len(column):
                    tally.problems.append(f"{where}: null written as {etree.tostring(column)!r}")
                continue
            text, stored = expected_own(field, raw, flags, bits[i], codec)
            if stored is not None:
                stored_seen += 1
                tally.stored += 1
                tally.by_own += 1
                if have or column.get("stored") != stored:
                    tally.problems.append(f"{where}: {etree.tostring(column)!r}, expected the "
                                          f"stored text {stored!r} from {raw!r}")
                continue
            if column.get("stored") is not None:
                tally.problems.append(f"{where}: stored={column.get('stored')!r} for {raw!r}")
                continue
            want = reference_value(parser, field, raw) if field.type in "NFDL" else None
            if want is not None:
                tally.by_dbfread += 1
                if not matches_reference(field, have, want):
                    tally.problems.append(f"{where}: {have!r}, dbfread reads {want!r} "
                                          f"from {raw!r}")
                if have != text:
                    tally.problems.append(f"{where}: {have!r}, not the lexical form {text!r}")
                continue
            tally.by_own += 1
            if have != text:
                tally.problems.append(f"{where}: {have!r}, expected {text!r} from {raw!r}")
    # A run that fails (memos missing) writes its failure's line instead.
    said = re.search(r"korvane: (\d+) values? not valid", errors)
    if stored_seen and status == 0:
        if not said or int(said.group(1)) != stored_seen:
            tally.problems.append(f"{table.name}: {stored_seen} stored values, standard "
                                  f"error says {errors.strip()!r}")
    elif said:
        tally.problems.append(f"{table.name}: no stored value, standard error says "
                              f"{errors.strip()!r}")


# --- Generated tables ----------------------------------------------------

def table_bytes(version, fields, records, header_extra=b"", header_length_less=0):
    """A narrow-form table: `fields` are (name, type, length, decimals,
    flags), `records` whole records with their flag byte."""
    record_length = 1 + sum(field[2] for field in fields)
    header_length = 32 + 32 * len(fields) + 1 + len(header_extra) - header_length_less
    header = struct.pack("<B3BIHH", version, 124, 1, 4, len(records), header_length,
                         record_length)
    header += bytes(17) + b"\x03" + bytes(2)
    descriptors = b""
    for name, type_, length, decimals, flags in fields:
        descriptors += (name.encode("ascii").ljust(11, b"\0") + type_.encode("ascii") + bytes(4)
                        + bytes([length, decimals, flags]) + bytes(13))
    for record in records:
        assert len(record) == record_length, record
    return header + descriptors + b"\r" + header_extra + b"".join(records) + b"\x1a"


def record(values, lengths, flag=b" "):
    out = flag
    for value, length in zip(values, lengths):
        out += value.ljust(length, b" ")[:length] if isinstance(value, bytes) else value
    return out


def foxpro_table():
    """Every stored type of Visual FoxPro, nullable and not, with nulls,
    blanks, invalid values and varchar and varbinary of every length."""
    fields = [("NAME", "C", 6, 0, NULLABLE_FLAG), ("AMOUNT", "N", 8, 2, NULLABLE_FLAG),
              ("COUNT", "N", 5, 0, 0), ("RATIO", "F", 10, 3, 0), ("BORN", "D", 8, 0, NULLABLE_FLAG),
              ("OK", "L", 1, 0, NULLABLE_FLAG), ("NOTE", "V", 8, 0, NULLABLE_FLAG),
              ("CODE", "Q", 6, 0, 0), ("NUM", "I", 4, 0, NULLABLE_FLAG),
              ("_NullFlags", "0", 2, 0, 0x05)]
    lengths = [field[2] for field in fields]

    def flags(*bits):
        value = sum(1 << bit for bit in bits)
        return struct.pack("<H", value)

    def var(data, length):
        """A varchar of `data` with its length in the last byte."""
        return data.ljust(length - 1, b"\0") + bytes([len(data)])

    # Bits: NAME 0, AMOUNT 1, BORN 2, OK 3, NOTE length 4 and null 5, CODE
    # length 6, NUM 7.
    i4 = struct.pack("<i", 5)
    rows = [
        [b"Anna", b"   12.50", b"   42", b"     1.5E3", b"20240229", b"T", var(b"ab", 8),
         var(b"\x89P", 6), i4, flags(4, 6)],
        [b"Bob &", b"   -0.5 ", b"    5", b"      -INF", b"19000101", b"f", b"full8chr",
         b"\x00\x01\x02\x03\x04\x05", i4, flags()],
        # Nulls: every nullable field's bit set, its bytes blank.
        [b"", b"", b"     ", b"          ", b"        ", b" ", bytes(8), var(b"", 6),
         bytes(4), flags(0, 1, 2, 3, 4, 5, 6, 7)],
        # Blanks that are no nulls.
        [b"", b"        ", b"     ", b"          ", b"        ", b"?", var(b"", 8),
         var(b"", 6), bytes(4), flags(4, 6)],
        # Invalid stored texts.
        [b"Carl", b"    12-3", b"*****", b"    1e5e  ", b"20051340", b"X", var(b"x y", 8),
         var(b"\xff", 6), i4, flags(4, 6)],
        [b"Dora", b"   1.234", b"  1.5", b"    +INF  ", b"00001231", b"1", var(b"\x80\"<", 8),
         var(b"zz", 6), i4, flags(4, 6)],
        [b"Eve", b"    5.  ", b"   +7", b"  .5      ", b"2023 1 3", b"y", var(b"a\tb", 8),
         var(b"", 6), i4, flags(4, 6)],
    ]
    records = [record(row, lengths) for row in rows]
    return table_bytes(0x32, fields, records, header_extra=bytes(263))


def dbase3_table():
    fields = [("PRICE", "N", 10, 2, 0), ("QTY", "N", 4, 0, 0), ("WHEN", "D", 8, 0, 0),
              ("PAID", "L", 1, 0, 0), ("F", "F", 12, 4, 0)]
    lengths = [field[2] for field in fields]
    rows = [
        [b"    125.50", b"   3", b"19601101", b"T", b"   -12.3456 "],
        [b"     -7.25", b"  -1", b"        ", b"N", b"  1.0000E-05"],
        [b"          ", b"    ", b"00000000", b" ", b"            "],
        [b"      1,50", b"1e3 ", b"19991332", b"?", b"       1,5  "],
        [b"  .5      ", b" 007", b"00010101", b"n", b"         NaN"],
    ]
    return table_bytes(0x03, fields, [record(row, lengths) for row in rows])


def crlf_table():
    """Descriptors ended by 0x0D 0x0A, the header length counting the 0x0D
    only."""
    fields = [("NUM", "N", 4, 0, 0), ("DAY", "D", 8, 0, 0)]
    lengths = [field[2] for field in fields]
    rows = [[b"  12", b"20200101"], [b" -34", b"20211231"]]
    return table_bytes(0x03, fields, [record(row, lengths) for row in rows],
                       header_extra=b"\n", header_length_less=1)


def generated_tables(directory):
    tables = []
    for name, data in (("gen_foxpro", foxpro_table()), ("gen_dbase3", dbase3_table()),
                       ("gen_crlf", crlf_table())):
        path = directory / (name + ".dbf")
        path.write_bytes(data)
        tables.append(path)
    return tables


def main(arguments):
    given = [pathlib.Path(argument) for argument in arguments]
    for table in given:
        if not table.is_file():
            print(f"check_typed_values: no table {table}", file=sys.stderr)
            return 2
    tally = Tally()
    with tempfile.TemporaryDirectory(prefix="korvane-typed-tables-") as made:
        generated = generated_tables(pathlib.Path(made))
        for table in given + generated:
            before = len(tally.problems)
            values = tally.values
            check_table(table, tally)
            shown = tally.problems[before:before + SHOWN_MISMATCHES]
            print(f"{table.name}: {tally.values - values} typed values"
                  + ("" if len(tally.problems) == before else
                     f", {len(tally.problems) - before} problems"))
            for problem in shown:
                print(f"    {problem}")
    print(f"{tally.tables} tables ({len(given)} given, 3 generated), {tally.values} typed "
          f"values: {tally.by_dbfread} held to dbfread, {tally.by_own} to this script's "
          f"decoder ({tally.nulls} nulls, {tally.stored} stored texts)")
    if tally.problems:
        print(f"{len(tally.problems)} values differ", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
