"""Reads a workbook with openpyxl and prints what the tests check, as JSON.

Usage: xlsx_dump.py FILE.xlsx

Output: {"sheets": [{"name", "max_row", "max_column", "cells": {"A1": [value, type]},
          "styles": {"A5": {...}}, "row5": {...} or null, "autofilter", "freeze",
          "widths": {"A": width} (columns with a set width)}],
         "properties": {"title", "subject", "creator", "description"}}
"""
import json
import sys

import openpyxl


def colour(fill):
    if fill is None or fill.patternType != "solid":
        return None
    rgb = fill.fgColor.rgb
    return rgb if isinstance(rgb, str) else None


def style(obj):
    b = obj.border
    return {
        "bold": bool(obj.font and obj.font.b),
        "underline": obj.font.u if obj.font else None,
        "fill": colour(obj.fill),
        "border": [s.style if s is not None else None for s in (b.left, b.right, b.top, b.bottom)],
        "horizontal": obj.alignment.horizontal,
        "vertical": obj.alignment.vertical,
    }


def main():
    wb = openpyxl.load_workbook(sys.argv[1])
    out = {"sheets": [], "properties": {}}
    for ws in wb.worksheets:
        sheet = {
            "name": ws.title,
            "max_row": ws.max_row,
            "max_column": ws.max_column,
            "cells": {},
            "styles": {},
            "autofilter": ws.auto_filter.ref,
            "freeze": ws.freeze_panes,
            "row5": None,
            "widths": {},
        }
        for letter, dim in ws.column_dimensions.items():
            if dim.customWidth:
                for k in range(dim.min, dim.max + 1):
                    sheet["widths"][openpyxl.utils.get_column_letter(k)] = dim.width
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    sheet["cells"][c.coordinate] = [c.value, c.data_type]
                if c.row <= 7 and (c.value is not None or c.has_style):
                    sheet["styles"][c.coordinate] = style(c)
        rd = ws.row_dimensions.get(5)
        if rd is not None and rd.customFormat:
            sheet["row5"] = style(rd)
        out["sheets"].append(sheet)
    p = wb.properties
    out["properties"] = {"title": p.title, "subject": p.subject, "creator": p.creator,
                         "description": p.description}
    json.dump(out, sys.stdout, default=str)


if __name__ == "__main__":
    main()
