// Test templates and results for the diagram tests: a generator of small VSDX
// templates with marked shapes, results of a few segments made in code, and
// readers of a written drawing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "core/status.h"
#include "table/metadata.h"
#include "table/ResultTable.h"

namespace tw::test {

struct Lines : StatusSink {
    std::vector<std::string> lines;
    std::vector<std::string> reasons;  // the reason behind each line that has one
    void gui_text(std::string_view s) override { lines.emplace_back(s); }
    void status_event(const StatusEvent& e) override {
        gui_text(e.text);
        if (!e.reason.empty()) reasons.emplace_back(e.reason);
    }
    bool has(std::string_view s) const;
    bool has_prefix(std::string_view s) const;
};

// ---- page XML builders (Visio main namespace as default) ----
// A cell; F only when given.
std::string cell(const std::string& n, const std::string& v, const std::string& f = "");
// A shape-data section holding one marker row whose first cell is "Value"
// (V omitted when `v` is nullopt).
std::string marker(const std::string& row, std::optional<std::string> v);
// A shape with an ID, a Name (none when empty), a box at (x, y) of size
// (w, h) unless `plain`, the `inner` cells and sections, a text and members.
struct ShapeSpec {
    std::string name;
    std::string inner;
    std::vector<std::string> members;  // member shapes (XML)
    std::optional<std::string> text;   // Text element when set
    double x = 1, y = 1, w = 1, h = 0.5;
    bool style_cells = true;           // LineColor, FillForegnd, FillPattern cells
    bool line = false;                 // a line (arrow) instead of a box
};
std::string shape(const ShapeSpec& s);
std::string page_contents(const std::vector<std::string>& shapes);

// Marked shapes of every kind; `seg` is the segment cell's V (nullopt: none).
std::string airflow_shape(std::optional<std::string> seg, double x, double y, bool with_cells = true);
std::string velocity_shape(std::optional<std::string> seg, double x, double y);
std::string temperature_shape(const std::string& seg, const std::string& sub, double x, double y);
std::string tunnel_shape(const std::string& seg, double x, double y);
std::string damper_shape(const std::string& seg, double x, double y, bool with_lines = true);
std::string fan_shape(const std::string& seg, double x, double y);
std::string jet_fan_shape(const std::string& seg, double x, double y);
// with_character: the shape already has a Character section with row 0 and
// a Color cell.
std::string pressure_shape(const std::string& seg, double x, double y, bool with_character);
std::string title_shape(const std::string& name, double x, double y);

struct TemplatePage {
    std::string name;
    std::string xml;
    bool background = false;
};
// Writes a VSDX package with these pages (pages.xml, relationships, content
// types, a document part), entries dated 2001-02-03 04:05:06 with an extra
// field and Deflate except docProps/app.xml, which is stored.
void write_template(const std::filesystem::path& path, const std::vector<TemplatePage>& pages);

// ---- results ----
// SSA at the times 0, 100, 150, 200 for segments 1 to 6, SST with Sub 1 (and
// Wall_Temp when `wall`), TRA with one train, and metadata with every form a
// diagram reads. Values at time 150: see the .cpp.
struct Results {
    ResultSet data;
    OutputMetaData meta;
};
Results sample_results(const std::filesystem::path& printout, bool wall = true);

// ---- reading a written drawing ----
// The first Shape of the tree whose Name is `name` (descendants at any depth).
pugi::xml_node shape_named(pugi::xml_node root, const std::string& name);
// The V (or F) of the first Cell named `n` inside `shape`; "<none>" when absent.
std::string cell_v(pugi::xml_node shape, const std::string& n, const char* attr = "V");
// The leading text of the first Text inside `shape`; "<none>" when absent.
std::string text_of(pugi::xml_node shape);

}  // namespace tw::test
