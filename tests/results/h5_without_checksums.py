"""Rewrites a Tarnwick H5 result file in place as the writer made it before
its datasets carried the Fletcher-32 check sum: every dataset chunked as it
is, through the Blosc filter alone, with the same values and attributes.

Usage: h5_without_checksums.py FILE.h5 [PLUGIN_DIR]
PLUGIN_DIR: the HDF5 plugin folder with the Blosc filter, searched first.
Prints the number of datasets rewritten.
"""
import sys

import h5py

BLOSC = 32001
BLOSC_OPTIONS = (0, 0, 0, 0, 3, 1, 0)


def rewrite(group):
    count = 0
    for name in list(group.keys()):
        ds = group[name]
        if not isinstance(ds, h5py.Dataset):
            continue
        values = ds[()]
        attrs = [(k, ds.attrs.get_id(k).dtype, ds.attrs[k]) for k in ds.attrs.keys()]
        chunks, dtype = ds.chunks, ds.id.get_type()
        del group[name]
        space = h5py.h5s.create_simple(values.shape)
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_chunk(chunks)
        dcpl.set_filter(BLOSC, h5py.h5z.FLAG_OPTIONAL, BLOSC_OPTIONS)
        new = h5py.Dataset(h5py.h5d.create(group.id, name.encode(), dtype, space, dcpl=dcpl))
        new.write_direct(values)
        for key, kind, value in attrs:
            new.attrs.create(key, value, dtype=kind)
        count += 1
    return count


if len(sys.argv) > 2:
    h5py.h5pl.prepend(sys.argv[2].encode())
total = 0
with h5py.File(sys.argv[1], "r+") as f:
    for top in ("data", "metadata"):
        if top in f:
            for key in f[top]:
                total += rewrite(f[top][key])
print(total)
