#!/usr/bin/env python3
"""Reads a chart CSV export as a spreadsheet or a script would: checks that the times are ISO 8601 with
an offset and come in order, and prints what it read."""
import csv
import sys
from datetime import datetime

with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f, delimiter=";"))
heading, rows = rows[0], rows[1:]
assert heading[:3] == ["Время", "Вентустановка", "Название"], heading
previous = None
seen = {}
for row in rows:
    at = datetime.fromisoformat(row[0])
    assert at.tzinfo is not None, row[0]
    key = (at, int(row[1]))
    assert previous is None or key >= previous, (previous, key)
    previous = key
    seen.setdefault(at.strftime("%H:%M"), set()).add(at.utcoffset())
print("rows", len(rows))
print("first", rows[0][0], rows[0][1], rows[0][2])
print("last", rows[-1][0], rows[-1][1], rows[-1][2])
print("repeated", " ".join(sorted(t for t, offsets in seen.items() if len(offsets) > 1)))
