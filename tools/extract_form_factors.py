#!/usr/bin/env python3
"""Writes tools/data/waasmaier_kirfel.txt from the form-factor table of the
python3-xraydb database (Debian package python3-xraydb).

Usage: extract_form_factors.py [DATABASE] > tools/data/waasmaier_kirfel.txt
"""
import json
import sqlite3
import sys

DEFAULT_DATABASE = "/usr/lib/python3/dist-packages/xraydb/xraydb.sqlite"


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_DATABASE
    db = sqlite3.connect(path)
    version = db.execute("select tag, date from Version order by id desc limit 1").fetchone()
    rows = db.execute(
        "select atomic_number, element, offset, scale, exponents from Waasmaier "
        "where ion = element order by atomic_number"
    ).fetchall()
    out = sys.stdout
    out.write("# Atomic form factors of the neutral elements,\n")
    out.write("#   f0(s) = a1 exp(-b1 s^2) + ... + a5 exp(-b5 s^2) + c,  s = sin(theta)/lambda in 1/Angstrom,\n")
    out.write("# from D. Waasmaier and A. Kirfel, Acta Cryst. A51 (1995) 416-431.\n")
    out.write("# Extracted by tools/extract_form_factors.py from the table Waasmaier of\n")
    out.write(f"# {path} (Debian package python3-xraydb, database version {version[0]} of {version[1]}).\n")
    out.write("# Columns: Z symbol a1 a2 a3 a4 a5 c b1 b2 b3 b4 b5 (b in Angstrom^2)\n")
    for z, symbol, offset, scale, exponents in rows:
        a = json.loads(scale)
        b = json.loads(exponents)
        if len(a) != 5 or len(b) != 5:
            sys.exit(f"{symbol}: expected 5 Gaussians, found {len(a)} and {len(b)}")
        values = [repr(float(v)) for v in a] + [repr(float(offset))] + [repr(float(v)) for v in b]
        out.write(f"{z} {symbol} " + " ".join(values) + "\n")


if __name__ == "__main__":
    main()
