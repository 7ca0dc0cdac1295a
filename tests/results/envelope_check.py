"""Computes the envelope of H5 result files with h5py and numpy alone and
compares it with an envelope workbook read with openpyxl, cell by cell.

Usage: envelope_check.py BOOK.xlsx PLUGIN_DIR CRITERIA_JSON SEGMENTS_JSON H5 [H5 ...]

CRITERIA_JSON: [["Air_Velocity", 11.0], ...]; SEGMENTS_JSON: [1, 2] or [].

For every table sheet of the workbook: every key row, and for every quantity
of its heading row the maximum, the minimum and the value of largest
magnitude, each with its file stem and time (the first run, then the first
time, keeps a tie), and whether the value cell is filled red (over a limit of
a criterion on that column, at a segment the criteria apply to). For the
sheet Exceedances: every value over a limit in every run, in the order of the
share of the limit they are over. Prints JSON: {"tables": {code: rows
checked}, "cells": cells compared, "mismatches": [...], "exceedances":
[[file, table, key, column, time, value], ...] as computed, "red": [sheet!cell, ...]}.
"""
import json
import math
import os
import sys

import h5py
import numpy as np
import openpyxl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h5_dump  # noqa: E402

RED = "FFFF0000"
EXTREMES = ("Max", "Min", "Largest_Magnitude")


def read_runs(paths, plugins):
    h5py.h5pl.prepend(plugins.encode())
    runs = []
    for p in paths:
        with h5py.File(p, "r") as f:
            tables = {}
            for code in f["data"]:
                t = h5_dump.read_table(f["data"][code], [])
                tables[code] = t
            runs.append((os.path.splitext(os.path.basename(p))[0], tables))
    return runs


def number(v):
    return float("nan") if v in ("nan", None) else float(v)


def key_text(levels, key, kinds):
    parts = []
    for name, v, integer in zip(levels, key, kinds):
        parts.append("%s %s" % (name, int(v) if integer else repr(float(v))))
    return ", ".join(parts)


def main():
    book_path, plugins, criteria_json, segments_json = sys.argv[1:5]
    criteria = json.loads(criteria_json)
    segments = set(float(s) for s in json.loads(segments_json))
    runs = read_runs(sys.argv[5:], plugins)
    wb = openpyxl.load_workbook(book_path)
    out = {"tables": {}, "cells": 0, "mismatches": [], "exceedances": [], "red": []}

    def mismatch(text):
        if len(out["mismatches"]) < 50:
            out["mismatches"].append(text)

    def checked_key(levels, key):
        if not segments or "Segment" not in levels:
            return True
        return float(key[levels.index("Segment")]) in segments

    all_ex = []
    for ws in wb.worksheets:
        if ws.title in ("Exceedances", "Sources"):
            continue
        code = ws.title
        heads = [c.value for c in ws[5]]
        # The key levels are the columns before the first quantity triple.
        first_q = next(k for k, h in enumerate(heads) if h and h.endswith("_Max"))
        levels = heads[:first_q]
        quantities = [h[: -len("_Max")] for h in heads[first_q::9]]
        # The envelope computed here: key -> quantity -> [max, min, mag] as (value, file, time).
        env = {}
        kinds = None
        for stem, tables in runs:
            t = tables.get(code)
            if t is None:
                continue
            lv = {s["name"]: s for s in t["levels"]}
            time = np.array([number(v) for v in lv["Time"]["values"]])
            keys = list(zip(*[[number(v) for v in lv[name]["values"]] for name in levels]))
            kinds = [lv[name]["dtype"].startswith("int") for name in levels]
            cols = {s["name"]: np.array([number(v) for v in s["values"]]) for s in t["columns"] if s["dtype"] != "text"}
            order = np.argsort(time, kind="stable")
            for q in quantities:
                if q not in cols:
                    continue
                values = cols[q]
                for r in order:
                    v = values[r]
                    if math.isnan(v):
                        continue
                    cell = env.setdefault(keys[r], {}).get(q)
                    here = (float(v), stem, float(time[r]))
                    if cell is None:
                        env[keys[r]][q] = [here, here, here]
                        continue
                    if v > cell[0][0]:
                        cell[0] = here
                    if v < cell[1][0]:
                        cell[1] = here
                    if abs(v) > abs(cell[2][0]):
                        cell[2] = here
                for crit, limit in criteria:
                    if crit != q:
                        continue
                    for r in order:
                        v = values[r]
                        if not math.isnan(v) and abs(v) > limit and checked_key(levels, keys[r]):
                            all_ex.append((stem, code, keys[r], levels, kinds, q, float(time[r]), float(v), limit))
        rows = 0
        for k, key in enumerate(sorted(env)):
            row = 6 + k
            rows += 1
            got_key = tuple(float(ws.cell(row, c + 1).value) for c in range(len(levels)))
            if got_key != tuple(float(x) for x in key):
                mismatch("%s row %d: key %r, expected %r" % (code, row, got_key, key))
            for qi, q in enumerate(quantities):
                for ei, name in enumerate(EXTREMES):
                    col = first_q + 1 + qi * 9 + ei * 3
                    want = env[key].get(q)
                    got = tuple(ws.cell(row, col + d).value for d in range(3))
                    out["cells"] += 3
                    if want is None:
                        if got != (None, None, None):
                            mismatch("%s row %d %s_%s: %r, expected empty" % (code, row, q, name, got))
                        continue
                    w = want[ei]
                    if got[0] != w[0] or got[1] != w[1] or got[2] != w[2]:
                        mismatch("%s row %d %s_%s: %r, expected %r" % (code, row, q, name, got, w))
                    red = any(c == q and abs(w[0]) > limit for c, limit in criteria) and checked_key(levels, key)
                    c = ws.cell(row, col)
                    is_red = c.fill is not None and c.fill.patternType == "solid" and c.fill.fgColor.rgb == RED
                    if is_red:
                        out["red"].append("%s!%s" % (code, c.coordinate))
                    if red != is_red:
                        mismatch("%s!%s: red fill %r, expected %r" % (code, c.coordinate, is_red, red))
        if ws.max_row != 5 + rows:
            mismatch("%s: %d rows, expected %d" % (code, ws.max_row - 5, rows))
        out["tables"][code] = rows

    # The exceedances, the farthest over (as a share of the limit) first.
    def share(e):
        by = abs(e[7]) - e[8]
        return by / e[8] if e[8] > 0 else float("inf")

    all_ex.sort(key=lambda e: (-share(e), -(abs(e[7]) - e[8])))
    ws = wb["Exceedances"]
    for k, e in enumerate(all_ex):
        stem, code, key, levels, kinds, q, time, v, limit = e
        want = [stem, code, key_text(levels, key, kinds), q, time, v, limit]
        got = [ws.cell(6 + k, c + 1).value for c in range(7)]
        out["cells"] += 7
        if got != want:
            mismatch("Exceedances row %d: %r, expected %r" % (6 + k, got, want))
        c = ws.cell(6 + k, 6)
        if not (c.fill is not None and c.fill.patternType == "solid" and c.fill.fgColor.rgb == RED):
            mismatch("Exceedances!%s is not red" % c.coordinate)
        out["exceedances"].append(want[:6])
    if ws.max_row != 5 + len(all_ex):
        mismatch("Exceedances: %d rows, expected %d" % (ws.max_row - 5, len(all_ex)))
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
