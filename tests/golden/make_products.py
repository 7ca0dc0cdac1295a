"""Makes the products of one golden set with `tarnwick --batch` and dumps them.

Usage: make_products.py --tarnwick EXE --fixtures DIR --data DIR --set NAME
                        --out DUMP_DIR [--compress] [--keep WORK_DIR]

The set's inputs are copied into a fresh temporary folder (WORK_DIR with
--keep, which must not exist yet), given one fixed modification time, and
the set's runs are made there one after another by EXE, a `tarnwick` built
with or without the windows, with TZ=UTC so that the file times in the
products do not depend on the machine. Then every product of the folder is
dumped into DUMP_DIR (dump_products.py), beside runs.txt: each run's record,
exit status, standard output (sorted for a run through the pool, whose
workers' lines interleave, with the number of workers left out) and standard
error without the time-stamped log lines; and the folder's file names after
the runs.

Sets (SET_NAMES): "single" runs each printout on its own through the
single-file pipeline; "pool" runs the same printouts in one record through
the processing pool, whose products must be those of "single"; "cross"
makes the average, the comparison and the summary from the H5 files of
several printouts. FIXTURES is the folder of the real printouts, DATA
tests/data. Exits with 1 when a run could not be started or an input is
missing.
"""
import argparse
import calendar
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dump_products  # noqa: E402

SET_NAMES = ("single", "pool", "cross")
PRINTOUTS = ("normal-41.PRN", "inferno-41GF.OUT", "si_walls.PRN")
FROM_DATA = {"si_walls.PRN"}
CHAIN = ["H5_file", "Excel", "Route", "Visio"]
SUMMARY_SEGMENTS = [1, 3, 7, 103]
FILE_TIME = calendar.timegm((2001, 2, 3, 4, 5, 6))
TEMPLATE = dump_products.TEMPLATE
# A line of the log (time-stamped) and the pool's first line.
LOG_LINE = re.compile(r"^ ?\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - ")
WORKERS = re.compile(r"^(Run msg: Processing \d+ files with )\d+( worker process\(es\)\.)$")


# ------------------------------------------------------------- the template
# One page with a marked shape of every kind for segments of normal-41.PRN
# and inferno-41GF.OUT (fire in 3, fan and damper in 5; jet fans 5 and 6,
# fan shaft 114 and dampers 103 of normal-41), some for segments that one of
# them lacks (999 in neither), and a second page.

VISIO = "http://schemas.microsoft.com/office/visio/2012/main"
RELS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


class Shapes:
    def __init__(self):
        self.next_id = 1

    def cell(self, n, v):
        return "<Cell N='%s' V='%s'/>" % (n, v)

    def marker(self, row, v):
        return ("<Section N='Property'><Row N='%s'><Cell N='Value' V='%s' U='STR'/><Cell N='Label' V='%s'/></Row>"
                "</Section>" % (row, v, row))

    def shape(self, name, x, y, w, h, inner="", members=(), text=None, style=True, line=False):
        out = "<Shape ID='%d'" % self.next_id
        self.next_id += 1
        if name:
            out += " Name='%s' NameU='%s'" % (name, name)
        out += " Type='Group'>" if members else " Type='Shape'>"
        for n, v in (("PinX", x), ("PinY", y), ("Width", w), ("Height", h), ("LocPinX", w / 2), ("LocPinY", h / 2)):
            out += self.cell(n, "%g" % v)
        if style:
            out += self.cell("LineColor", "#000000") + self.cell("FillForegnd", "#d0d0d0") + self.cell("FillPattern", "1")
            if line:
                out += self.cell("BeginArrow", "0") + self.cell("EndArrow", "0") + self.cell("LineWeight", "0.03")
        out += inner
        if line:
            out += ("<Section N='Geometry' IX='0'><Cell N='NoFill' V='1'/>"
                    "<Row T='RelMoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0.5'/></Row>"
                    "<Row T='RelLineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='0.5'/></Row></Section>")
        elif not members:
            out += "<Section N='Geometry' IX='0'>"
            for ix, (px, py) in enumerate(((0, 0), (1, 0), (1, 1), (0, 1), (0, 0)), start=1):
                kind = "RelMoveTo" if ix == 1 else "RelLineTo"
                out += "<Row T='%s' IX='%d'><Cell N='X' V='%d'/><Cell N='Y' V='%d'/></Row>" % (kind, ix, px, py)
            out += "</Section>"
        if text is not None:
            out += "<Text>%s</Text>" % text
        if members:
            out += "<Shapes>" + "".join(members) + "</Shapes>"
        return out + "</Shape>"

    def text_box(self, name, x, y):
        return self.shape(name, x, y, 0.9, 0.3, text="?")

    def arrow(self, x, y):
        return self.shape("Arrow_PK02", x, y, 1.2, 0.2, line=True)

    def airflow(self, seg, x, y):
        return self.shape("Airflow", x, y, 1.4, 0.8, self.marker("Airflow_PK02", seg),
                          [self.arrow(0.7, 0.25), self.text_box("airflow_text_PK02", 0.7, 0.6)])

    def velocity(self, seg, x, y):
        return self.shape("Velocity", x, y, 1.4, 0.8, self.marker("Velocity_PK02", seg),
                          [self.arrow(0.7, 0.25), self.text_box("velocity_text_PK02", 0.7, 0.6)])

    def temperature(self, seg, sub, x, y):
        return self.shape("Temperature", x, y, 1.4, 1.6,
                          self.marker("Temperature_seg_PK02", seg) + self.marker("temperature_sub_PK02", sub),
                          [self.text_box("airflow_text_PK02", 0.7, 1.45), self.arrow(0.7, 1.15),
                           self.text_box("air_temp_text_PK02", 0.7, 0.85), self.text_box("wall_temp_text_PK02", 0.7, 0.5),
                           self.text_box("actual_airflow_text_PK02", 0.7, 0.15)])

    def tunnel(self, seg, x, y):
        fire = self.shape("Fire", 0.35, 0.2, 0.6, 0.3, self.cell("FillForegndTrans", "1") + self.cell("FillBkgndTrans", "1"),
                          text="FIRE")
        train = self.shape("Train", 1.05, 0.2, 0.6, 0.3, self.cell("FillForegndTrans", "1"), text="TRAIN")
        return self.shape("Tunnel", x, y, 1.4, 1.0, self.marker("Tunnel_Segment_PK01", seg),
                          [self.arrow(0.7, 0.5), fire, train, self.text_box("airflow_text_PK02", 0.7, 0.8)])

    def damper(self, seg, x, y):
        lines = self.shape("Damper_Closed_Lines", 0.5, 0.15, 0.8, 0.3, members=[
            self.shape("", 0.4, 0.2, 0.8, 0.05), self.shape("", 0.4, 0.1, 0.8, 0.05, style=False)])
        return self.shape("Damper", x, y, 1.0, 0.8, self.marker("Damper_Segment", seg),
                          [self.text_box("PK01_Damper_Position", 0.5, 0.6), lines])

    def fan(self, seg, x, y):
        blades = self.shape("Fan_Blades", 0.5, 0.3, 0.5, 0.4, members=[
            self.shape("", 0.15, 0.2, 0.2, 0.4), self.shape("", 0.35, 0.2, 0.2, 0.4)])
        centre = self.shape("Fan_center_line", 0.5, 0.3, 0.9, 0.1, line=True)
        return self.shape("Fan", x, y, 1.0, 0.6, self.marker("Fan_Segment", seg), [blades, centre])

    def jet_fan(self, seg, x, y):
        return self.shape("JetFan", x, y, 1.0, 0.8, self.marker("Jet_Fan_Segment", seg), [
            self.shape("jet_fan_outter_shell", 0.5, 0.4, 0.8, 0.3),
            self.shape("Arrow_positive", 0.5, 0.7, 0.6, 0.1, line=True),
            self.shape("Arrow_negative", 0.5, 0.1, 0.6, 0.1, line=True)])

    def pressure(self, seg, x, y, with_character):
        inner = self.cell("FlipX", "0") + self.marker("Pressure_Segment", seg)
        if with_character:
            inner += ("<Section N='Character'><Row IX='0'><Cell N='Size' V='0.1'/>"
                      "<Cell N='Color' V='#123456' F='THEMEGUARD(RGB(1,2,3))'/></Row></Section>")
        return self.shape("Pressure", x, y, 0.7, 0.5, inner, text="P?")

    def title(self, name, x, y):
        return self.shape(name, x, y, 2.0, 0.3, text="title", style=False)


def page(shapes):
    return ("<?xml version='1.0' encoding='utf-8' ?>\n<PageContents xmlns='%s' xmlns:r='%s' xml:space='preserve'>"
            "<Shapes>%s</Shapes></PageContents>" % (VISIO, RELS, "".join(shapes)))


def template_parts():
    s = Shapes()
    first = page([
        s.title("PK01_SimNam", 1.5, 7.6), s.title("PK01_FileTime", 4.2, 7.6), s.title("PK01_SimTime", 6.9, 7.6),
        s.tunnel("1", 1.2, 6.4), s.tunnel("3", 3.0, 6.4), s.tunnel("7", 4.8, 6.4), s.tunnel("999", 6.6, 6.4),
        s.airflow("1", 1.2, 5.0), s.airflow("103", 3.0, 5.0), s.velocity("2", 4.8, 5.0), s.velocity("14", 6.6, 5.0),
        s.temperature("1", "1", 1.2, 3.4), s.temperature("3", "11", 3.0, 3.4), s.temperature("7", "2", 4.8, 3.4),
        s.damper("103", 1.2, 1.8), s.damper("5", 3.0, 1.8), s.fan("114", 4.8, 1.8), s.fan("5", 6.6, 1.8),
        s.jet_fan("5", 1.2, 0.6), s.jet_fan("6", 3.0, 0.6), s.pressure("1", 4.8, 0.6, True),
        s.pressure("2", 6.6, 0.6, False),
    ])
    second = page([s.title("PK01_SimNam", 1.5, 5.1), s.airflow("4", 1.2, 3.0), s.tunnel("5", 3.0, 3.0),
                   s.velocity("110", 4.8, 3.0)])
    pages = [("Tunnel", first), ("Station", second)]
    rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships"
    head = "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
    overrides = "".join("<Override PartName='/visio/pages/page%d.xml' ContentType='application/vnd.ms-visio.page+xml'/>"
                        % (k + 1) for k in range(len(pages)))
    parts = [
        ("[Content_Types].xml", head + "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
         "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
         "<Default Extension='xml' ContentType='application/xml'/>"
         "<Override PartName='/visio/document.xml' ContentType='application/vnd.ms-visio.drawing.main+xml'/>"
         "<Override PartName='/visio/pages/pages.xml' ContentType='application/vnd.ms-visio.pages+xml'/>" + overrides +
         "<Override PartName='/docProps/app.xml' "
         "ContentType='application/vnd.openxmlformats-officedocument.extended-properties+xml'/></Types>"),
        ("_rels/.rels", head + "<Relationships xmlns='%s'>"
         "<Relationship Id='rId1' Type='http://schemas.microsoft.com/visio/2010/relationships/document' "
         "Target='visio/document.xml'/><Relationship Id='rId2' "
         "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties' "
         "Target='docProps/app.xml'/></Relationships>" % rels_ns),
        ("docProps/app.xml", head + "<Properties "
         "xmlns='http://schemas.openxmlformats.org/officeDocument/2006/extended-properties'>"
         "<Application>Microsoft Visio</Application></Properties>"),
        ("visio/document.xml", "<?xml version='1.0' encoding='utf-8' ?>\n<VisioDocument xmlns='%s' xmlns:r='%s' "
         "xml:space='preserve'><DocumentSettings TopPage='0' DefaultTextStyle='0' DefaultLineStyle='0' "
         "DefaultFillStyle='0' DefaultGuideStyle='0'/><Colors><ColorEntry IX='0' RGB='#000000'/>"
         "<ColorEntry IX='1' RGB='#FFFFFF'/></Colors><StyleSheets><StyleSheet ID='0' NameU='No Style' "
         "Name='No Style'><Cell N='LineWeight' V='0.01041666666666667'/><Cell N='LineColor' V='0'/>"
         "<Cell N='FillForegnd' V='1'/><Cell N='FillPattern' V='1'/><Section N='Character'><Row IX='0'>"
         "<Cell N='Color' V='0'/><Cell N='Size' V='0.1111111111111111'/></Row></Section></StyleSheet>"
         "</StyleSheets></VisioDocument>" % (VISIO, RELS)),
        ("visio/_rels/document.xml.rels", head + "<Relationships xmlns='%s'>"
         "<Relationship Id='rId1' Type='http://schemas.microsoft.com/visio/2010/relationships/pages' "
         "Target='pages/pages.xml'/></Relationships>" % rels_ns),
        ("visio/pages/pages.xml", "<?xml version='1.0' encoding='utf-8' ?>\n<Pages xmlns='%s' xmlns:r='%s' "
         "xml:space='preserve'>%s</Pages>" % (VISIO, RELS, "".join(
             "<Page ID='%d' NameU='%s' Name='%s'><PageSheet><Cell N='PageWidth' V='8.5'/>"
             "<Cell N='PageHeight' V='8'/></PageSheet><Rel r:id='rId%d'/></Page>" % (k, n, n, k + 1)
             for k, (n, _) in enumerate(pages)))),
        ("visio/pages/_rels/pages.xml.rels", head + "<Relationships xmlns='%s'>%s</Relationships>" % (rels_ns, "".join(
            "<Relationship Id='rId%d' Type='http://schemas.microsoft.com/visio/2010/relationships/page' "
            "Target='page%d.xml'/>" % (k + 1, k + 1) for k in range(len(pages))))),
    ]
    parts += [("visio/pages/page%d.xml" % (k + 1), xml) for k, (_, xml) in enumerate(pages)]
    return parts


def write_template(path):
    with zipfile.ZipFile(path, "w") as z:
        for name, text in template_parts():
            info = zipfile.ZipInfo(name, date_time=(2001, 2, 3, 4, 5, 6))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            z.writestr(info, text.encode("utf-8"))


# ------------------------------------------------------------- the runs


def record(paths, file_type, outputs, extra=""):
    listed = ", ".join("r'%s'" % p for p in paths)
    return ("{'ses_output_str': [%s], 'file_type': '%s', 'output': %r, 'conversion': '', 'simtime': -1, "
            "'visio_template': r'%s', 'path_exe': ''%s}" % (listed, file_type, outputs, TEMPLATE, extra))


def runs_of(name, folder):
    """(inputs, runs) of a set; a run is (record, through_pool)."""
    at = lambda *names: [os.path.join(folder, n) for n in names]  # noqa: E731
    if name == "single":
        return PRINTOUTS, [(record(at(p), "output_file", CHAIN), False) for p in PRINTOUTS]
    if name == "pool":
        return PRINTOUTS, [(record(at(*PRINTOUTS), "output_file", CHAIN), True)]
    if name == "cross":
        summary = ", 'segments_2_lookup': %r, 'lookup_fire_data': True, 'sim_time': -1" % SUMMARY_SEGMENTS
        return ("normal-41.PRN", "normal-41GF.OUT", "inferno-41GF.OUT"), [
            (record(at("normal-41.PRN", "normal-41GF.OUT"), "output_file", ["Average"]), True),
            (record(at("inferno-41GF.OUT"), "output_file", ["H5_file"]), False),
            (record(at("normal-41.h5", "normal-41GF.h5"), "H5_file", ["Compare"]), False),
            (record(at("normal-41.h5", "inferno-41GF.h5"), "H5_file", ["Summary"], summary), True),
        ]
    raise ValueError("unknown set " + name)


def make(name, folder, tarnwick, fixtures, data):
    """Makes the set's products in folder; returns the lines of runs.txt."""
    inputs, runs = runs_of(name, folder)
    for p in inputs:
        source = os.path.join(data if p in FROM_DATA else fixtures, p)
        target = os.path.join(folder, p)
        shutil.copyfile(source, target)
        os.utime(target, (FILE_TIME, FILE_TIME))
    write_template(os.path.join(folder, TEMPLATE))
    env = dict(os.environ, TZ="UTC")
    lines = []
    for k, (literal, pool) in enumerate(runs, start=1):
        literal = literal.replace("r'%s'" % TEMPLATE, "r'%s'" % os.path.join(folder, TEMPLATE))
        done = subprocess.run([tarnwick, "--batch", "--settings", literal], cwd=folder, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines.append("run %d %s: %s" % (k, "pool" if pool else "single-file", literal))
        lines.append("run %d exit status %d" % (k, done.returncode))
        out = done.stdout.decode("utf-8", "replace").split("\n")
        if pool:
            # Lines of different workers interleave, and the number of
            # workers depends on the machine.
            out = sorted(WORKERS.sub(r"\1W\2", line) for line in out)
        for line in out:
            lines.append("run %d out%s %s" % (k, " (sorted)" if pool else "", line))
        for line in done.stderr.decode("utf-8", "replace").split("\n"):
            if not LOG_LINE.match(line):
                lines.append("run %d err %s" % (k, line))
    for n in sorted(os.listdir(folder)):
        lines.append("file " + n)
    return [line.replace(folder, dump_products.PLACEHOLDER) for line in lines]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--tarnwick", required=True)
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--set", required=True, choices=SET_NAMES)
    ap.add_argument("--out", required=True)
    ap.add_argument("--compress", action="store_true")
    ap.add_argument("--keep")
    a = ap.parse_args()
    if not os.access(a.tarnwick, os.X_OK):
        sys.stderr.write("no tarnwick at %s\n" % a.tarnwick)
        return 1
    if a.keep:
        os.makedirs(a.keep)
        folder = os.path.realpath(a.keep)
    else:
        folder = os.path.realpath(tempfile.mkdtemp(prefix="tw-golden-"))
    try:
        lines = make(a.set, folder, os.path.abspath(a.tarnwick), a.fixtures, a.data)
        os.makedirs(a.out, exist_ok=True)
        with open(os.path.join(a.out, "runs.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        dump_products.dump_folder(folder, a.out, a.compress)
    finally:
        if not a.keep:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
