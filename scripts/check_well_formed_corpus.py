#!/usr/bin/python3
"""Converts the real tables it is given in the well-formed mode, under each
of the three labels, and holds each document to what a reader expects of
it: korvane exits with 0, xmllint accepts the document, lxml
parses it, and the parsed records, fields and values are those that
python3-dbfread, an independent reader of dBASE tables, gives for the same
table, read in the code page the mode resolves and cleaned by the mode's
value rules: stored text, memo text (binary memos as base64) and the binary
numbers, dates and times. The numbers, dates and logicals written in their
XML Schema forms, Visual FoxPro's varchar, varbinary and nulls are held to
dbfread by check_typed_values.py instead. dbfread is used with two things added: the 48-byte
descriptors of dBASE 7, and the length and block size of dBASE IV memos,
which it misreads; the dBASE 7 binary types, which it reads in FoxPro's
form, are decoded here from their bytes by dBASE 7's own definitions. Then
converts each table once more in the default mode and counts the documents
xmllint accepts there, for information only.

Usage:

    check_well_formed_corpus.py TABLE...

scripts/ci/55-well-formed-corpus.sh gives it every table of the corpus
(../shared/corpus beside the repository) as scripts/lib/common.sh lists
them; by hand, for example:

    check_well_formed_corpus.py ../shared/corpus/*.[dD][bB][fF]

dBASE II tables among them are left out (korvane does not read them). The
binary is KORVANE_EXE (default build/default/korvane in the repository); when
KORVANE_WRAPPER is set, its words run the binary (for example
"qemu-aarch64-static"). Each table is converted in a temporary directory of
its own that holds symbolic links to the table and the files beside it, so
that nothing is ever written into the corpus. Exits with 1 when any table
fails a check in the well-formed mode.

Needs Debian's python3-lxml, python3-dbfread and libxml2-utils."""
import base64
import datetime
import math
import os
import pathlib
import shlex
import struct
import subprocess
import sys
import tempfile

import dbfread
from dbfread.field_parser import FieldParser
from dbfread.memo import DB4MemoFile, DB4MemoHeader, find_memofile, open_memofile
from lxml import etree

REPOSITORY = pathlib.Path(__file__).resolve().parent.parent

# Field types whose values are not compared: put a type here while the mode
# does not write it as the table means it.
UNCOMPARED_TYPES = set()
# The stored types that the mode writes in their XML Schema forms (V and Q
# in Visual FoxPro only), and Visual FoxPro's nulls: held to dbfread and to
# their own decoder by scripts/check_typed_values.py, not here.
TYPED_TYPES = set("NFDL")
FOXPRO_TYPED_TYPES = set("VQ")
XSI_NIL = "{http://www.w3.org/2001/XMLSchema-instance}nil"

# Field types the mode leaves out of the document: FoxPro's _NullFlags.
UNWRITTEN_TYPES = set("0")

# The memo types, whose text is in a file beside the table (B only outside
# Visual FoxPro); without it the mode leaves them empty and ends with exit
# status 3. G, P, W and B hold bytes, written as base64; M holds text.
MEMO_TYPES = set("MGPWB")
BINARY_MEMO_TYPES = set("GPWB")
# The Visual FoxPro versions, in which B holds a double.
FOXPRO_DOUBLE_VERSIONS = {0x30, 0x31, 0x32}
# In dBASE 7 tables I, + and O are big-endian with the sign bit flipped (a
# negative O with every bit inverted) and @ is a big-endian double of
# milliseconds from the day before 0001-01-01, which dbfread reads as
# FoxPro's forms: decoded here instead.
DBASE_7_KINDS = {"I": "dbase7_integer", "+": "dbase7_integer", "O": "dbase7_double",
                 "@": "timestamp"}
SIGN_BIT_32 = 1 << 31
SIGN_BIT_64 = 1 << 63
ALL_BITS_64 = (1 << 64) - 1
DAY_MILLISECONDS = 86_400_000
# The first day past 9999-12-31, counted as the timestamp counts days.
TIMESTAMP_DAY_LIMIT = 3_652_060
# The binary types and their sizes; of another length they are stored text.
BINARY_SIZES = {"I": 4, "+": 4, "O": 8, "Y": 8, "T": 8, "@": 8}

# The dBASE III version, whose .dbt memos end at 0x1A; later .dbt files
# carry a length. dBASE IV .dbt header: the block size, 16-bit little-endian
# at 20 (0 means 512); a memo block begins with an 8-byte mark and length.
DBASE_III_MEMO_VERSION = 0x83
DBT_BLOCK_SIZE_OFFSET = 20
DBT_DEFAULT_BLOCK_SIZE = 512
DBT_MEMO_HEADER_SIZE = 8

# The labels, as the settings line names them (None: no line, the default
# windows-1250), with the code page each writes characters in.
LABELS = [("UTF-8", "utf-8"), ("windows-1252", "cp1252"), (None, "cp1250")]

# Header: version byte at 0, language driver byte at 29, dBASE 7 driver name
# of 32 bytes at 32.
VERSION_OFFSET = 0
LANGUAGE_DRIVER_OFFSET = 29
DRIVER_NAME_OFFSET = 32
DRIVER_NAME_SIZE = 32

# The dBASE II version, which the program does not read.
DBASE_II_VERSION = 0x02
# The dBASE 7 versions, whose header names the language driver.
DBASE_7_VERSIONS = {0x04, 0x8C}
# The versions whose descriptors are 48 bytes wide (dbfread reads only the
# 32-byte form): descriptors begin at 68; name of 32 bytes at 0, type byte
# at 32, length byte at 33, decimal count at 34.
WIDE_VERSIONS = {0x04, 0x7B, 0x8C}
WIDE_DESCRIPTORS_OFFSET = 68
WIDE_DESCRIPTOR_SIZE = 48
WIDE_NAME_SIZE = 32
WIDE_TYPE_OFFSET = 32
WIDE_LENGTH_OFFSET = 33
WIDE_DECIMALS_OFFSET = 34

# Python's codec for each code page number the program reads.
CODECS = {
    437: "cp437", 737: "cp737", 850: "cp850", 852: "cp852", 857: "cp857", 860: "cp860",
    861: "cp861", 863: "cp863", 865: "cp865", 866: "cp866", 874: "cp874",
    932: "cp932", 936: "gbk", 949: "cp949", 950: "cp950",
    1250: "cp1250", 1251: "cp1251", 1252: "cp1252", 1253: "cp1253", 1254: "cp1254",
    1255: "cp1255", 1256: "cp1256", 1257: "cp1257", 1258: "cp1258",
    10000: "mac_roman", 10006: "mac_greek", 10007: "mac_cyrillic", 10029: "mac_latin2",
    28591: "latin_1", 65001: "utf-8",
}

# The language driver bytes and their code pages, as the common dBASE
# readers have them.
LANGUAGE_DRIVERS = {
    0x01: 437, 0x02: 850, 0x03: 1252, 0x04: 10000, 0x08: 865, 0x09: 437, 0x0A: 850,
    0x0B: 437, 0x0D: 437, 0x0E: 850, 0x0F: 437, 0x10: 850, 0x11: 437, 0x12: 850,
    0x13: 932, 0x14: 850, 0x15: 437, 0x16: 850, 0x17: 865, 0x18: 437, 0x19: 437,
    0x1A: 850, 0x1B: 437, 0x1C: 863, 0x1D: 850, 0x1F: 852, 0x22: 852, 0x23: 852,
    0x24: 860, 0x25: 850, 0x26: 866, 0x37: 850, 0x40: 852, 0x4D: 936, 0x4E: 949,
    0x4F: 950, 0x50: 874, 0x57: 1252, 0x58: 1252, 0x59: 1252, 0x64: 852, 0x65: 866,
    0x66: 865, 0x67: 861, 0x6A: 737, 0x6B: 857, 0x78: 950, 0x79: 949, 0x7A: 936,
    0x7B: 932, 0x7C: 874, 0x7D: 1255, 0x7E: 1256, 0x96: 10007, 0x97: 10029,
    0x98: 10006, 0xC8: 1250, 0xC9: 1251, 0xCA: 1254, 0xCB: 1253,
}

# The first lines of .cpg files that name no number, upper-cased.
CPG_NAMES = {"UTF-8": 65001, "UTF8": 65001, "ISO-8859-1": 28591, "8859-1": 28591,
             "88591": 28591}
# Words a .cpg file puts before a code page number, upper-cased.
CPG_PREFIXES = ["ANSI", "OEM", "CP", "WINDOWS"]

# The fixed-text marks of the value rules: a value beginning with one of
# these bytes is replaced whole.
TRUE_MARK = 0x08
FALSE_MARK = 0x09
SPACE_MARKS = range(0x0A, 0x15)

# The characters XML 1.0 forbids in a document, which the mode writes as
# U+FFFD.
FORBIDDEN = {chr(c) for c in range(0x20) if c not in (0x09, 0x0A, 0x0D)} | {"\ufffe", "\uffff"}

# How long one conversion may take before it counts as hung.
RUN_SECONDS = 600
# How many mismatching values are shown per table.
SHOWN_MISMATCHES = 3


def page_of_number_text(text):
    """The code page whose number is all of `text`, None when there is none."""
    if not text.isdigit():
        return None
    number = int(text)
    return number if number in CODECS else None


def page_of_cpg(path):
    """The code page the first line of the .cpg file at `path` names, None
    when the file is missing or names none the program has."""
    try:
        data = path.read_bytes()[:256]
    except OSError:
        return None
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    line = data.split(b"\n")[0].split(b"\r")[0].decode("latin_1").strip().upper()
    if line in CPG_NAMES:
        return CPG_NAMES[line]
    page = page_of_number_text(line)
    if page is not None:
        return page
    for prefix in CPG_PREFIXES:
        if line.startswith(prefix):
            rest = line[len(prefix):]
            if rest[:1] in (" ", "-"):
                rest = rest[1:]
            page = page_of_number_text(rest)
            if page is not None:
                return page
    return None


def page_of_driver(header):
    """The code page of the table's language driver: the dBASE 7 driver name
    first (DB437US0, DBWIN...), then the driver byte; None when neither
    names one."""
    if header[VERSION_OFFSET] in DBASE_7_VERSIONS:
        name = header[DRIVER_NAME_OFFSET:DRIVER_NAME_OFFSET + DRIVER_NAME_SIZE]
        name = name.split(b"\0")[0].decode("latin_1").upper()
        if name.startswith("DBWIN"):
            return 1252
        if name.startswith("DB"):
            page = page_of_number_text(name[2:5])
            if page is not None:
                return page
    return LANGUAGE_DRIVERS.get(header[LANGUAGE_DRIVER_OFFSET])


def table_code_page(table, header):
    """The code page the mode reads the table's texts in, None when each
    text is read on its own: the .cpg file beside the table, then the
    language driver (no CODEPAGE= line is written here)."""
    page = page_of_cpg(table.with_suffix(".cpg"))
    return page if page is not None else page_of_driver(header)


def decode(data, page, label_codec):
    """The characters of `data` in `page`, or, when `page` is None, as UTF-8
    when all of it is valid UTF-8 and else in windows-1252 under a UTF-8
    label and in the label's own code page under the others."""
    if page is not None:
        return data.decode(CODECS[page], "replace")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        fallback = "cp1252" if label_codec == "utf-8" else label_codec
        return data.decode(fallback, "replace")


def clean_text(data, page, label_codec):
    """The characters of `data`, with those XML forbids as U+FFFD."""
    text = decode(data, page, label_codec)
    return "".join("\ufffd" if c in FORBIDDEN else c for c in text)


def expected_value(raw, page, label_codec):
    """The text a parser reads from the element of a field stored as `raw`."""
    data = raw.split(b"\0")[0]
    if data[:1] == bytes([TRUE_MARK]):
        data = b"True"
    elif data[:1] == bytes([FALSE_MARK]):
        data = b"False"
    elif data[:1] and data[0] in SPACE_MARKS:
        data = b" "
    if len(data) > 1:
        data = data.rstrip(b"\r\n ")
    return clean_text(data, page, label_codec)


def is_ascii_name_start(c):
    return c == "_" or "A" <= c <= "Z" or "a" <= c <= "z"


def is_ascii_name_character(c):
    return is_ascii_name_start(c) or "0" <= c <= "9" or c in ".-"


def name_matches(got, decoded):
    """Whether `got` is what the name rule may make of the name `decoded`:
    each ASCII character kept when it is a name character and '_' otherwise,
    each other character kept or '_' (which of them is Unicode's business
    and the label's), and a leading '_' exactly when the name would be empty
    or begin with neither a letter nor '_'."""
    if got.startswith("_") and len(got) == len(decoded) + 1:
        body = got[1:]
        first = decoded[:1]
        if first and first.isascii() and is_ascii_name_start(first):
            return False
    elif len(got) == len(decoded):
        body = got
        if not decoded:
            return False
    else:
        return False
    for have, want in zip(body, decoded):
        if want.isascii() and want != ":":
            if have != (want if is_ascii_name_character(want) else "_"):
                return False
        elif have not in (want, "_") or want == ":" and have != "_":
            return False
    return True


class AnyFieldParser(FieldParser):
    """dbfread's parser, taking every field type: the records are read raw,
    so no type needs a parser of its own."""

    def field_type_supported(self, field_type):
        return True


class WideField:
    """A 48-byte descriptor as dbfread's fields carry one."""

    def __init__(self, name, type_, length, decimal_count):
        self.name = name
        self.type = type_
        self.length = length
        self.decimal_count = decimal_count


class Table(dbfread.DBF):
    """dbfread's table, which also reads the 48-byte descriptors of the
    dBASE 7 form; the names are read as latin-1, so that their bytes can be
    had back."""

    def _read_field_headers(self, infile):
        if self.header.dbversion not in WIDE_VERSIONS:
            super()._read_field_headers(infile)
            return
        infile.seek(WIDE_DESCRIPTORS_OFFSET)
        while True:
            unit = infile.read(WIDE_DESCRIPTOR_SIZE)
            if unit[:1] in (b"\r", b"\n", b"") or len(unit) < WIDE_DESCRIPTOR_SIZE:
                break
            name = self._decode_text(unit[:WIDE_NAME_SIZE].split(b"\0")[0])
            field = WideField(name, chr(unit[WIDE_TYPE_OFFSET]), unit[WIDE_LENGTH_OFFSET],
                              unit[WIDE_DECIMALS_OFFSET])
            self.field_names.append(field.name)
            self.fields.append(field)


class DBaseIVMemoFile(DB4MemoFile):
    """dbfread's reader of dBASE IV and later .dbt files, with what it gets
    wrong set right: it takes 512 for the block size whatever the header
    says, and reads 8 bytes past each memo, since the length in a block
    counts the block's own 8-byte mark and length; a memo also ends at a
    0x1A before its length."""

    def _init(self):
        self._seek(DBT_BLOCK_SIZE_OFFSET)
        size = struct.unpack("<H", self._read(2))[0]
        self.block_size = size or DBT_DEFAULT_BLOCK_SIZE

    def __getitem__(self, index):
        if index <= 0:
            return None
        self._seek(index * self.block_size)
        header = DB4MemoHeader.read(self.file)
        data = self._read(max(header.length - DBT_MEMO_HEADER_SIZE, 0))
        return data.split(b"\x1f", 1)[0].split(b"\x1a", 1)[0]


def open_memo_file(path, version):
    """The memo file at `path`, read by dbfread."""
    if path.lower().endswith(".dbt") and version != DBASE_III_MEMO_VERSION:
        return DBaseIVMemoFile(path)
    return open_memofile(path, version)


class Reference:
    """dbfread's reading of a table: its fields, its live records (raw), and
    the memo file beside it; `note` says when the header's record length is
    shorter than its fields, for which dbfread steps over a deleted record
    by the header and over a live one by the fields."""

    def __init__(self, table):
        self.dbf = Table(str(table), encoding="latin_1", raw=True, ignore_missing_memofile=True,
                         parserclass=AnyFieldParser, recfactory=None)
        self.version = self.dbf.header.dbversion
        self.fields = self.dbf.fields
        self.records = [[value for _, value in record] for record in self.dbf.records]
        self.parser = AnyFieldParser(self.dbf)
        memo_path = find_memofile(self.dbf.filename)
        self.memos = open_memo_file(memo_path, self.version) if memo_path else None
        needed = 1 + sum(field.length for field in self.fields)
        self.note = ""
        if self.dbf.header.recordlen < needed:
            # The header left the flag byte out of its record length, and
            # dbfread steps over a deleted record by the header and over a
            # live one by the fields; the mode steps over every record by its
            # flag byte and fields, and so does this reading.
            self.records = self.records_by_fields(table, needed)

    def records_by_fields(self, table, record_length):
        """The live records of `table`, each `record_length` bytes from the
        header's end, as lists of their fields' raw bytes."""
        data = pathlib.Path(table).read_bytes()
        records = []
        at = self.dbf.header.headerlen
        for _ in range(self.dbf.header.numrecords):
            record = data[at:at + record_length]
            at += record_length
            if len(record) < record_length:
                break
            if record[:1] == b"*":
                continue
            values, first = [], 1
            for field in self.fields:
                values.append(record[first:first + field.length])
                first += field.length
            records.append(values)
        return records

    def close(self):
        if self.memos is not None:
            self.memos._close()

    def kind(self, field):
        """How the mode writes `field`: text, memo, integer, currency,
        datetime or double; None when its values are not compared."""
        type_ = field.type
        if type_ in UNCOMPARED_TYPES or type_ in TYPED_TYPES:
            return None
        if type_ in FOXPRO_TYPED_TYPES and self.version in FOXPRO_DOUBLE_VERSIONS:
            return None
        if self.version in DBASE_7_VERSIONS and type_ in DBASE_7_KINDS:
            return DBASE_7_KINDS[type_] if BINARY_SIZES[type_] == field.length else "text"
        if type_ == "B" and self.version in FOXPRO_DOUBLE_VERSIONS:
            return "double" if field.length == 8 else "text"
        if type_ in MEMO_TYPES:
            return "memo"
        if BINARY_SIZES.get(type_) != field.length:
            return "text"
        return {"I": "integer", "+": "integer", "Y": "currency", "T": "datetime",
                "@": "datetime", "O": "double"}[type_]

    def memo(self, field, raw, page, label_codec):
        """The text of the memo that `raw` names, as the document holds it."""
        block = self.parser._parse_memo_index(raw)
        if block == 0 or self.memos is None:
            return ""
        memo = self.memos[block]
        if memo is None:
            return ""
        # By the field's type, whatever a FoxPro block's type word says.
        if field.type in BINARY_MEMO_TYPES:
            return base64.b64encode(memo).decode("ascii")
        return clean_text(bytes(memo).rstrip(b"\r\n "), page, label_codec)

    def expected(self, field, raw, page, label_codec):
        """What the document holds for `field` stored as `raw`: the exact
        text, or a float for a double; None when it is not compared."""
        kind = self.kind(field)
        if kind is None:
            return None
        if kind == "text":
            return expected_value(raw, page, label_codec)
        if kind == "memo":
            return self.memo(field, raw, page, label_codec)
        if kind == "integer":
            return str(self.parser.parseI(field, raw))
        if kind == "currency":
            return f"{self.parser.parseY(field, raw):.4f}"
        if kind == "datetime":
            return iso_datetime(self.parser.parseT(field, raw))
        if kind == "dbase7_integer":
            return str(struct.unpack(">I", raw)[0] - SIGN_BIT_32)
        if kind == "dbase7_double":
            return dbase7_double(raw)
        if kind == "timestamp":
            return dbase7_timestamp(raw)
        if field.type == "B":
            return self.parser.parseB(field, raw)
        return self.parser.parseO(field, raw)


def dbase7_double(raw):
    """The double that dBASE 7 stores as `raw`: positive with its sign bit
    set, negative with every bit inverted."""
    stored = struct.unpack(">Q", raw)[0]
    stored = stored & ~SIGN_BIT_64 if stored & SIGN_BIT_64 else ~stored & ALL_BITS_64
    return struct.unpack(">d", struct.pack(">Q", stored))[0]


def dbase7_timestamp(raw):
    """The dBASE 7 timestamp `raw` as ISO 8601; empty before its first day,
    and for a count that is no date from 0001 to 9999."""
    milliseconds = struct.unpack(">d", raw)[0]
    if not DAY_MILLISECONDS <= milliseconds < TIMESTAMP_DAY_LIMIT * DAY_MILLISECONDS:
        return ""
    count = int(milliseconds)
    moment = datetime.datetime(1, 1, 1) + datetime.timedelta(
        days=count // DAY_MILLISECONDS - 1, milliseconds=count % DAY_MILLISECONDS)
    return iso_datetime(moment)


def iso_datetime(value):
    """`value` as ISO 8601, with milliseconds when there are any; empty for
    None."""
    if value is None:
        return ""
    text = (f"{value.year:04d}-{value.month:02d}-{value.day:02d}T"
            f"{value.hour:02d}:{value.minute:02d}:{value.second:02d}")
    milliseconds = round(value.microsecond / 1000)
    return text + (f".{milliseconds:03d}" if milliseconds else "")


def significant_digits(text):
    """The digits of a number's text without its sign, point, exponent and
    the zeros at either end."""
    mantissa = text.lstrip("+-").lower().split("e")[0]
    return mantissa.replace(".", "").strip("0")


def double_matches(have, want):
    """Whether `have` is the shortest text that reads back as the double
    `want`, with INF, -INF and NaN as XML Schema spells them."""
    if math.isnan(want):
        return have == "NaN"
    if math.isinf(want):
        return have == ("INF" if want > 0 else "-INF")
    if not have or not all(c in "0123456789+-.e" for c in have):
        return False
    try:
        got = float(have)
    except ValueError:
        return False
    same = got == want and math.copysign(1, got) == math.copysign(1, want)
    return same and significant_digits(have) == significant_digits(repr(want))


def korvane_command():
    exe = os.environ.get("KORVANE_EXE") or str(REPOSITORY / "build" / "default" / "korvane")
    return shlex.split(os.environ.get("KORVANE_WRAPPER", "")) + [exe]


def companions(table):
    """The memo and code page files beside `table`: same base name, an
    extension .fpt, .dbt or .cpg in any case."""
    found = []
    for entry in table.parent.iterdir():
        if entry.stem == table.stem and entry.suffix.lower() in (".fpt", ".dbt", ".cpg"):
            found.append(entry)
    return sorted(found)


def missing_memo_file(table):
    """Whether `table` has memo fields and no memo file beside it."""
    reference = Reference(table)
    reference.close()
    has_memo = any(reference.kind(field) == "memo" for field in reference.fields)
    has_file = any(entry.suffix.lower() in (".fpt", ".dbt") for entry in companions(table))
    return has_memo and not has_file


def convert(table, label, well_formed, work):
    """Converts `table` in the empty directory `work`, through symbolic links
    to it (as <base>.dbf, since the program appends that extension) and to
    its companions; returns (exit status, standard error, document path)."""
    base = table.stem
    (work / (base + ".dbf")).symlink_to(table.resolve())
    for companion in companions(table):
        (work / companion.name).symlink_to(companion.resolve())
    lines = (["WELL-FORMED"] if well_formed else []) + ([label] if label else []) + [base + ".dbf"]
    (work / "korvane.ini").write_bytes(("\r\n".join(lines) + "\r\n").encode("ascii"))
    try:
        done = subprocess.run(korvane_command(), cwd=work, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=RUN_SECONDS, check=False)
        status, errors = done.returncode, done.stderr.decode("utf-8", "replace").strip()
    except subprocess.TimeoutExpired:
        status, errors = None, f"no end after {RUN_SECONDS} s"
    return status, errors, work / (base + ".xml")


def xmllint_accepts(document):
    done = subprocess.run(["xmllint", "--noout", "--huge", str(document)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    return done.returncode == 0, done.stderr.decode("utf-8", "replace").strip()


def parse(document):
    """The document's root element as lxml parses it, or the error's text."""
    parser = etree.XMLParser(huge_tree=True, resolve_entities=False, no_network=True)
    try:
        return etree.parse(str(document), parser).getroot(), ""
    except etree.XMLSyntaxError as error:
        return None, str(error)


class Outcome:
    """What one table under one label gave."""

    def __init__(self):
        self.converted = False
        self.xmllint_ok = False
        self.lxml_ok = False
        self.matching = 0
        self.compared = 0
        self.problems = []
        # Why the values cannot be held to dbfread's, when they cannot.
        self.excuse = ""
        # The table has memo fields and no memo file: the document is whole
        # and the exit status is 3, as it should be.
        self.memo_file_missing = False
        # Values dbfread cannot read, which are not compared, and what it
        # said about the first of them.
        self.unread = 0
        self.notes = []

    def failed(self):
        if not self.converted or not self.xmllint_ok or not self.lxml_ok:
            return True
        return not self.excuse and (self.matching != self.compared or bool(self.problems))


def compare(root, table, label_codec, outcome):
    """Holds the parsed document to dbfread's reading of the table: the root
    and record names, the records, the fields of each in order, and the
    values of the compared types; counts and notes into `outcome`."""
    header = table.read_bytes()[:64]
    page = table_code_page(table, header)
    try:
        reference = Reference(table)
    except Exception as error:  # dbfread's own failures are a finding too
        outcome.problems.append(f"dbfread cannot read the table: {error!r}")
        return
    try:
        compare_records(root, table, reference, page, label_codec, outcome)
    finally:
        reference.close()


def compare_records(root, table, reference, page, label_codec, outcome):
    """compare() on the table as `reference` reads it."""
    outcome.excuse = reference.note
    written = [(number, field) for number, field in enumerate(reference.fields)
               if field.type not in UNWRITTEN_TYPES]
    if not name_matches(root.tag, decode(table.stem.encode("utf-8"), None, "cp1252")):
        outcome.problems.append(f"root element {root.tag!r}")
    children = list(root)
    if len(children) != len(reference.records):
        outcome.problems.append(f"{len(children)} records, dbfread reads "
                                f"{len(reference.records)}")
    names = [decode(field.name.encode("latin_1"), page, label_codec) for _, field in written]
    for record_number, (element, values) in enumerate(zip(children, reference.records), start=1):
        if element.tag != "RECORD":
            outcome.problems.append(f"record {record_number} is named {element.tag!r}")
        columns = list(element)
        if len(columns) != len(written):
            outcome.problems.append(f"record {record_number} has {len(columns)} fields, "
                                    f"not {len(written)}")
            continue
        for column, name, (number, field) in zip(columns, names, written):
            if record_number == 1 and not name_matches(column.tag, name):
                outcome.problems.append(f"field {name!r} is named {column.tag!r}")
            raw = values[number]
            if column.get(XSI_NIL) == "true":
                # A null, which check_typed_values.py holds to _NullFlags.
                continue
            try:
                want = reference.expected(field, raw, page, label_codec)
            except (ValueError, OSError, struct.error) as error:
                outcome.unread += 1
                if outcome.unread <= SHOWN_MISMATCHES:
                    outcome.notes.append(f"record {record_number} {column.tag}: dbfread "
                                         f"cannot read {raw!r}: {error}")
                continue
            if want is None:
                continue
            outcome.compared += 1
            have = column.text or ""
            if have == want if isinstance(want, str) else double_matches(have, want):
                outcome.matching += 1
            elif outcome.compared - outcome.matching <= SHOWN_MISMATCHES:
                outcome.problems.append(f"record {record_number} {column.tag}: {have[:200]!r}, "
                                        f"expected {want!r:.200} from {raw!r}")


def check_table(table, label, label_codec):
    """Converts `table` in the well-formed mode under `label` and checks the
    document."""
    outcome = Outcome()
    with tempfile.TemporaryDirectory(prefix="korvane-wf-") as work:
        status, errors, document = convert(table, label, True, pathlib.Path(work))
        outcome.converted = status == 0 and document.exists()
        if (status == 3 and document.exists() and "not found" in errors
                and missing_memo_file(table)):
            outcome.converted = True
            outcome.memo_file_missing = True
        elif not outcome.converted:
            outcome.problems.append(f"exit status {status}: {errors}")
            if not document.exists():
                return outcome
        outcome.xmllint_ok, message = xmllint_accepts(document)
        if not outcome.xmllint_ok:
            outcome.problems.append("xmllint: " + message.splitlines()[0])
        root, message = parse(document)
        outcome.lxml_ok = root is not None
        if root is None:
            outcome.problems.append("lxml: " + message)
            return outcome
        compare(root, table, label_codec, outcome)
    return outcome


def default_mode_accepted(table, label):
    """Whether the default mode's document of `table` under `label` is one
    that xmllint accepts."""
    with tempfile.TemporaryDirectory(prefix="korvane-default-") as work:
        status, _, document = convert(table, label, False, pathlib.Path(work))
        return status == 0 and document.exists() and xmllint_accepts(document)[0]


def readable_tables(given):
    """The tables of `given` that the program reads: all but the dBASE II
    ones."""
    tables = []
    for entry in given:
        with entry.open("rb") as stream:
            version = stream.read(1)
        if version and version[0] == DBASE_II_VERSION:
            continue
        tables.append(entry)
    return tables


def yes_no(flag):
    return "yes" if flag else "NO"


def main(arguments):
    given = [pathlib.Path(argument) for argument in arguments]
    for table in given:
        if not table.is_file():
            print(f"check_well_formed_corpus: no table {table}", file=sys.stderr)
            return 2
    tables = readable_tables(given)
    if not tables:
        print("check_well_formed_corpus: no table to check (usage: check_well_formed_corpus.py"
              " TABLE...)", file=sys.stderr)
        return 2
    width = max(len(table.name) for table in tables)
    print(f"{'table':{width}}  {'label':12}  converted  xmllint  lxml  values matching")
    failures = 0
    totals = {}
    for table in tables:
        for label, label_codec in LABELS:
            outcome = check_table(table, label, label_codec)
            shown = label or "(default)"
            converted = "exit 3*" if outcome.memo_file_missing else yes_no(outcome.converted)
            print(f"{table.name:{width}}  {shown:12}  {converted:9}  "
                  f"{yes_no(outcome.xmllint_ok):7}  {yes_no(outcome.lxml_ok):4}  "
                  f"{outcome.matching}/{outcome.compared}"
                  + (f" ({outcome.unread} unread by dbfread)" if outcome.unread else ""))
            if outcome.excuse:
                print(f"    not held to dbfread: {outcome.excuse}")
            for problem in outcome.problems + outcome.notes:
                print(f"    {problem}")
            failures += outcome.failed()
            total = totals.setdefault(shown, [0, 0, 0, 0, 0])
            total[0] += outcome.converted
            total[1] += outcome.xmllint_ok
            total[2] += outcome.lxml_ok
            total[3] += not outcome.failed() and not outcome.excuse
            total[4] += bool(outcome.excuse)
    print()
    print(f"well-formed mode, {len(tables)} tables:")
    for shown, (converted, xmllint_ok, lxml_ok, matching, excused) in totals.items():
        print(f"  {shown:12}  converted {converted}, xmllint {xmllint_ok}, lxml {lxml_ok}, "
              f"matching dbfread {matching}, not comparable {excused}")
    print("  (exit 3*: memo fields and no memo file beside the table; the document is whole)")
    print(f"default mode, {len(tables)} tables (for information):")
    for label, _ in LABELS:
        accepted = sum(default_mode_accepted(table, label) for table in tables)
        print(f"  {label or '(default)':12}  xmllint accepts {accepted} of {len(tables)}")
    if failures:
        print(f"{failures} table and label pairs fail in the well-formed mode", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
