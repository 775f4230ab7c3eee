#!/usr/bin/python3
"""Holds the schema that korvane writes beside a well-formed document (a
SCHEMA line in korvane.ini) to xmllint, the reference validator:

1. the schema accepts exactly the lexical forms its types promise: for one
   table per typed field, hand-written documents of valid values, empty
   elements, values kept in the attribute `stored` and nulls validate, and
   stored forms that are no value of the type do not;
2. the document of a generated Visual FoxPro table that holds every field
   type, with values, blanks, nulls and stored values that are not valid
   for their types, and of a dBASE III table, validates against its schema;
3. the document of every real table it is given validates against its
   schema, under each of the three labels.

Usage:

    check_schema.py [TABLE...]

scripts/ci/56-schema.sh gives it every table of the corpus (../shared/corpus
beside the repository) as scripts/lib/common.sh lists them. The binary is
KORVANE_EXE (default build/default/korvane in the repository); when
KORVANE_WRAPPER is set, its words run the binary. Each table is converted in
a temporary directory of its own, a real one through symbolic links to it
and the files beside it, so that nothing is written into the corpus. Exits
with 1 when any check fails.

Needs Debian's libxml2-utils."""
import datetime
import os
import pathlib
import shlex
import struct
import subprocess
import sys
import tempfile

REPOSITORY = pathlib.Path(__file__).resolve().parent.parent
RUN_SECONDS = 120
DBASE_II_VERSION = 0x02
LABELS = ["UTF-8", "windows-1252", None]
XSI = "http://www.w3.org/2001/XMLSchema-instance"

# Visual FoxPro: version byte, the 263-byte backlink after the descriptors,
# and the flag byte of a nullable field.
FOXPRO = 0x30
FOXPRO_BACKLINK = 263
NULLABLE = 0x02
NULL_FLAGS = ("_NullFlags", "0", 1, 0, 0x05)
# The language driver byte of windows-1252.
DRIVER_1252 = 0x03
# Julian day number of 0001-01-01 minus its ordinal: the day numbers of T.
JULIAN_OFFSET = 1_721_425
MEMO_BLOCK = 64


def korvane_command():
    exe = os.environ.get("KORVANE_EXE") or str(REPOSITORY / "build" / "default" / "korvane")
    return shlex.split(os.environ.get("KORVANE_WRAPPER", "")) + [exe]


def build_table(version, fields, records, language_driver=DRIVER_1252):
    """The bytes of a table of `version` whose fields are (name, type,
    length, decimals, flags) and whose records are lists of field bytes."""
    record_length = 1 + sum(field[2] for field in fields)
    backlink = FOXPRO_BACKLINK if version == FOXPRO else 0
    header_length = 32 + 32 * len(fields) + 1 + backlink
    header = struct.pack("<BBBBIHH", version, 126, 1, 4, len(records), header_length,
                         record_length)
    header += bytes(17) + bytes([language_driver]) + bytes(2)
    descriptors = b""
    offset = 1
    for name, type_, length, decimals, flags in fields:
        descriptors += (name.encode("ascii").ljust(11, b"\0") + type_.encode("latin_1")
                        + struct.pack("<I", offset) + bytes([length, decimals, flags])
                        + bytes(13))
        offset += length
    body = b""
    for record in records:
        assert all(len(value) == field[2] for value, field in zip(record, fields)), record
        body += b" " + b"".join(record)
    return header + descriptors + b"\r" + bytes(backlink) + body + b"\x1a"


def build_memo_file(memos):
    """The bytes of a FoxPro memo file with the (type, bytes) memos in blocks
    of MEMO_BLOCK bytes, and the block number of each."""
    blocks = []
    next_block = 512 // MEMO_BLOCK
    data = b""
    for memo_type, content in memos:
        blocks.append(next_block)
        stored = struct.pack(">II", memo_type, len(content)) + content
        stored += bytes(-len(stored) % MEMO_BLOCK)
        data += stored
        next_block += len(stored) // MEMO_BLOCK
    header = struct.pack(">I", next_block) + bytes(2) + struct.pack(">H", MEMO_BLOCK)
    return header + bytes(512 - len(header)) + data, blocks


def run_korvane(work, base, label="UTF-8"):
    """Converts `base`.dbf in `work` in the well-formed mode with a schema;
    returns (exit status, standard error)."""
    lines = ["WELL-FORMED", "SCHEMA"] + ([label] if label else []) + [base + ".dbf"]
    (work / "korvane.ini").write_bytes(("\r\n".join(lines) + "\r\n").encode("ascii"))
    try:
        done = subprocess.run(korvane_command(), cwd=work, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=RUN_SECONDS, check=False)
    except subprocess.TimeoutExpired:
        return None, f"no end after {RUN_SECONDS} s"
    return done.returncode, done.stderr.decode("utf-8", "replace").strip()


def validate(schema, document):
    """Whether xmllint accepts `document` against `schema`, and its first
    complaint."""
    done = subprocess.run(["xmllint", "--noout", "--huge", "--schema", str(schema),
                           str(document)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          check=False)
    lines = [line for line in done.stderr.decode("utf-8", "replace").splitlines()
             if not line.endswith(" validates")]
    return done.returncode == 0, (lines[0] if lines else "")


def julian(date, milliseconds=0):
    return struct.pack("<ii", date.toordinal() + JULIAN_OFFSET, milliseconds)


# One field per table, and documents of its one element: (the element as
# written, whether the schema must accept it). The field is nullable.
TYPE_CASES = [
    (("D", "D", 8, 0), [
        ('<D stored="20051340"/>', True), ("<D>2005-12-31</D>", True),
        ('<D xsi:nil="true"/>', True), ("<D></D>", True), ("<D/>", True),
        ("<D>20051231</D>", False), ("<D>2005-12-31T00:00:00</D>", False)]),
    (("N", "N", 8, 2), [
        ("<N>-0.50</N>", True), ("<N>5.</N>", True), ("<N>12345.67</N>", True),
        ("<N>-1234.56</N>", True), ('<N stored="12-3"/>', True), ("<N></N>", True),
        ("<N>123456.78</N>", False), ("<N>1.234</N>", False), ("<N>12-3</N>", False),
        ("<N>1e5</N>", False)]),
    (("N", "N", 5, 0), [
        ("<N>99999</N>", True), ("<N>-9999</N>", True), ("<N>5.</N>", True),
        ("<N>1.5</N>", False), ("<N>123456</N>", False)]),
    (("F", "F", 20, 10), [
        ("<F>-0.50</F>", True), ("<F>5.</F>", True), ("<F>1.5E+10</F>", True),
        ('<F stored="*****"/>', True), ("<F></F>", True), ("<F>*****</F>", False)]),
    (("L", "L", 1, 0), [
        ("<L>true</L>", True), ("<L>false</L>", True), ("<L></L>", True),
        ('<L stored="X"/>', True), ("<L>T</L>", False), ("<L>?</L>", False)]),
    (("I", "I", 4, 0), [
        ("<I>-2147483648</I>", True), ("<I>2147483647</I>", True),
        ("<I>2147483648</I>", False)]),
    (("Y", "Y", 8, 4), [
        ("<Y>-922337203685477.5808</Y>", True), ("<Y>18.0000</Y>", True),
        ("<Y>1.00001</Y>", False)]),
    (("B", "B", 8, 0), [
        ("<B>2.3</B>", True), ("<B>1e+21</B>", True), ("<B>-0</B>", True), ("<B>INF</B>", True),
        ("<B>-INF</B>", True), ("<B>NaN</B>", True), ("<B>inf</B>", False)]),
    (("T", "T", 8, 0), [
        ("<T>2005-12-31T23:59:59.999</T>", True), ("<T>0001-01-01T00:00:00</T>", True),
        ("<T></T>", True), ("<T>2005-12-31</T>", False)]),
    (("G", "G", 4, 0), [
        ("<G>iVBORw0KGgo=</G>", True), ("<G></G>", True), ("<G>\u2030PNG</G>", False)]),
    (("C", "C", 3, 0), [
        ("<C>abc</C>", True), ("<C>False</C>", True), ("<C></C>", True),
        ("<C>abcdef</C>", False), ('<C stored="x"/>', False)]),
]


def check_type_cases(problems):
    """Part 1: each field type's schema against hand-written documents."""
    checked = 0
    for (name, type_, length, decimals), documents in TYPE_CASES:
        fields = [(name, type_, length, decimals, NULLABLE), NULL_FLAGS]
        with tempfile.TemporaryDirectory(prefix="korvane-schema-") as work:
            work = pathlib.Path(work)
            (work / "t.dbf").write_bytes(build_table(FOXPRO, fields, []))
            status, errors = run_korvane(work, "t")
            if status != 0 or not (work / "t.xsd").exists():
                problems.append(f"type {type_}: exit status {status}: {errors}")
                continue
            for element, accepted in documents:
                document = work / "d.xml"
                document.write_text('<?xml version="1.0" encoding="UTF-8"?>\n'
                                    f'<t xmlns:xsi="{XSI}"><RECORD>{element}</RECORD></t>\n',
                                    encoding="utf-8")
                valid, message = validate(work / "t.xsd", document)
                checked += 1
                if valid != accepted:
                    problems.append(f"type {type_} ({length}, {decimals}): {element} is "
                                    + ("rejected: " + message if accepted else "accepted"))
    return checked


def every_type_tables():
    """The generated tables of part 2: (name, table bytes, memo file bytes or
    None)."""
    memo, blocks = build_memo_file([(1, b"Notiz\r\nzwei Zeilen"), (0, b"\x89PNG\r\n\x1a\n"),
                                    (1, b"text in a general field"), (0, bytes(range(256)))])
    # The nullable fields come first, so that their null bits are bits 0 to
    # 3 whatever bits the varchar fields after them take.
    fields = [
        ("NAME", "C", 10, 0, NULLABLE), ("AMOUNT", "N", 8, 2, NULLABLE),
        ("BORN", "D", 8, 0, NULLABLE), ("OK", "L", 1, 0, NULLABLE),
        ("RATE", "F", 12, 4, 0), ("COUNT", "I", 4, 0, 0), ("PRICE", "Y", 8, 4, 0),
        ("WEIGHT", "B", 8, 2, 0), ("BIG", "O", 8, 0, 0), ("SEEN", "T", 8, 0, 0),
        ("STAMP", "@", 8, 0, 0), ("NOTES", "M", 4, 0, 0), ("PIC", "G", 4, 0, 0),
        ("BLOB", "W", 4, 0, 0), ("PHOTO", "P", 4, 0, 0), ("TAG", "V", 10, 0, 0),
        ("RAW", "Q", 6, 0, 0), ("ODD", "X", 3, 0, 0), NULL_FLAGS,
    ]
    day = datetime.date(2005, 12, 31)

    def block(number):
        return struct.pack("<I", number)

    records = [
        # Values of every type.
        [b"M\xfcller &<", b"  -12.50", b"20051231", b"T", b"   1.5E+10", struct.pack("<i", -7),
         struct.pack("<q", 185_000), struct.pack("<d", 2.3), struct.pack("<d", 1e21),
         julian(day, 45_296_789), julian(datetime.date(1, 1, 1)), block(blocks[0]),
         block(blocks[2]), block(blocks[1]), block(blocks[3]), b"0123456789",
         b"\x89PNG\r\n", b"abc", b"\0"],
        # Blanks.
        [b" " * 10, b" " * 8, b" " * 8, b"?", b" " * 12, bytes(4), bytes(8), bytes(8), bytes(8),
         bytes(8), bytes(8), bytes(4), bytes(4), bytes(4), bytes(4), b"short     ",
         b"\0" * 6, b"   ", b"\0"],
        # Nulls, and stored values that are no value of their type.
        [b" " * 10, b" " * 8, b" " * 8, b" ", b"         abc", struct.pack("<i", 0),
         bytes(8), struct.pack("<d", float("nan")), struct.pack("<d", float("-inf")),
         julian(day), julian(day), bytes(4), bytes(4), bytes(4), bytes(4), b"0123456789",
         b"\xff" * 6, b"\x01\x02\x03", b"\x0f"],
        [b"x" * 10, b"    12-3", b"20051340", b"X", b"****", struct.pack("<i", 0), bytes(8),
         bytes(8), bytes(8), bytes(8), bytes(8), bytes(4), bytes(4), bytes(4), bytes(4),
         b"0123456789", b"abcdef", b"&&&", b"\0"],
        [b"x" * 10, b"********", b"00000000", b"f", b"        5.  ", struct.pack("<i", 0),
         bytes(8), bytes(8), bytes(8), bytes(8), bytes(8), bytes(4), bytes(4), bytes(4),
         bytes(4), b"0123456789", b"abcdef", b"   ", b"\0"],
    ]
    # Text fields padded to their lengths: numbers to the right.
    for record in records:
        for at, (value, field) in enumerate(zip(record, fields)):
            if field[1] in "NF":
                record[at] = value.rjust(field[2])
            elif field[1] in "CVX":
                record[at] = value.ljust(field[2])
    foxpro = build_table(FOXPRO, fields, records)
    dbase3_fields = [("NAME", "C", 10, 0, 0), ("AMOUNT", "N", 6, 2, 0), ("BORN", "D", 8, 0, 0),
                     ("OK", "L", 1, 0, 0), ("RATE", "F", 8, 3, 0)]
    dbase3_records = [[b"K\xf6ln      ", b"  1.50", b"19601101", b"y", b"  -0.125"],
                      [b" " * 10, b" " * 6, b"00000000", b" ", b" " * 8],
                      [b"a" * 10, b"**.***", b"1960110 ", b"?", b"1.2.3   "]]
    dbase3 = build_table(0x03, dbase3_fields, dbase3_records)
    return [("every_type", foxpro, memo), ("dbase3", dbase3, None)]


def check_generated(problems):
    """Part 2: documents of generated tables against their schemas."""
    results = []
    for name, table, memo in every_type_tables():
        for label in LABELS:
            with tempfile.TemporaryDirectory(prefix="korvane-schema-") as work:
                work = pathlib.Path(work)
                (work / (name + ".dbf")).write_bytes(table)
                if memo is not None:
                    (work / (name + ".fpt")).write_bytes(memo)
                status, errors = run_korvane(work, name, label)
                valid, message = False, f"exit status {status}: {errors}"
                if status == 0:
                    valid, message = validate(work / (name + ".xsd"), work / (name + ".xml"))
                results.append((f"{name} ({label or 'default label'})", valid, message))
                if not valid:
                    problems.append(f"{name} under {label}: {message}")
    return results


def companions(table):
    found = []
    for entry in table.parent.iterdir():
        if entry.stem == table.stem and entry.suffix.lower() in (".fpt", ".dbt", ".cpg"):
            found.append(entry)
    return sorted(found)


def check_corpus_table(table, label):
    """Part 3: (whether the document validates, what went wrong)."""
    with tempfile.TemporaryDirectory(prefix="korvane-schema-") as work:
        work = pathlib.Path(work)
        base = table.stem
        (work / (base + ".dbf")).symlink_to(table.resolve())
        for companion in companions(table):
            (work / companion.name).symlink_to(companion.resolve())
        status, errors = run_korvane(work, base, label)
        document, schema = work / (base + ".xml"), work / (base + ".xsd")
        # A table whose memo file is missing gives a whole document and exit 3.
        if status not in (0, 3) or not document.exists() or not schema.exists():
            return False, f"exit status {status}: {errors}"
        if status == 3 and "memo file" not in errors:
            return False, f"exit status {status}: {errors}"
        return validate(schema, document)


def main(arguments):
    given = [pathlib.Path(argument) for argument in arguments]
    for table in given:
        if not table.is_file():
            print(f"check_schema: no table {table}", file=sys.stderr)
            return 2
    problems = []
    checked = check_type_cases(problems)
    print(f"types: {checked} documents of single fields held to their schemas")
    for name, valid, message in check_generated(problems):
        print(f"generated {name}: " + ("valid" if valid else "INVALID: " + message))
    tables = []
    for table in given:
        with table.open("rb") as stream:
            version = stream.read(1)
        if version and version[0] != DBASE_II_VERSION:
            tables.append(table)
    width = max([len(table.name) for table in tables] + [5])
    valid_tables = 0
    for table in tables:
        outcomes = [check_corpus_table(table, label) for label in LABELS]
        all_valid = all(valid for valid, _ in outcomes)
        valid_tables += all_valid
        shown = "  ".join(f"{label or 'default'}: {'valid' if valid else 'INVALID'}"
                          for label, (valid, _) in zip(LABELS, outcomes))
        print(f"{table.name:{width}}  {shown}")
        for label, (valid, message) in zip(LABELS, outcomes):
            if not valid:
                print(f"    {label or 'default'}: {message}")
                problems.append(f"{table.name} under {label}: {message}")
    if tables:
        print(f"corpus: {valid_tables} of {len(tables)} tables valid against their schemas "
              "under every label")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
