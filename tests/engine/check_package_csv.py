#!/usr/bin/env python3
"""Reads every package file in a folder with Python's csv module, as the seller tool's users'
spreadsheets would, and checks that each row has the dialect's number of fields."""

import csv
import io
import pathlib
import sys

FIELDS = {4: 46, 5: 49}


def check(path: pathlib.Path) -> list[str]:
    data = path.read_bytes()
    problems = []
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append("starts with a byte-order mark")
    if b"\n" in data.replace(b"\r\n", b"") and b"\r\n" not in data:
        problems.append("lines do not end with CR LF")
    text = data.decode("gbk")  # strict: every byte sequence must be GBK
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    if not rows:
        return problems + ["empty file"]
    if rows[0][0] == "version 1.00":
        fields, header_rows = FIELDS[5], 3
        if len(rows[0]) != 48 or any(rows[0][1:]):
            problems.append("version line is not 'version 1.00' and 47 commas")
    else:
        fields, header_rows = FIELDS[4], 1
    first = 1 if header_rows == 3 else 0
    for number, row in enumerate(rows[first:], start=first + 1):
        if len(row) != fields:
            problems.append(f"row {number} has {len(row)} fields, not {fields}")
    if len(rows) <= header_rows:
        problems.append("no package rows")
    return problems


def main() -> int:
    folder = pathlib.Path(sys.argv[1])
    files = sorted(folder.glob("*.csv"))
    if not files:
        print(f"no package files in {folder}")
        return 1
    failed = False
    for path in files:
        problems = check(path)
        for problem in problems:
            print(f"{path.name}: {problem}")
        failed = failed or bool(problems)
        if not problems:
            print(f"{path.name}: ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
