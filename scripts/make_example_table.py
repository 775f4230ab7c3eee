#!/usr/bin/env python3
"""Writes examples/Kunden.dbf: a dBASE III table of two character fields and
three records, the second marked deleted."""
import pathlib
import struct

FIELDS = [("NAME", 20), ("BETRAG", 8)]
RECORDS = [(" ", ["Meier & Co", "  125.50"]), ("*", ["Alt", "    1.00"]), (" ", ["Schulz", "   -7.25"])]


def table_bytes():
    record_length = 1 + sum(length for _, length in FIELDS)
    header_length = 32 + 32 * len(FIELDS) + 1
    out = bytearray(struct.pack("<B3xiHH20x", 3, len(RECORDS), header_length, record_length))
    for name, length in FIELDS:
        out += struct.pack("<11sc4xB15x", name.encode("ascii"), b"C", length)
    out += b"\x0d"
    for flag, values in RECORDS:
        out += flag.encode("ascii")
        for (_, length), value in zip(FIELDS, values):
            out += value.encode("ascii").ljust(length, b" ")
    out += b"\x1a"
    return bytes(out)


if __name__ == "__main__":
    target = pathlib.Path(__file__).resolve().parent.parent / "examples" / "Kunden.dbf"
    target.write_bytes(table_bytes())
