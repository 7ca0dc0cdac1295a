#!/usr/bin/env python3
"""Checks of the Slurm job array test, with the readers the suite uses.

  products FOLDER NAME...   every NAME.h5 reads back whole (h5py); Summary.xlsx
                            lists exactly these runs and the mean, maximum and
                            minimum workbooks were made from exactly their H5
                            files (openpyxl).
  h5 FILE                   FILE reads back whole.
  watch FOLDER OUT          until SIGTERM: notes every tarnwick process working
                            on a file of FOLDER (first and last time seen) and
                            the temporary product files present at the same
                            moment; writes them to OUT as JSON.
  overlap OUT [PLACES]      prints what watch saw; exit 0 when two of the
                            processes ran at the same time and temporary files
                            of two writers (of PLACES places, default 1: host
                            and process id namespace) were there together.
Exit status 1 with the reason on standard output when a check fails.
"""
import json
import os
import pathlib
import signal
import sys
import time


def read_h5(path):
    import h5py

    count = 0
    with h5py.File(path, "r") as f:
        def visit(name, obj):
            nonlocal count
            if isinstance(obj, h5py.Dataset):
                obj[()]  # every chunk, its check sum verified
                count += 1
        f.visititems(visit)
    if count == 0:
        raise ValueError(f"{path} holds no dataset")
    return count


def products(folder, names):
    import openpyxl

    folder = pathlib.Path(folder)
    for name in names:
        n = read_h5(folder / f"{name}.h5")
        print(f"  {name}.h5: {n} datasets read")
    wb = openpyxl.load_workbook(folder / "Summary.xlsx", read_only=True)
    listed = sorted(r[0] for r in list(wb["Files_info"].iter_rows(values_only=True))[1:])
    if listed != sorted(names):
        raise ValueError(f"Summary.xlsx lists {listed}, not {sorted(names)}")
    sheets = [s for s in wb.sheetnames if s != "Files_info"]
    print(f"  Summary.xlsx: runs {listed}, sheets {sheets}")
    first = sorted(names)[0]
    inputs = sorted(str(folder / f"{n}.h5") for n in names)
    for kind in ("Mean", "Max", "Min"):
        book = folder / f"{kind} of {first} and {len(names) - 1} others.xlsx"
        wb = openpyxl.load_workbook(book, read_only=True)
        made_from = sorted(line.split(": ")[0] for line in (wb.properties.description or "").splitlines()
                           if line.startswith("/"))
        if made_from != inputs:
            raise ValueError(f"{book.name} was made from {made_from}, not {inputs}")
        rows = sum(1 for _ in wb["SSA"].iter_rows())
        print(f"  {book.name}: {len(wb.sheetnames)} sheets, SSA {rows} rows, made from {len(made_from)} files")
    book = folder / f"Envelope of {first} and {len(names) - 1} others.xlsx"
    wb = openpyxl.load_workbook(book, read_only=True)
    cells = [str(c) for r in wb["Sources"].iter_rows(values_only=True) for c in r if c is not None]
    sources = sorted(n for n in names if any(c.endswith(f"{n}.h5") for c in cells))
    if sources != sorted(names):
        raise ValueError(f"{book.name} names the sources {sources}, not {sorted(names)}")
    print(f"  {book.name}: {len(wb.sheetnames)} sheets, sources {sources}")


def places(temps):
    """The places (host and namespace) in temporary names
    ".<product>.tw-part-<place>-<process id>-<random>.tmp"."""
    return {t.split(".tw-part-", 1)[1].rsplit("-", 2)[0] for t in temps}


def watch(folder, out):
    folder = str(pathlib.Path(folder).resolve())
    seen = {}       # pid -> [first, last]
    together = []   # temporary files seen at one moment: of most places, most
    stop = False

    def on_term(*_):
        nonlocal stop
        stop = True

    signal.signal(signal.SIGTERM, on_term)
    while not stop:
        now = time.monotonic()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() != "tarnwick":
                        continue
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if folder.encode() not in f.read():
                        continue
            except OSError:
                continue
            seen.setdefault(pid, [now, now])[1] = now
        try:
            temps = sorted(e.name for e in os.scandir(folder) if ".tw-part-" in e.name)
        except OSError:
            temps = []
        if (len(places(temps)), len(temps)) > (len(places(together)), len(together)):
            together = temps
        time.sleep(0.003)
    pathlib.Path(out).write_text(json.dumps({"processes": seen, "together": together}))


def overlap(out, want_places):
    data = json.loads(pathlib.Path(out).read_text())
    spans = sorted(data["processes"].values())
    start = spans[0][0] if spans else 0
    for i, (a, b) in enumerate(spans):
        print(f"tarnwick process {i + 1}: from {a - start:.3f} s to {b - start:.3f} s")
    together = data["together"]
    print("temporary files seen together: " + (", ".join(together) or "none"))
    both = [max(spans[i][0], spans[j][0]) < min(spans[i][1], spans[j][1])
            for i in range(len(spans)) for j in range(i + 1, len(spans))]
    return 0 if any(both) and len(together) >= 2 and len(places(together)) >= want_places else 1


def main(argv):
    try:
        if argv[1] == "products":
            products(argv[2], argv[3:])
        elif argv[1] == "h5":
            print(f"  {argv[2]}: {read_h5(argv[2])} datasets read")
        elif argv[1] == "watch":
            watch(argv[2], argv[3])
        elif argv[1] == "overlap":
            return overlap(argv[2], int(argv[3]) if len(argv) > 3 else 1)
        else:
            raise ValueError(f"unknown check {argv[1]}")
    except Exception as e:  # the reason, for the test's output
        print(f"  {type(e).__name__}: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
