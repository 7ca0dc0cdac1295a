/*
 * Builds small drawing packages and fixed result sets for the diagram tests, and reads back the
 * XML of drawings they write. The shape builders return XML strings: the named builders fill a
 * ShapeSpec whose members are strings made by earlier shape() calls, so nested groups are made
 * inside out. page_contents wraps the shapes into a page and write_template zips the pages with
 * the fixed package parts. The only shared state is the shape ID counter, which every shape() call
 * advances and nothing resets. sample_results and the three readers stand apart from the builders.
 */
#include "diagram_support.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace tw::test {

namespace fs = std::filesystem;

// Matches whole lines exactly; a line that merely contains s does not count.
bool Lines::has(std::string_view s) const { return std::find(lines.begin(), lines.end(), s) != lines.end(); }
// rfind(s, 0) can only match at position 0, so this is a starts-with test; an empty s matches as
// soon as any line exists.
bool Lines::has_prefix(std::string_view s) const {
    for (const auto& l : lines)
        if (l.rfind(s, 0) == 0) return true;
    return false;
}

namespace {
// Never reset, so IDs stay unique across every shape, page and test in the process. Members get
// their IDs before their group, since their shape() calls run while the group's ShapeSpec is
// built.
int next_id = 1;
std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}
}  // namespace

// Name, value and formula are pasted in unescaped, so callers pass text with no quote or
// ampersand.
std::string cell(const std::string& n, const std::string& v, const std::string& f) {
    std::string out = "<Cell N='" + n + "' V='" + v + "'";
    if (!f.empty()) out += " F='" + f + "'";
    return out + "/>";
}

// With a value the row reads e.g. Value V='3' U='STR'. With nullopt the Value cell has no V at
// all, which is how tests make a marker with no segment. The Label always repeats the row name.
std::string marker(const std::string& row, std::optional<std::string> v) {
    std::string c = v ? "<Cell N='Value' V='" + *v + "' U='STR'/>" : "<Cell N='Value'/>";
    return "<Section N='Property'><Row N='" + row + "'>" + c + "<Cell N='Label' V='" + row + "'/></Row></Section>";
}

// Writes the parts of a shape in a fixed order: box cells, style cells, inner, geometry, text,
// then members.
std::string shape(const ShapeSpec& s) {
    // Name and NameU are both set to the same name, so readers that look at either find it.
    std::string out = "<Shape ID='" + std::to_string(next_id++) + "'";
    if (!s.name.empty()) out += " Name='" + s.name + "' NameU='" + s.name + "'";
    // Any shape with members is written as a group, and a group gets no geometry of its own below.
    out += s.members.empty() ? " Type='Shape'>" : " Type='Group'>";
    // LocPin is half the size, so PinX and PinY are the shape's centre. For w 1.4 and h 0.8 the
    // cells are LocPinX 0.7 and LocPinY 0.4.
    out += cell("PinX", num(s.x)) + cell("PinY", num(s.y)) + cell("Width", num(s.w)) + cell("Height", num(s.h)) +
           cell("LocPinX", num(s.w / 2)) + cell("LocPinY", num(s.h / 2));
    if (s.style_cells) {
        out += cell("LineColor", "#000000") + cell("FillForegnd", "#d0d0d0") + cell("FillPattern", "1");
        // Arrow cells come only with the style cells, so a line with style_cells false has none of
        // them.
        if (s.line) out += cell("BeginArrow", "0") + cell("EndArrow", "0") + cell("LineWeight", "0.03");
    }
    out += s.inner;
    if (s.line) {
        // The line runs from relative (0, 0.5) to (1, 0.5), across the middle of its box, with
        // NoFill set.
        out += "<Section N='Geometry' IX='0'><Cell N='NoFill' V='1'/>"
               "<Row T='RelMoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0.5'/></Row>"
               "<Row T='RelLineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='0.5'/></Row></Section>";
    } else if (s.members.empty()) {
        // A closed rectangle: four relative line-tos back to the start, tracing the box's full
        // outline.
        out += "<Section N='Geometry' IX='0'>"
               "<Row T='RelMoveTo' IX='1'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row>"
               "<Row T='RelLineTo' IX='2'><Cell N='X' V='1'/><Cell N='Y' V='0'/></Row>"
               "<Row T='RelLineTo' IX='3'><Cell N='X' V='1'/><Cell N='Y' V='1'/></Row>"
               "<Row T='RelLineTo' IX='4'><Cell N='X' V='0'/><Cell N='Y' V='1'/></Row>"
               "<Row T='RelLineTo' IX='5'><Cell N='X' V='0'/><Cell N='Y' V='0'/></Row></Section>";
    }
    // The text is pasted in raw, so callers can pass markup as well as plain text.
    if (s.text) out += "<Text>" + *s.text + "</Text>";
    if (!s.members.empty()) {
        out += "<Shapes>";
        for (const auto& m : s.members) out += m;
        out += "</Shapes>";
    }
    return out + "</Shape>";
}

// All shapes go into one top-level Shapes element in the order given, which is the order readers
// meet them.
std::string page_contents(const std::vector<std::string>& shapes) {
    std::string out =
        "<?xml version='1.0' encoding='utf-8' ?>\n<PageContents "
        "xmlns='http://schemas.microsoft.com/office/visio/2012/main' "
        "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships' "
        "xml:space='preserve'><Shapes>";
    for (const auto& s : shapes) out += s;
    return out + "</Shapes></PageContents>";
}

namespace {
// Fields in aggregate order: name, inner, members, text, then x, y, w, h; the default text "?"
// stands for a value not yet written.
std::string text_box(const std::string& name, double x, double y, const std::string& text = "?") {
    ShapeSpec t{name, "", {}, text, x, y, 0.9, 0.3};
    return shape(t);
}
// All arrows share one name, so shape_named on a whole page returns the first arrow in document
// order.
std::string arrow(double x, double y, bool with_cells = true) {
    ShapeSpec a{"Arrow_PK02", "", {}, std::nullopt, x, y, 1.2, 0.2};
    a.line = true;
    a.style_cells = with_cells;
    return shape(a);
}
}  // namespace

// Members are placed in their group's own coordinates (origin at the
// group's lower left corner).
std::string airflow_shape(std::optional<std::string> seg, double x, double y, bool with_cells) {
    // The arrow sits below the text box in the group's own coordinates; with_cells false strips
    // the arrow's style cells.
    ShapeSpec g{"Airflow", marker("Airflow_PK02", seg),
                {arrow(0.7, 0.25, with_cells), text_box("airflow_text_PK02", 0.7, 0.6)}, std::nullopt};
    g.x = x, g.y = y, g.w = 1.4, g.h = 0.8;
    return shape(g);
}

std::string velocity_shape(std::optional<std::string> seg, double x, double y) {
    ShapeSpec g{"Velocity", marker("Velocity_PK02", seg),
                {arrow(0.7, 0.25), text_box("velocity_text_PK02", 0.7, 0.6)}, std::nullopt};
    g.x = x, g.y = y, g.w = 1.4, g.h = 0.8;
    return shape(g);
}

std::string temperature_shape(const std::string& seg, const std::string& sub, double x, double y) {
    // Two marker sections, one per key, and five members stacked top to bottom. The top text box
    // reuses the airflow text name, so a search from the page root may land here or in an airflow
    // shape, whichever comes first.
    ShapeSpec g{"Temperature",
                marker("Temperature_seg_PK02", seg) + marker("temperature_sub_PK02", sub),
                {text_box("airflow_text_PK02", 0.7, 1.45), arrow(0.7, 1.15), text_box("air_temp_text_PK02", 0.7, 0.85),
                 text_box("wall_temp_text_PK02", 0.7, 0.5), text_box("actual_airflow_text_PK02", 0.7, 0.15)},
                std::nullopt};
    g.x = x, g.y = y, g.w = 1.4, g.h = 1.6;
    return shape(g);
}

std::string tunnel_shape(const std::string& seg, double x, double y) {
    // A box named Fire with FIRE text, inside the tunnel group; Fire and Train differ only in
    // their transparency cells.
    ShapeSpec fire{"Fire", "", {}, std::string("FIRE"), 0.35, 0.2, 0.6, 0.3};
    fire.inner = cell("FillForegndTrans", "1") + cell("FillBkgndTrans", "1");
    ShapeSpec train{"Train", "", {}, std::string("TRAIN"), 1.05, 0.2, 0.6, 0.3};
    train.inner = cell("FillForegndTrans", "1");  // no FillBkgndTrans: made on update
    ShapeSpec g{"Tunnel", marker("Tunnel_Segment_PK01", seg),
                {arrow(0.7, 0.5), shape(fire), shape(train), text_box("airflow_text_PK02", 0.7, 0.8)},
                std::nullopt};
    g.x = x, g.y = y, g.w = 1.4, g.h = 1.0;
    return shape(g);
}

std::string damper_shape(const std::string& seg, double x, double y, bool with_lines) {
    // Without with_lines the damper holds only its position text box.
    std::vector<std::string> members = {text_box("PK01_Damper_Position", 0.5, 0.6)};
    if (with_lines) {
        // Thin boxes, not line shapes: line stays false, so each gets the rectangle geometry at a
        // height of 0.05.
        ShapeSpec l1{"", "", {}, std::nullopt, 0.4, 0.2, 0.8, 0.05};
        ShapeSpec l2{"", "", {}, std::nullopt, 0.4, 0.1, 0.8, 0.05};
        l2.style_cells = false;  // no LineColor: made on update
        ShapeSpec lines{"Damper_Closed_Lines", "", {shape(l1), shape(l2)}, std::nullopt, 0.5, 0.15, 0.8, 0.3};
        members.push_back(shape(lines));
    }
    ShapeSpec g{"Damper", marker("Damper_Segment", seg), members, std::nullopt};
    g.x = x, g.y = y, g.w = 1.0, g.h = 0.8;
    return shape(g);
}

std::string fan_shape(const std::string& seg, double x, double y) {
    ShapeSpec b1{"", "", {}, std::nullopt, 0.15, 0.2, 0.2, 0.4};
    ShapeSpec b2{"", "", {}, std::nullopt, 0.35, 0.2, 0.2, 0.4};
    // The blades form a group nested inside the fan group, so a fan has two levels of members.
    ShapeSpec blades{"Fan_Blades", "", {shape(b1), shape(b2)}, std::nullopt, 0.5, 0.3, 0.5, 0.4};
    ShapeSpec centre{"Fan_center_line", "", {}, std::nullopt, 0.5, 0.3, 0.9, 0.1};
    centre.line = true;
    ShapeSpec g{"Fan", marker("Fan_Segment", seg), {shape(blades), shape(centre)}, std::nullopt};
    g.x = x, g.y = y, g.w = 1.0, g.h = 0.6;
    return shape(g);
}

std::string jet_fan_shape(const std::string& seg, double x, double y) {
    // Box shell with two line arrows, one above and one below; each member carries its own name
    // for lookup.
    ShapeSpec shell{"jet_fan_outter_shell", "", {}, std::nullopt, 0.5, 0.4, 0.8, 0.3};
    ShapeSpec pos{"Arrow_positive", "", {}, std::nullopt, 0.5, 0.7, 0.6, 0.1};
    pos.line = true;
    ShapeSpec neg{"Arrow_negative", "", {}, std::nullopt, 0.5, 0.1, 0.6, 0.1};
    neg.line = true;
    ShapeSpec g{"JetFan", marker("Jet_Fan_Segment", seg), {shape(shell), shape(pos), shape(neg)}, std::nullopt};
    g.x = x, g.y = y, g.w = 1.0, g.h = 0.8;
    return shape(g);
}

std::string pressure_shape(const std::string& seg, double x, double y, bool with_character) {
    // A single shape, not a group: its marker goes into inner, so the pressure data sits directly
    // on it.
    ShapeSpec s{"Pressure", marker("Pressure_Segment", seg), {}, std::string("P?"), x, y, 0.7, 0.5};
    // Prepending puts FlipX ahead of the marker section instead of after it.
    s.inner = cell("FlipX", "0") + s.inner;
    if (with_character)
        s.inner += "<Section N='Character'><Row IX='0'><Cell N='Size' V='0.1'/>"
                   "<Cell N='Color' V='#123456' F='THEMEGUARD(RGB(1,2,3))'/></Row></Section>";
    return shape(s);
}

std::string title_shape(const std::string& name, double x, double y) {
    // No style cells, so a title has no LineColor or fill cells of its own.
    ShapeSpec s{name, "", {}, std::string("title"), x, y, 2.0, 0.3};
    s.style_cells = false;
    return shape(s);
}

namespace {

// %PAGES% is swapped for one Override per page part in write_template.
const char* CONTENT_TYPES =
    "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
    "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
    "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
    "<Default Extension='xml' ContentType='application/xml'/>"
    "<Override PartName='/visio/document.xml' ContentType='application/vnd.ms-visio.drawing.main+xml'/>"
    "<Override PartName='/visio/pages/pages.xml' ContentType='application/vnd.ms-visio.pages+xml'/>"
    "%PAGES%"
    "<Override PartName='/docProps/app.xml' "
    "ContentType='application/vnd.openxmlformats-officedocument.extended-properties+xml'/>"
    "</Types>";

const char* ROOT_RELS =
    "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
    "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
    "<Relationship Id='rId1' Type='http://schemas.microsoft.com/visio/2010/relationships/document' "
    "Target='visio/document.xml'/>"
    "<Relationship Id='rId2' "
    "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties' "
    "Target='docProps/app.xml'/></Relationships>";

const char* DOCUMENT =
    "<?xml version='1.0' encoding='utf-8' ?>\n"
    "<VisioDocument xmlns='http://schemas.microsoft.com/office/visio/2012/main' "
    "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships' xml:space='preserve'>"
    "<DocumentSettings TopPage='0' DefaultTextStyle='0' DefaultLineStyle='0' DefaultFillStyle='0' "
    "DefaultGuideStyle='0'/>"
    "<Colors><ColorEntry IX='0' RGB='#000000'/><ColorEntry IX='1' RGB='#FFFFFF'/></Colors>"
    "<FaceNames><FaceName NameU='Calibri' UnicodeRanges='-469750017 -1073732485 9 0' "
    "CharSets='536871423 0' Panose='2 15 5 2 2 2 4 3 2 4' Flags='325'/></FaceNames>"
    "<StyleSheets><StyleSheet ID='0' NameU='No Style' Name='No Style'>"
    "<Cell N='LineWeight' V='0.01041666666666667'/><Cell N='LineColor' V='0'/><Cell N='LinePattern' V='1'/>"
    "<Cell N='FillForegnd' V='1'/><Cell N='FillPattern' V='1'/><Cell N='CharFont' V='1'/>"
    "<Cell N='VerticalAlign' V='1'/>"
    "<Section N='Character'><Row IX='0'><Cell N='Font' V='Calibri'/><Cell N='Color' V='0'/>"
    "<Cell N='Size' V='0.1111111111111111'/></Row></Section>"
    "<Section N='Paragraph'><Row IX='0'><Cell N='HorzAlign' V='1'/></Row></Section>"
    "</StyleSheet></StyleSheets></VisioDocument>";

const char* DOCUMENT_RELS =
    "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
    "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
    "<Relationship Id='rId1' Type='http://schemas.microsoft.com/visio/2010/relationships/pages' "
    "Target='pages/pages.xml'/></Relationships>";

const char* APP =
    "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
    "<Properties xmlns='http://schemas.openxmlformats.org/officeDocument/2006/extended-properties'>"
    "<Application>Microsoft Visio</Application></Properties>";

// Replaces the first match only; each template here holds its placeholder once.
std::string replace(std::string s, const std::string& from, const std::string& to) {
    const size_t p = s.find(from);
    if (p != std::string::npos) s.replace(p, from.size(), to);
    return s;
}

}  // namespace

void write_template(const fs::path& path, const std::vector<TemplatePage>& pages) {
    std::string overrides, pages_xml, page_rels;
    pages_xml =
        "<?xml version='1.0' encoding='utf-8' ?>\n<Pages "
        "xmlns='http://schemas.microsoft.com/office/visio/2012/main' "
        "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships' xml:space='preserve'>";
    page_rels =
        "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
        "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>";
    // Holds the 0-based index of the last page marked as background, or stays empty when none is.
    std::string back_id;
    for (size_t k = 0; k < pages.size(); ++k)
        if (pages[k].background) back_id = std::to_string(k);
    // Page IDs are 0-based while part names and relationship IDs are 1-based. Page k = 0 becomes
    // page1.xml with rId1, and with a background at index 1 it gets BackPage='1'.
    for (size_t k = 0; k < pages.size(); ++k) {
        const std::string n = std::to_string(k + 1);
        overrides += "<Override PartName='/visio/pages/page" + n +
                     ".xml' ContentType='application/vnd.ms-visio.page+xml'/>";
        // A background page never gets a BackPage. Every other page points at the background when
        // there is one.
        pages_xml += "<Page ID='" + std::to_string(k) + "' NameU='" + pages[k].name + "' Name='" + pages[k].name +
                     "'" + (pages[k].background ? " Background='1'" : "") +
                     (!pages[k].background && !back_id.empty() ? " BackPage='" + back_id + "'" : "") +
                     "><PageSheet><Cell N='PageWidth' V='8.5'/><Cell N='PageHeight' V='5.5'/>"
                     "<Cell N='PageScale' V='1' U='IN'/><Cell N='DrawingScale' V='1' U='IN'/></PageSheet>"
                     "<Rel r:id='rId" + n + "'/></Page>";
        // Relationship IDs here must match the Rel r:id written into each Page element above,
        // since both use n.
        page_rels += "<Relationship Id='rId" + n +
                     "' Type='http://schemas.microsoft.com/visio/2010/relationships/page' Target='page" + n +
                     ".xml'/>";
    }
    pages_xml += "</Pages>";
    page_rels += "</Relationships>";

    // Every entry is in place before the zip loop, because growing the vector after sources point
    // at its strings could move those bytes.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"[Content_Types].xml", replace(CONTENT_TYPES, "%PAGES%", overrides)},
        {"_rels/.rels", ROOT_RELS},
        {"docProps/app.xml", APP},
        {"visio/document.xml", DOCUMENT},
        {"visio/_rels/document.xml.rels", DOCUMENT_RELS},
        {"visio/pages/pages.xml", pages_xml},
        {"visio/pages/_rels/pages.xml.rels", page_rels},
    };
    // Page parts follow the fixed parts, in the order of `pages`.
    for (size_t k = 0; k < pages.size(); ++k)
        entries.emplace_back("visio/pages/page" + std::to_string(k + 1) + ".xml", pages[k].xml);
    // A relationship part of a page (copied, never rewritten).
    entries.emplace_back("visio/pages/_rels/page1.xml.rels",
                         "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n<Relationships "
                         "xmlns='http://schemas.openxmlformats.org/package/2006/relationships'/>");

    int err = 0;
    // ZIP_TRUNCATE drops any earlier archive at this path instead of adding to it.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("cannot write the template");
    for (const auto& [name, content] : entries) {
        // freep 0 leaves ownership with the strings: libzip neither copies nor frees them.
        zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
        // Names are flagged as UTF-8 so non-ASCII page names keep their encoding.
        const zip_int64_t idx = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (idx < 0) throw std::runtime_error("cannot add " + name);
        const auto i = static_cast<zip_uint64_t>(idx);
        // The method is set per entry and applied when the archive is written at close.
        zip_set_file_compression(z, i, name == "docProps/app.xml" ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        // 2001-02-03 04:05:06
        const zip_uint16_t dtime = static_cast<zip_uint16_t>((4 << 11) | (5 << 5) | (6 / 2));
        // DOS time packs hour in bits 11 to 15, minute in 5 to 10 and seconds halved in 0 to 4.
        // The date packs years since 1980 in bits 9 to 15, month in 5 to 8 and day in 0 to 4.
        const zip_uint16_t ddate = static_cast<zip_uint16_t>(((2001 - 1980) << 9) | (2 << 5) | 3);
        zip_file_set_dostime(z, i, dtime, ddate, 0);
        const zip_uint8_t extra[] = {'t', 'w', 0, 1};
        // The same extra field goes into both local and central headers of every entry.
        zip_file_extra_field_set(z, i, 0xCAFE, ZIP_EXTRA_FIELD_NEW, extra, sizeof extra,
                                 ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
        // The attribute word carries its mode in the upper 16 bits, hence the shift.
        zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, 0100640u << 16);
    }
    // The sources read the strings at close.
    if (zip_close(z) != 0) throw std::runtime_error("cannot close the template");
}

// ---------------------------------------------------------------- results

Results sample_results(const fs::path& printout, bool wall) {
    Results r;
    // SSA has 4 times by 6 segments, 24 rows, with time as the outer loop.
    const std::vector<double> times = {0, 100, 150, 200};
    const std::vector<double> flow150 = {-12.46, 0.0, 35.35, 150.0, 0.15, -1.0};
    const std::vector<double> vel150 = {-3.25, 0.15, 1.0, 2.0, 3.0, -4.0};
    ResultTable ssa;
    ssa.name = "SSA";
    std::vector<double> t_col, flow, vel;
    std::vector<int64_t> seg;
    std::vector<std::string> id, title;
    for (double t : times)
        for (int s = 1; s <= 6; ++s) {
            t_col.push_back(t);
            seg.push_back(s);
            // Off time 150 the values follow the segment: at time 100, segment 3 has Airflow 3.0
            // and Air_Velocity 1.5.
            flow.push_back(t == 150 ? flow150[s - 1] : 1.0 * s);
            vel.push_back(t == 150 ? vel150[s - 1] : 0.5 * s);
            // Segment 1 gives the ID "101 -101" and the title "Segment 1".
            id.push_back(std::to_string(100 + s) + " -" + std::to_string(100 + s));
            title.push_back("Segment " + std::to_string(s));
        }
    ssa.index = {Column::real("Time", t_col), Column::integer("Segment", seg)};
    ssa.columns = {Column::text("ID", id), Column::text("Title", title), Column::real("Airflow", flow),
                   Column::real("Air_Velocity", vel)};
    r.data.set("SSA", ssa);

    ResultTable sst;
    sst.name = "SST";
    std::vector<double> st_t, air, wallt, actual;
    std::vector<int64_t> st_seg, st_sub;
    for (double t : times)
        for (int s = 1; s <= 2; ++s) {
            st_t.push_back(t);
            st_seg.push_back(s);
            st_sub.push_back(1);
            // At time 150 segment 1 gets marked values and segment 2 gets a NaN air temperature;
            // every other row holds 20, 15 and 1.
            air.push_back(t == 150 ? (s == 1 ? 35.25 : NaN) : 20.0);
            wallt.push_back(t == 150 && s == 1 ? -0.04 : 15.0);
            actual.push_back(t == 150 && s == 1 ? -7.25 : 1.0);
        }
    sst.index = {Column::real("Time", st_t), Column::integer("Segment", st_seg), Column::integer("Sub", st_sub)};
    sst.columns = {Column::real("Air_Temp", air)};
    // Column order is Air_Temp, then Wall_Temp only when wall is set, then Actual_Airflow_TW.
    if (wall) sst.columns.push_back(Column::real("Wall_Temp", wallt));
    sst.columns.push_back(Column::real("Actual_Airflow_TW", actual));
    r.data.set("SST", sst);

    ResultTable tra;
    tra.name = "TRA";
    // One train, number 1, at Location 500 at time 100 and 1000 at time 150.
    tra.index = {Column::real("Time", {100, 150}), Column::integer("Train_Number", {1, 1})};
    tra.columns = {Column::integer("Route_Number", {1, 1}), Column::real("Location", {500, 1000}),
                   Column::integer("Train_Type_Number", {1, 1})};
    r.data.set("TRA", tra);

    OutputMetaData& m = r.meta;
    m.set("file_path", printout);
    m.set("file_time", std::string("2024-05-06, 07:08:09"));
    m.set_ses_version(SesVersion("SI"));
    IntKeyMap pressure;
    // Keyed by integer segment: segment 1 maps to -12.5 and segment 2 to 13.5.
    pressure.set(1, -12.5);
    pressure.set(2, 13.5);
    m.set("form3_pressure", pressure);
    auto f4 = std::make_shared<ResultTable>();
    // Keyed by segment and sub, so segment 2 appears twice, with subs 1 and 2.
    f4->index = {Column::integer("Segment", {2, 2, 3}), Column::integer("Sub", {1, 2, 1})};
    f4->columns = {Column::real("source_active", {100, 300, 151}), Column::real("source_inactive", {200, 400, 200})};
    m.set("form4_df", f4);
    IntKeyMap dampers;
    dampers.set(1, std::string("CLOSED"));
    dampers.set(2, std::string("OPEN"));
    m.set("damper_position", dampers);
    auto fans = std::make_shared<ResultTable>();
    fans->index = {Column::integer("Segment", {1, 2, 3, 4})};
    // The fan values are stored as text, not numbers, so readers must parse them.
    fans->columns = {Column::text("fan_type", {"1", "1", "1", "1"}),
                     Column::text("fan_on", {"100.0", "100.0", "0.0", "0.0"}),
                     Column::text("fan_off", {"200.0", "200.0", "100.0", "300.0"}),
                     Column::text("fan_direction", {"-1", "1", "1", "2"})};
    m.set("form5_fan_data", fans);
    auto jets = std::make_shared<ResultTable>();
    // The key column here is segment_ID, not Segment as in the other tables.
    jets->index = {Column::integer("segment_ID", {1, 2, 3})};
    jets->columns = {Column::text("discharge_velocity", {"-30.0", "30.0", "-30.0"}),
                     Column::text("jet_fan_on", {"100.0", "100.0", "150.0"}),
                     Column::text("jet_fan_off", {"200.0", "200.0", "200.0"})};
    m.set("jet_fan_data", jets);
    auto f8 = std::make_shared<ResultTable>();
    f8->index = {Column::integer("Route_Number", {1, 1, 1, 1}), Column::integer("Segment", {1, 4, -5, 6})};
    f8->columns = {Column::real("Backward", {0, 900, 700, 1100}), Column::real("Forward", {700, 1100, 900, 1200})};
    // Segment 1 0-700, segment 5 700-900 (listed run backwards), segment 4
    // 900-1100, segment 6 1100-1200; order as Form 8F lists them.
    m.set("form_8f_segment", f8);
    auto f9 = std::make_shared<ResultTable>();
    // One train type, 1, with length 150, matching the Train_Type_Number used in TRA.
    f9->index = {Column::integer("train_type", {1})};
    f9->columns = {Column::real("train_length", {150})};
    m.set("form9_df", f9);
    return r;
}

// ---------------------------------------------------------------- reading

pugi::xml_node shape_named(pugi::xml_node root, const std::string& name) {
    // find_node walks descendants depth-first in document order and returns an empty node when
    // nothing matches.
    return root.find_node([&](pugi::xml_node n) {
        return std::strcmp(n.name(), "Shape") == 0 && name == n.attribute("Name").value();
    });
}

std::string cell_v(pugi::xml_node shape, const std::string& n, const char* attr) {
    // The search goes through member shapes too. A group missing a cell yields its first member's
    // cell of that name, while its own cells, written before its members, win when present.
    pugi::xml_node c = shape.find_node(
        [&](pugi::xml_node x) { return std::strcmp(x.name(), "Cell") == 0 && n == x.attribute("N").value(); });
    if (!c || !c.attribute(attr)) return "<none>";
    return c.attribute(attr).value();
}

std::string text_of(pugi::xml_node shape) {
    // A group built here has no text of its own, so this returns its first member's text.
    pugi::xml_node t = shape.find_node([](pugi::xml_node x) { return std::strcmp(x.name(), "Text") == 0; });
    if (!t) return "<none>";
    pugi::xml_node first = t.first_child();
    if (!first || first.type() != pugi::node_pcdata) return "";
    return first.value();
}

}  // namespace tw::test
