"""Reads a plots workbook with openpyxl and checks its charts against the
tables of the same results as tw-dump --csv wrote them.

Usage: plots_check.py BOOK.xlsx CSVDIR [CSVDIR ...]

With one CSV folder the book is a single run's: a series named "Segment N"
plots SSA (Airflow or Air_Velocity, by the chart sheet's name) of segment N,
"Segment N-K" SST Air_Temp of subsegment K; "Train N..." TRA Speed or
Location of train N; a profile (sheet "RTn ...") the values at its time
along route n, at the chainages worked out here from form 8F. With several
folders (in the book's order) each series is one run's, named by the stem of
the folder's printout, on a per-segment chart.

Prints JSON: {"charts": [{"sheet", "title", "x_title", "y_title",
"series": [{"name", "x_ref", "y_ref", "points", "checked"}]}],
"about": {label: text}, "mismatches": [text]}.
"""
import csv
import json
import math
import os
import re
import sys

import openpyxl


def rich_text(title):
    if title is None or title.tx is None or title.tx.rich is None:
        return None
    out = ""
    for p in title.tx.rich.p:
        for r in p.r or []:
            out += r.t
    return out


def cells(wb, ref):
    m = re.fullmatch(r"(?:'((?:[^']|'')+)'|([^!]+))!\$([A-Z]+)\$(\d+):\$([A-Z]+)\$(\d+)", ref)
    if not m:
        m1 = re.fullmatch(r"(?:'((?:[^']|'')+)'|([^!]+))!\$([A-Z]+)\$(\d+)", ref)
        name = (m1.group(1) or "").replace("''", "'") or m1.group(2)
        return [wb[name][m1.group(3) + m1.group(4)].value]
    name = (m.group(1) or "").replace("''", "'") or m.group(2)
    ws = wb[name]
    return [c[0].value for c in ws[m.group(3) + m.group(4):m.group(5) + m.group(6)]]


def num(text):
    return float(text) if text not in ("", None) else None


def read_csv(folder, code):
    path = os.path.join(folder, code + ".csv")
    if not os.path.exists(path):
        return []
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def half_even(v, digits=1):
    return round(v, digits)


def route_points(meta, sst_rows):
    """Subsegment midpoints and segment midpoints of every route (IP or SI as printed)."""
    last = max(float(r["Time"]) for r in sst_rows)
    count = {}
    for r in sst_rows:
        if float(r["Time"]) == last:
            s = int(r["Segment"])
            count[s] = count.get(s, 0) + 1
    f8 = meta["form_8f_segment"]
    subs, segs = [], []
    for route, seg, back, fwd in f8["data"]:
        n = count[abs(seg)]
        length = (fwd - back) / n
        for i in range(1, n + 1):
            point = math.trunc(back + length * i - length / 2)
            sub = i if seg > 0 else n + 1 - i
            subs.append((route, abs(seg), sub, point))
        segs.append((route, abs(seg), 0, (back + fwd) / 2))
    state = meta.get("ses_version")
    factor = 0.3048 if state == "SI from IP" else (1 / 0.3048 if state == "IP from SI" else 1.0)
    return ([(a, b, c, half_even(p * factor)) for a, b, c, p in subs],
            [(a, b, c, half_even(p * factor)) for a, b, c, p in segs])


def close(a, b):
    return a is not None and b is not None and abs(a - b) <= 1e-9 * max(1.0, abs(b))


def same(xs, ys, ex, ey):
    return len(xs) == len(ex) and all(close(a, b) for a, b in zip(xs, ex)) and \
        len(ys) == len(ey) and all(close(a, b) for a, b in zip(ys, ey))


def history(rows, where, column):
    pts = []
    for r in rows:
        if all(int(r[k]) == v for k, v in where.items()) and num(r[column]) is not None:
            pts.append((float(r["Time"]), num(r[column])))
    pts.sort(key=lambda p: p[0])
    return [p[0] for p in pts], [p[1] for p in pts]


def profile(rows, column, points, route, time, keyed_by_sub):
    at = {}
    for r in rows:
        if float(r["Time"]) == time and num(r[column]) is not None:
            at.setdefault((int(r["Segment"]), int(r["Sub"]) if keyed_by_sub else 0), num(r[column]))
    xs, ys = [], []
    for rt, seg, sub, p in points:
        if rt == route and (seg, sub) in at:
            xs.append(p)
            ys.append(at[(seg, sub)])
    return xs, ys


class Run:
    def __init__(self, folder):
        self.meta = json.load(open(os.path.join(folder, "metadata.json")))
        self.name = os.path.splitext(os.path.basename(self.meta["file_path"]))[0]
        self.ssa = read_csv(folder, "SSA")
        self.sst = read_csv(folder, "SST")
        self.tra = read_csv(folder, "TRA")
        try:
            self.subs, self.segs = route_points(self.meta, self.sst)
        except (KeyError, ValueError):
            self.subs, self.segs = [], []


def expected(sheet, name, runs):
    """The points a series should plot, worked out from the tables; None when the series is not recognised."""
    several = len(runs) > 1
    m = re.fullmatch(r"RT(\d+) (Air_Temp|Air_Velocity)", sheet)
    if m:
        route, column = int(m.group(1)), m.group(2)
        t = re.search(r"([-0-9.e]+) s$", name)
        run = runs[0] if not several else next(r for r in runs if name.startswith(r.name + " at "))
        time = float(t.group(1))
        if column == "Air_Temp":
            return profile(run.sst, column, run.subs, route, time, True)
        return profile(run.ssa, column, run.segs, route, time, False)
    if several:
        run = next(r for r in runs if r.name == name)
        m = re.fullmatch(r"(Airflow|Air_Velocity) (-?\d+)", sheet)
        if m:
            return history(run.ssa, {"Segment": int(m.group(2))}, m.group(1))
        m = re.fullmatch(r"Air_Temp (-?\d+)-(\d+)", sheet)
        if m:
            return history(run.sst, {"Segment": int(m.group(1)), "Sub": int(m.group(2))}, "Air_Temp")
        return None
    run = runs[0]
    m = re.fullmatch(r"Segment (-?\d+)", name)
    if m and sheet in ("Airflow", "Air_Velocity"):
        return history(run.ssa, {"Segment": int(m.group(1))}, sheet)
    m = re.fullmatch(r"Segment (-?\d+)-(\d+)", name)
    if m and sheet == "Air_Temp":
        return history(run.sst, {"Segment": int(m.group(1)), "Sub": int(m.group(2))}, "Air_Temp")
    m = re.match(r"Train (\d+)", name)
    if m and sheet in ("Train speed", "Train path"):
        return history(run.tra, {"Train_Number": int(m.group(1))}, "Speed" if sheet == "Train speed" else "Location")
    return None


def main():
    wb = openpyxl.load_workbook(sys.argv[1])
    runs = [Run(f) for f in sys.argv[2:]]
    out = {"charts": [], "about": {}, "mismatches": []}
    if "About" in wb.sheetnames:
        for row in wb["About"].iter_rows(values_only=True):
            if row and row[0] is not None and len(row) > 1:
                out["about"][str(row[0])] = row[1]
    for cs in wb.chartsheets:
        for chart in cs._charts:
            entry = {"sheet": cs.title, "title": rich_text(chart.title), "x_title": rich_text(chart.x_axis.title),
                     "y_title": rich_text(chart.y_axis.title), "series": []}
            for s in chart.series:
                name_ref = s.tx.strRef.f
                name = cells(wb, name_ref)[0]
                x_ref, y_ref = s.xVal.numRef.f, s.yVal.numRef.f
                xs, ys = cells(wb, x_ref), cells(wb, y_ref)
                want = expected(cs.title, name, runs)
                checked = want is not None
                if checked and not same(xs, ys, want[0], want[1]):
                    out["mismatches"].append("%s / %s: %d points plotted, %d expected; first plotted %s, expected %s" % (
                        cs.title, name, len(xs), len(want[0]), list(zip(xs, ys))[:3], list(zip(*want))[:3]))
                entry["series"].append({"name": name, "x_ref": x_ref, "y_ref": y_ref, "points": len(xs),
                                        "checked": checked})
            out["charts"].append(entry)
    print(json.dumps(out))


main()
