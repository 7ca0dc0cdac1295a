"""Reads a Tarnwick H5 result file with h5py alone and prints it as JSON.

Usage: h5_dump.py FILE.h5 [PLUGIN_DIR]

PLUGIN_DIR: the HDF5 plugin folder with the Blosc filter, searched first.

Output: {"tables": {"data/SSA": {...}, "metadata/form4_df": {...}},
         "metadata": <the data/SSA 'metadata' attribute parsed as JSON>,
         "unfiltered": [datasets without the Blosc filter or the Fletcher-32
                        check sum after it]}
Each table: name, nrows, levels and columns as lists of
{"name", "kind", "dtype", "values"}; NaN and infinities as the texts "nan",
"inf", "-inf"; empty text cells as null.
"""
import json
import math
import sys

import h5py

BLOSC = 32001
FLETCHER32 = 3


def cell(v):
    if isinstance(v, float):
        if math.isnan(v):
            return "nan"
        if math.isinf(v):
            return "inf" if v > 0 else "-inf"
        if v == 0.0 and math.copysign(1.0, v) < 0:
            return "-0.0"
    return v


def text(v):
    """An attribute text: fixed-width texts come as bytes."""
    if isinstance(v, bytes):
        return v.decode("utf-8")
    return str(v)


def filters_of(ds):
    plist = ds.id.get_create_plist()
    return [plist.get_filter(k)[0] for k in range(plist.get_nfilters())]


def filtered(ds):
    return filters_of(ds) == [BLOSC, FLETCHER32]


def read_series(group, dname, unfiltered):
    ds = group[dname]
    if not filtered(ds):
        unfiltered.append(ds.name)
    info = h5py.check_string_dtype(ds.dtype)
    if info is not None:
        assert info.encoding == "utf-8", ds.name
        values = [b.decode("utf-8") for b in ds[()]]
        mask_name = dname + "_empty"
        mask = group[mask_name]
        if not filtered(mask):
            unfiltered.append(mask.name)
        assert str(mask.dtype) == "uint8"
        values = [None if m else v for v, m in zip(values, mask[()].tolist())]
        dtype = "text"
    else:
        dtype = str(ds.dtype)
        values = [cell(v) for v in ds[()].tolist()]
    return {"name": text(ds.attrs["name"]), "kind": text(ds.attrs["kind"]), "dtype": dtype, "values": values}


def read_table(group, unfiltered):
    levels = [text(v) for v in group.attrs["index_names"]]
    columns = [text(v) for v in group.attrs["column_names"]]
    return {
        "name": text(group.attrs["name"]),
        "nrows": int(group.attrs["nrows"]),
        "levels": [read_series(group, "level_%d" % k, unfiltered) for k in range(len(levels))],
        "columns": [read_series(group, "column_%d" % k, unfiltered) for k in range(len(columns))],
        "level_names": levels,
        "column_names": columns,
    }


def main():
    if len(sys.argv) > 2:
        h5py.h5pl.prepend(sys.argv[2].encode())
    out = {"tables": {}, "metadata": None, "unfiltered": []}
    with h5py.File(sys.argv[1], "r") as f:
        for gname in ("data", "metadata", "inputs"):
            if gname not in f:
                continue
            for key in f[gname]:
                out["tables"][gname + "/" + key] = read_table(f[gname][key], out["unfiltered"])
        if "data" in f and "SSA" in f["data"] and "metadata" in f["data"]["SSA"].attrs:
            out["metadata"] = json.loads(text(f["data"]["SSA"].attrs["metadata"]))
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
