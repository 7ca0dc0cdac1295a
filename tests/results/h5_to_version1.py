"""Rewrites a Tarnwick H5 result file in place as format version 1 wrote it:
every text attribute a variable-length UTF-8 text, tw_format_version 1.

Usage: h5_to_version1.py FILE.h5
"""
import sys

import h5py
import numpy

TEXT_ATTRS = ("name", "index_names", "column_names", "metadata", "tw_format")


def as_text(v):
    return v.decode("utf-8") if isinstance(v, bytes) else str(v)


def rewrite(obj):
    for key in list(obj.attrs.keys()):
        if key not in TEXT_ATTRS:
            continue
        value = obj.attrs[key]
        kind = h5py.string_dtype("utf-8")
        if isinstance(value, numpy.ndarray):
            texts = [as_text(v) for v in value]
            del obj.attrs[key]
            obj.attrs.create(key, numpy.array(texts, dtype=object), dtype=kind)
        else:
            text = as_text(value)
            del obj.attrs[key]
            obj.attrs.create(key, text, dtype=kind)


with h5py.File(sys.argv[1], "r+") as f:
    rewrite(f)
    f.visititems(lambda name, obj: rewrite(obj) if isinstance(obj, h5py.Group) else None)
    del f.attrs["tw_format_version"]
    f.attrs.create("tw_format_version", 1, dtype="int64")
