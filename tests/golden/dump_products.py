"""Writes plain-text dumps of the products in a folder, for the golden tests.

Usage: dump_products.py PRODUCTS_DIR OUT_DIR [--compress]

Every H5 result file (*.h5), workbook (*.xlsx) and diagram (*.vsdx but the
template, template.vsdx) of PRODUCTS_DIR gives OUT_DIR/<file name>.txt
(spaces in the name become "_"). With --compress a dump over 2 MB is written
as <name>.txt.gz instead (gzip without a time stamp or name, so the bytes do
not change from one run to the next).

The dumps are meant to be diffed: one line per element group, in a stable
order. The products' folder is written as <DIR> wherever it appears, so that
products made in different temporary folders dump alike; a fixed-width text
type (H5) and a column width (workbook) that grow with the folder's name are
given as they would be with "<DIR>" in its place. Nothing volatile is
dumped: no zip entry dates, no workbook creation or change times.

- H5 file: every group and dataset in name order, with its attributes (name
  order; type, shape and value), each dataset's type, shape, maximum shape,
  chunk shape and filters, and its values ten to a line.
- Workbook: the zip entry names in order, the document property parts
  (docProps/*.xml, canonical, times left out), then every sheet in order: its
  size, panes, filter, merged ranges, column widths, row heights, and every
  cell with a value or a style other than the default, one line each: value,
  openpyxl type and style (number format, font, fill, border, alignment).
- Diagram: the zip entry names in order with the CRC-32 of every part that is
  not a page part, then every page part (visio/pages/*.xml) as canonical XML,
  one element per line.
"""
import gzip
import json
import math
import os
import sys
import xml.etree.ElementTree as ET
import zipfile

PLACEHOLDER = "<DIR>"
COMPRESS_ABOVE = 2 * 1024 * 1024
BLOSC = 32001
PLUGINS = b"/usr/lib/x86_64-linux-gnu/hdf5/serial/plugins"
PER_LINE = 10

NAMESPACES = {
    "http://schemas.microsoft.com/office/visio/2012/main": "v",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships": "r",
    "http://schemas.openxmlformats.org/package/2006/relationships": "rel",
    "http://schemas.openxmlformats.org/package/2006/content-types": "ct",
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties": "cp",
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties": "ep",
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties": "cup",
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes": "vt",
    "http://purl.org/dc/elements/1.1/": "dc",
    "http://purl.org/dc/terms/": "dcterms",
    "http://purl.org/dc/dcmitype/": "dcmitype",
    "http://www.w3.org/2001/XMLSchema-instance": "xsi",
    "http://www.w3.org/XML/1998/namespace": "xml",
}
VOLATILE_ELEMENTS = {"dcterms:created", "dcterms:modified"}


class Dump:
    """Lines of one dump, with the products' folder replaced."""

    def __init__(self, folder):
        self.folder = folder
        self.lines = []

    def add(self, line):
        self.lines.append(line.replace(self.folder, PLACEHOLDER))

    def shift(self, raw_texts):
        """How much longer the longest of raw_texts is than the longest of
        them with the folder replaced (0 when the folder is in none)."""
        raw = max((len(t) for t in raw_texts), default=0)
        replaced = max((len(t.replace(self.folder, PLACEHOLDER)) for t in raw_texts), default=0)
        return raw - replaced

    def text(self):
        return "\n".join(self.lines) + "\n"


# ------------------------------------------------------------------ values


def value_text(v):
    """One value as text: texts JSON-quoted, reals in their shortest exact
    form, NaN and infinities by name, -0.0 kept."""
    if isinstance(v, bytes):
        try:
            return json.dumps(v.decode("utf-8"), ensure_ascii=False)
        except UnicodeDecodeError:
            return "bytes:" + v.hex()
    if isinstance(v, str):
        return json.dumps(v, ensure_ascii=False)
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, float):
        if math.isnan(v):
            return "nan"
        return repr(v)
    if v is None:
        return "null"
    return str(v)


def flat(values):
    """A numpy array's values as a flat Python list."""
    lst = values.tolist()
    if not isinstance(lst, list):
        return [lst]
    out = []

    def walk(x):
        if isinstance(x, list):
            for y in x:
                walk(y)
        else:
            out.append(x)

    walk(lst)
    return out


def texts_of(values):
    return [v.decode("utf-8", "replace") if isinstance(v, bytes) else v for v in values if isinstance(v, (bytes, str))]


# ------------------------------------------------------------------ H5


def dtype_text(dump, dtype, values):
    """The type; a fixed-width text type as it would be with the folder
    replaced in its texts."""
    s = dtype.str
    if dtype.kind == "S" and values:
        width = dtype.itemsize - dump.shift(texts_of(values))
        return "|S%d" % width
    if dtype.kind == "O" or dtype.kind == "S":
        import h5py

        info = h5py.check_string_dtype(dtype)
        if info is not None:
            return "vlen-str(%s)" % info.encoding
    return s


def dump_values(dump, prefix, values):
    if not values:
        dump.add(prefix + " (no values)")
        return
    for k in range(0, len(values), PER_LINE):
        part = values[k : k + PER_LINE]
        dump.add("%s[%d] %s" % (prefix, k, " ".join(value_text(v) for v in part)))


def dump_attrs(dump, path, obj):
    import numpy as np

    for name in sorted(obj.attrs.keys()):
        a = obj.attrs.get_id(name)
        raw = obj.attrs[name]
        arr = np.asarray(raw)
        values = flat(arr) if arr.dtype.kind != "O" else [x for x in arr.reshape(-1)]
        head = "%s @%s %s %s" % (path, name, dtype_text(dump, a.dtype, values), tuple(a.shape))
        if a.shape == () and len(values) == 1:
            dump.add(head + " = " + value_text(values[0]))
        else:
            dump.add(head)
            dump_values(dump, "%s @%s" % (path, name), values)


def filters_text(ds):
    plist = ds.id.get_create_plist()
    out = []
    for k in range(plist.get_nfilters()):
        code, flags, values, _name = plist.get_filter(k)
        # Blosc's first two values are the filter's and library's versions.
        kept = values[2:] if code == BLOSC else values
        out.append("%d%s" % (code, list(kept)))
    return "[" + ", ".join(out) + "]"


def dump_h5(path, folder):
    import h5py

    h5py.h5pl.prepend(PLUGINS)
    dump = Dump(folder)
    with h5py.File(path, "r") as f:
        dump.add("/ group")
        dump_attrs(dump, "/", f)

        def visit(group):
            for name in sorted(group.keys()):
                obj = group[name]
                if isinstance(obj, h5py.Group):
                    dump.add("%s group" % obj.name)
                    dump_attrs(dump, obj.name, obj)
                    visit(obj)
                else:
                    raw = obj[()]
                    import numpy as np

                    arr = np.asarray(raw)
                    values = flat(arr) if arr.dtype.kind != "O" else [x for x in arr.reshape(-1)]
                    dump.add(
                        "%s dataset %s shape=%s maxshape=%s chunks=%s filters=%s"
                        % (obj.name, dtype_text(dump, obj.dtype, values), obj.shape, obj.maxshape, obj.chunks,
                           filters_text(obj))
                    )
                    dump_attrs(dump, obj.name, obj)
                    dump_values(dump, obj.name, values)

        visit(f)
    return dump


# ------------------------------------------------------------------ XML


def qname(tag):
    if tag.startswith("{"):
        uri, local = tag[1:].split("}", 1)
        return NAMESPACES.get(uri, "{" + uri + "}") + ":" + local
    return tag


def dump_xml(dump, prefix, data, leave_out=()):
    """An XML part, one element per line: depth, name, attributes in name
    order, then its text and the text after it when not empty."""
    root = ET.fromstring(data)

    def walk(e, depth):
        name = qname(e.tag)
        attrs = " ".join("%s=%s" % (qname(k), json.dumps(v, ensure_ascii=False)) for k, v in sorted(e.attrib.items()))
        line = "%s %s%s" % (prefix, ". " * depth, name)
        if attrs:
            line += " " + attrs
        if name in leave_out:
            line += " (left out)"
        else:
            if e.text and e.text.strip():
                line += " text=" + json.dumps(e.text, ensure_ascii=False)
            elif e.text:
                line += " space=" + json.dumps(e.text)
        if e.tail and e.tail.strip():
            line += " tail=" + json.dumps(e.tail, ensure_ascii=False)
        dump.add(line)
        if name not in leave_out:
            for c in e:
                walk(c, depth + 1)

    walk(root, 0)


# ------------------------------------------------------------------ workbook


def colour_text(c):
    if c is None:
        return None
    if c.type == "rgb":
        return c.rgb if isinstance(c.rgb, str) else None
    if c.type == "theme":
        return "theme%s%+g" % (c.theme, c.tint or 0) if c.tint else "theme%s" % c.theme
    if c.type == "indexed":
        return "indexed%s" % c.indexed
    return None


def style_text(cell):
    parts = []
    if cell.number_format != "General":
        parts.append("fmt=" + json.dumps(cell.number_format))
    f = cell.font
    if f is not None:
        if f.b:
            parts.append("bold")
        if f.i:
            parts.append("italic")
        if f.u:
            parts.append("underline=" + str(f.u))
        if f.strike:
            parts.append("strike")
        if f.name and f.name != "Calibri":
            parts.append("font=" + json.dumps(f.name))
        if f.sz and float(f.sz) != 11.0:
            parts.append("size=%g" % float(f.sz))
        c = colour_text(f.color)
        if c and c not in ("theme1", "FF000000"):
            parts.append("colour=" + c)
    fill = cell.fill
    if fill is not None and fill.patternType:
        parts.append("fill=%s:%s:%s" % (fill.patternType, colour_text(fill.fgColor), colour_text(fill.bgColor)))
    b = cell.border
    if b is not None:
        sides = [(n, getattr(b, n)) for n in ("left", "right", "top", "bottom")]
        drawn = ["%s:%s:%s" % (n, s.style, colour_text(s.color)) for n, s in sides if s is not None and s.style]
        if drawn:
            parts.append("border=" + ",".join(drawn))
    a = cell.alignment
    if a is not None:
        for key in ("horizontal", "vertical", "wrap_text", "shrink_to_fit", "indent", "text_rotation"):
            v = getattr(a, key)
            if v:
                parts.append("%s=%s" % (key, v))
    p = cell.protection
    if p is not None and (not p.locked or p.hidden):
        parts.append("protection=%s/%s" % (p.locked, p.hidden))
    return " ".join(parts)


def dump_xlsx(path, folder):
    import openpyxl
    from openpyxl.utils import get_column_letter

    dump = Dump(folder)
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            dump.add("entry %s" % info.filename)
        for info in z.infolist():
            if info.filename.startswith("docProps/") and info.filename.endswith(".xml"):
                dump_xml(dump, info.filename, z.read(info), VOLATILE_ELEMENTS)

    wb = openpyxl.load_workbook(path)
    styles = {}
    for n, ws in enumerate(wb.worksheets):
        s = "sheet %d %s" % (n + 1, json.dumps(ws.title, ensure_ascii=False))
        dump.add("%s dimensions=%s max_row=%d max_column=%d state=%s" % (s, ws.dimensions, ws.max_row, ws.max_column,
                                                                        ws.sheet_state))
        dump.add("%s freeze=%s filter=%s merged=%s" % (s, ws.freeze_panes, ws.auto_filter.ref,
                                                       sorted(str(r) for r in ws.merged_cells.ranges)))
        by_column = {}
        for row in ws.iter_rows():
            for c in row:
                if isinstance(c.value, str):
                    by_column.setdefault(c.column, []).append(c.value)
        for key in sorted(ws.column_dimensions.keys(), key=lambda k: (len(k), k)):
            dim = ws.column_dimensions[key]
            if not dim.customWidth and not dim.hidden and not dim.style:
                continue
            texts = []
            for k in range(dim.min, dim.max + 1):
                texts += by_column.get(k, [])
            width = dim.width - dump.shift(texts) if dim.customWidth else None
            dump.add("%s columns %s:%s width=%s hidden=%s" % (s, get_column_letter(dim.min), get_column_letter(dim.max),
                                                             "%g" % width if width is not None else None, dim.hidden))
        for r in sorted(ws.row_dimensions.keys()):
            dim = ws.row_dimensions[r]
            if dim.customHeight or dim.hidden:
                dump.add("%s row %d height=%s hidden=%s" % (s, r, dim.height, dim.hidden))
        for row in ws.iter_rows():
            for c in row:
                key = tuple(c._style) if c.has_style else None
                if key is None:
                    st = ""
                else:
                    st = styles.get(key)
                    if st is None:
                        st = styles[key] = style_text(c)
                if c.value is None and not st:
                    continue
                line = "%s!%s %s %s" % (ws.title, c.coordinate, c.data_type if c.value is not None else "-",
                                        value_text(c.value) if c.value is not None else "")
                if st:
                    line += " | " + st
                dump.add(line)
    return dump


# ------------------------------------------------------------------ diagram


def dump_vsdx(path, folder):
    import zlib

    dump = Dump(folder)
    with zipfile.ZipFile(path) as z:
        pages = []
        for info in z.infolist():
            data = z.read(info)
            page = info.filename.startswith("visio/pages/") and info.filename.endswith(".xml")
            if page:
                pages.append((info.filename, data))
                dump.add("entry %s" % info.filename)
            else:
                dump.add("entry %s crc32=%08x size=%d" % (info.filename, zlib.crc32(data), len(data)))
        for name, data in pages:
            dump_xml(dump, name, data)
    return dump


# ------------------------------------------------------------------ folder

DUMPERS = {".h5": dump_h5, ".xlsx": dump_xlsx, ".vsdx": dump_vsdx}
TEMPLATE = "template.vsdx"


def dump_name(product):
    return product.replace(" ", "_") + ".txt"


def products_of(folder):
    out = []
    for name in sorted(os.listdir(folder)):
        ext = os.path.splitext(name)[1].lower()
        if ext in DUMPERS and name != TEMPLATE and os.path.isfile(os.path.join(folder, name)):
            out.append(name)
    return out


def write_dump(text, out_dir, name, compress):
    data = text.encode("utf-8")
    if compress and len(data) > COMPRESS_ABOVE:
        with open(os.path.join(out_dir, name + ".gz"), "wb") as raw:
            with gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0, compresslevel=9) as gz:
                gz.write(data)
        return name + ".gz"
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(data)
    return name


def dump_folder(folder, out_dir, compress=False):
    """Dumps every product of folder into out_dir; returns the dump names."""
    folder = os.path.realpath(folder)
    os.makedirs(out_dir, exist_ok=True)
    written = []
    for name in products_of(folder):
        ext = os.path.splitext(name)[1].lower()
        dump = DUMPERS[ext](os.path.join(folder, name), folder)
        written.append(write_dump(dump.text(), out_dir, dump_name(name), compress))
    return written


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    for name in dump_folder(args[0], args[1], "--compress" in argv):
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
