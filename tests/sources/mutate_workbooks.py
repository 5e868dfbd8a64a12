#!/usr/bin/python3
"""Damaged workbooks must never read silently short.

mutate_workbooks.py READER WORKDIR [--xls N] [--xlsx N] [--seed S]

Writes a 199-row .xls (xlwt) and .xlsx (openpyxl), then N copies of each with one byte changed:
anywhere in the .xls file, and inside the sheet or shared-strings XML of the .xlsx (the zip's
checksums would catch a change of the packed bytes). Each copy is read by the list file reader.
A copy is fine when the reader refuses it or yields every row; it is a silent loss when the
reader says "ok" and fewer rows come out. Prints the counts and exits 1 on any silent loss.
"""
import argparse
import datetime
import os
import random
import sqlite3
import subprocess
import sys
import zipfile

import openpyxl
import xlwt

ROWS = 199


def values(i):
    return [f"reader{i}@example.org", f"Nombre {i} Ñandú", i * 1.5, datetime.datetime(2015, 7, 28, 7, 30) +
            datetime.timedelta(days=i)]


def write_xls(path):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Hoja1")
    when = xlwt.easyxf(num_format_str="DD/MM/YYYY HH:MM")
    for c, name in enumerate(["Email", "Nombre", "Saldo", "Alta"]):
        sheet.write(0, c, name)
    for i in range(1, ROWS + 1):
        row = values(i)
        for c in range(3):
            sheet.write(i, c, row[c])
        sheet.write(i, 3, row[3], when)
    book.save(path)


def write_xlsx(path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Hoja1"
    sheet.append(["Email", "Nombre", "Saldo", "Alta"])
    for i in range(1, ROWS + 1):
        sheet.append(values(i))
    book.save(path)


def rows_read(reader, path, work):
    out = os.path.join(work, "out.sqlite")
    if os.path.exists(out):
        os.remove(out)
    try:
        done = subprocess.run([reader, "excel", "read", path, out, "hoja1$"], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    if done.returncode != 0 or done.stderr or not done.stdout.startswith(b"ok"):
        return None  # refused (or a library that spoke): the program calls it damaged
    with sqlite3.connect(out) as db:
        try:
            return db.execute('SELECT COUNT(*) FROM "Hoja1$"').fetchone()[0]
        except sqlite3.Error:
            return None


def mutate_xls(data, rng):
    data = bytearray(data)
    at = rng.randrange(len(data))
    data[at] = (data[at] + rng.randrange(1, 256)) % 256
    return bytes(data), f"byte {at:#x}"


def mutate_xlsx(parts, rng):
    name = rng.choice([n for n in parts if n in ("xl/worksheets/sheet1.xml", "xl/sharedStrings.xml")])
    data = bytearray(parts[name])
    at = rng.randrange(len(data))
    data[at] = (data[at] + rng.randrange(1, 256)) % 256
    changed = dict(parts)
    changed[name] = bytes(data)
    return changed, f"{name} byte {at}"


def run(kind, count, reader, work, rng):
    original = os.path.join(work, "original." + kind)
    (write_xls if kind == "xls" else write_xlsx)(original)
    expected = rows_read(reader, original, work)
    if expected != ROWS:
        print(f"{kind}: the unchanged file gives {expected} rows, not {ROWS}")
        return 1
    if kind == "xls":
        with open(original, "rb") as f:
            whole = f.read()
    else:
        with zipfile.ZipFile(original) as z:
            parts = {n: z.read(n) for n in z.namelist()}
    refused = whole_read = 0
    losses = []
    copy = os.path.join(work, "copy." + kind)
    for _ in range(count):
        if kind == "xls":
            data, where = mutate_xls(whole, rng)
            with open(copy, "wb") as f:
                f.write(data)
        else:
            changed, where = mutate_xlsx(parts, rng)
            with zipfile.ZipFile(copy, "w", zipfile.ZIP_DEFLATED) as z:
                for n, d in changed.items():
                    z.writestr(n, d)
        got = rows_read(reader, copy, work)
        if got is None:
            refused += 1
        elif got >= ROWS:
            whole_read += 1
        else:
            losses.append(f"{where}: {got} of {ROWS} rows")
    print(f"{kind}: {count} copies, {refused} refused as damaged, {whole_read} read whole, "
          f"{len(losses)} read short without a word")
    for loss in losses[:20]:
        print("  " + loss)
    return 1 if losses else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("reader")
    parser.add_argument("work")
    parser.add_argument("--xls", type=int, default=1500)
    parser.add_argument("--xlsx", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    rng = random.Random(args.seed)
    failed = run("xls", args.xls, args.reader, args.work, rng)
    failed |= run("xlsx", args.xlsx, args.reader, args.work, rng)
    return failed


if __name__ == "__main__":
    sys.exit(main())
