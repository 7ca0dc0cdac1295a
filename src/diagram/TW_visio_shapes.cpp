/*
 * Rewrites the marked shapes of one page part so they show the results of one simulation time.
 * emod_visXML parses the part, collects each shape holding a Row named by one of MARKERS, and the
 * title shapes, then runs one updater per kind. Each updater reads the shape's segment number,
 * looks its row up in the tables held by PageData, and writes cells and text through the shape
 * helpers declared in TW_visio_xml.h. The SST table and the segment info are filled only when
 * temperature or tunnel shapes exist, and before their updaters run; a failing shape is reported
 * and skipped.
 */
#include "diagram/TW_visio_shapes.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/blank.h"
#include "core/numtext.h"
#include "diagram/TW_tunnel_segment.h"
#include "diagram/TW_visio_settings.h"
#include "table/TW_constants.h"

namespace tw {

namespace vs = visio_settings;
using Cells = std::vector<std::pair<std::string_view, std::string_view>>;

// Drops the sign, which the arrows show instead, and rounds the magnitude so ties go the same way
// in both directions: -12.46 becomes 12.46, then "12.5".
std::string flow_text(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", std::fabs(round_half_even(std::fabs(value), 1)));
    return buf;
}

// The sign comes from the unrounded value and the digits from its magnitude: -3.26 gives "-3.3"
// followed by DEGREE_SYMBOL.
std::string temperature_text(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", std::fabs(round_half_even(std::fabs(value), 1)));
    std::string out = std::signbit(value) ? "-" : "";
    return out + buf + std::string(DEGREE_SYMBOL);
}

// Magnitude only, since the pressure shape shows the sign by flipping: 1234.5 rounds to the even
// 1234, giving "1234", a line break and "PA".
std::string pressure_text(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", std::fabs(round_half_even(std::fabs(value), 0)));
    return std::string(buf) + "\nPA";
}

namespace {

// Only element nodes match; text and comment nodes fail the type check before their names are
// compared.
bool named(pugi::xml_node n, const char* name) {
    return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
}

// find_node walks the shape's descendants in document order, so the first matching Row anywhere
// below the shape wins, Rows of nested shapes included.
pugi::xml_node first_row(pugi::xml_node shape, std::string_view marker) {
    return shape.find_node([&](pugi::xml_node n) {
        return named(n, "Row") && n.attribute("N") && std::string_view(n.attribute("N").value()) == marker;
    });
}

// A negative flow puts the arrowhead at the line's start; zero, including the 0.0 passed for a
// segment without results, shows the same arrow as a positive flow.
Cells arrows(double value) {
    if (value < 0) return {{"EndArrow", "0"}, {"BeginArrow", "5"}};
    return {{"EndArrow", "5"}, {"BeginArrow", "0"}};
}

// Rows of a table by segment number (the first level), first row kept.
std::unordered_map<long long, size_t> rows_by_segment(const ResultTable& t) {
    std::unordered_map<long long, size_t> out;
    if (t.index.empty()) return out;
    const Column& seg = t.index.front();
    for (size_t r = 0; r < t.rows(); ++r) {
        const double s = seg.as_double(r);
        // NaN segment values are skipped and others truncated to whole numbers (3.0 becomes 3);
        // emplace leaves an existing entry, so a repeated segment keeps its first row.
        if (!std::isnan(s)) out.emplace(static_cast<long long>(s), r);
    }
    return out;
}

// The row of a form table whose first index level is `segment`, or npos.
size_t form_row(const ResultTable& t, long long segment) {
    // A linear scan comparing as doubles; no index levels, or no such segment, gives npos, which
    // the fan and jet fan updaters treat as a segment without form data.
    if (t.index.empty()) return npos;
    const Column& seg = t.index.front();
    for (size_t r = 0; r < t.rows(); ++r)
        if (cell_number(seg, r) == static_cast<double>(segment)) return r;
    return npos;
}

double form_cell(const ResultTable& t, size_t row, std::string_view column) {
    return cell_number(t.col(column), row);
}

// Accepts blanks around the number and one leading '+' (from_chars itself takes '-'); the rest
// must be digits to the end, so " +7 " gives 7 while "7.0", "7a" and "" throw
// std::invalid_argument.
long long whole_number(std::string_view text) {
    std::string_view s = trim_blanks(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        throw std::invalid_argument("not a whole number: " + std::string(text));
    return v;
}

// Everything one page's updaters read.
struct PageData {
    // data and meta are references, so a PageData must not outlive the ResultSet and metadata
    // passed to emod_visXML.
    const ResultSet& data;
    const OutputMetaData& meta;
    double time;
    ResultTable ssa;
    // Segment number to row in ssa; because info keeps ssa's rows in order, update_tunnel_segment
    // uses the same index into info.
    std::unordered_map<long long, size_t> ssa_row;
    ResultTable sst;
    // (segment, subsegment) to row in sst, filled only when the page has temperature shapes.
    std::map<std::pair<long long, long long>, size_t> sst_row;
    ResultTable info;  // the rows of ssa, in its order, with active_fire and train_present

    // nullopt means the segment has no SSA row at this time, which the updaters show with their
    // placeholder texts.
    std::optional<double> ssa_value(long long seg, std::string_view column) const {
        auto it = ssa_row.find(seg);
        if (it == ssa_row.end()) return std::nullopt;
        return cell_number(ssa.col(column), it->second);
    }
};

// A missing arrow or text sub shape is skipped without error, because update_shape and PK02_text
// return on a null node.
void update_flow_shape(pugi::xml_node shape, const PageData& pd, std::string_view marker, std::string_view column,
                       std::string_view unknown, std::string_view text_shape) {
    const long long seg = segment_number(shape, marker);
    const std::optional<double> v = pd.ssa_value(seg, column);
    update_shape(shape, "Arrow_PK02", arrows(v ? *v : 0.0));
    PK02_text(v ? flow_text(*v) : std::string(unknown), sub_shape(shape, text_shape));
}

void update_airflow_PK02(pugi::xml_node shape, const PageData& pd) {
    update_flow_shape(shape, pd, "Airflow_PK02", "Airflow", "Airflow?", "airflow_text_PK02");
}

void update_velocity_PK02(pugi::xml_node shape, const PageData& pd) {
    update_flow_shape(shape, pd, "Velocity_PK02", "Air_Velocity", "Velocity?", "velocity_text_PK02");
}

void update_temperature_PK02(pugi::xml_node shape, const PageData& pd) {
    // The shape carries two markers: the segment for the SSA airflow, and the subsegment that
    // together with it keys the SST row.
    const long long seg = segment_number(shape, "Temperature_seg_PK02");
    const long long sub = segment_number(shape, "temperature_sub_PK02");
    const std::optional<double> flow = pd.ssa_value(seg, "Airflow");
    const std::string flow_txt = flow ? flow_text(*flow) : "Airflow?";
    std::string air = "Air Temp?", wall = "Wall Temp?", actual = "Actual Flow?";
    if (auto it = pd.sst_row.find({seg, sub}); it != pd.sst_row.end()) {
        const size_t r = it->second;
        // A value counts only when its column exists, its cell is not empty and it is not NaN;
        // otherwise that field keeps its placeholder text.
        auto value = [&](std::string_view c) -> std::optional<double> {
            if (!pd.sst.has_col(c)) return std::nullopt;
            const Column& col = pd.sst.col(c);
            if (col.is_empty(r)) return std::nullopt;
            const double v = cell_number(col, r);
            if (std::isnan(v)) return std::nullopt;
            return v;
        };
        if (auto v = value("Air_Temp")) air = temperature_text(*v);
        if (auto v = value("Wall_Temp")) wall = temperature_text(*v);
        if (auto v = value("Actual_Airflow_TW")) actual = flow_text(*v);
    }
    // The arrow follows the SSA airflow, not the actual airflow from SST.
    update_shape(shape, "Arrow_PK02", arrows(flow ? *flow : 0.0));
    PK02_text(flow_txt, sub_shape(shape, "airflow_text_PK02"));
    PK02_text(air, sub_shape(shape, "air_temp_text_PK02"));
    PK02_text(wall, sub_shape(shape, "wall_temp_text_PK02"));
    PK02_text(actual, sub_shape(shape, "actual_airflow_text_PK02"));
}

void update_tunnel_segment(pugi::xml_node shape, const PageData& pd) {
    // The segment comes from the cell named Value of the marker row, not the row's first cell; the
    // failure report in emod_visXML looks up the same cell for this kind.
    const long long seg = segment_number(shape, "Tunnel_Segment_PK01", "Value");
    vs::Truth fire = vs::Truth::Unknown, train = vs::Truth::Unknown;
    std::string text = "Airflow?";
    double flow = 0.0;
    if (auto it = pd.ssa_row.find(seg); it != pd.ssa_row.end()) {
        const size_t r = it->second;
        // Airflow, fire and train come from info at the ssa row index; a nonzero active_fire or
        // train_present shows the picture, and a segment without results leaves both faint.
        flow = cell_number(pd.info.col("Airflow"), r);
        text = flow_text(flow);
        fire = pd.info.col("active_fire").i[r] ? vs::Truth::True : vs::Truth::False;
        train = pd.info.col("train_present").i[r] ? vs::Truth::True : vs::Truth::False;
    }
    update_shape(shape, "Arrow_PK02", arrows(flow));
    const std::string_view f = vs::train_fire_values(fire), t = vs::train_fire_values(train);
    update_shape(shape, "Fire", {{"FillForegndTrans", f}, {"FillBkgndTrans", f}});
    update_shape(shape, "Train", {{"FillForegndTrans", t}, {"FillBkgndTrans", t}});
    PK02_text(text, sub_shape(shape, "airflow_text_PK02"));
}

void update_damper(pugi::xml_node shape, const PageData& pd) {
    const long long seg = segment_number(shape, "Damper_Segment");
    // A missing damper_position map throws for every damper, and each one is reported separately.
    const IntKeyMap* positions = pd.meta.int_map("damper_position");
    if (!positions) throw std::runtime_error("the printout has no damper positions");
    std::string status = "STATUS?";
    if (const IntKeyMap::Value* v = positions->find(static_cast<int64_t>(seg))) {
        // A position stored as a number becomes its shortest decimal text, which matches no damper
        // preset, so such a damper gets its text and then throws below.
        if (const std::string* s = std::get_if<std::string>(v)) status = *s;
        else status = shortest_real(std::get<double>(*v));
    }
    PK02_text(status, sub_shape(shape, "PK01_Damper_Position"));
    // The status text is written before the lines are checked, so a damper without lines or with
    // an unmatched status still shows its status.
    pugi::xml_node lines = sub_shape(shape, "Damper_Closed_Lines");
    if (!lines) throw std::runtime_error("the damper has no Damper_Closed_Lines");
    const std::optional<vs::Preset> preset = vs::damper_settings(status);
    if (!preset) throw std::runtime_error("no style for the damper status " + status);
    // Every Shape below the closed-lines group is styled, at any depth.
    for (pugi::xpath_node n : lines.select_nodes(".//Shape")) update_shape_PK01(n.node(), *preset);
}

void update_fan(pugi::xml_node shape, const PageData& pd) {
    const long long seg = segment_number(shape, "Fan_Segment");
    // Without form5_fan_data or a row for this segment the fan stays "unknown" with direction 1,
    // so its arrows get the exhaust preset.
    std::string state = "unknown";
    long long direction = 1;
    bool arrows_off = false;  // the arrows of a fan that is off
    if (const ResultTable* fans = pd.meta.table("form5_fan_data")) {
        const size_t r = form_row(*fans, seg);
        if (r != npos) {
            const double on = form_cell(*fans, r, "fan_on"), off = form_cell(*fans, r, "fan_off");
            // Strictly between the on and off times: at exactly fan_on or fan_off the fan counts
            // as off. The direction is read only for a running fan, and a non-whole text throws.
            if (on < pd.time && pd.time < off) {
                state = "on";
                direction = whole_number(fans->col("fan_direction").as_text(r));
            } else {
                state = "off";
                arrows_off = true;
            }
        }
    }
    pugi::xml_node blades = sub_shape(shape, "Fan_Blades");
    if (!blades) throw std::runtime_error("the fan has no Fan_Blades");
    // state can only be "on", "off" or "unknown" here, each of which has a preset, so the optional
    // always holds a value.
    const vs::Preset blade_preset = *vs::fan_settings(state);
    for (pugi::xpath_node n : blades.select_nodes(".//Shape")) update_shape_PK01(n.node(), blade_preset);
    // An off fan shows no arrowhead; otherwise only directions 1 and -1 have presets and any other
    // throws before the centre line is touched. A missing Fan_center_line throws in
    // update_shape_PK01.
    std::optional<vs::Preset> arrow{vs::Preset(vs::fan_arrow_off)};
    if (!arrows_off) {
        arrow = vs::fan_settings(static_cast<int64_t>(direction));
        if (!arrow) throw std::runtime_error("no style for the fan direction " + std::to_string(direction));
    }
    update_shape_PK01(sub_shape(shape, "Fan_center_line"), *arrow);
}

void update_jet_fan(pugi::xml_node shape, const PageData& pd) {
    const long long seg = segment_number(shape, "Jet_Fan_Segment");
    // A jet fan without form data counts as off; negative needs the fan running and a negative
    // discharge velocity.
    bool on = false, negative = false;
    if (const ResultTable* jets = pd.meta.table("jet_fan_data")) {
        const size_t r = form_row(*jets, seg);
        if (r != npos) {
            const double t_on = form_cell(*jets, r, "jet_fan_on"), t_off = form_cell(*jets, r, "jet_fan_off");
            on = t_on < pd.time && pd.time < t_off;
            negative = on && form_cell(*jets, r, "discharge_velocity") < 0;
        }
    }
    pugi::xml_node shell = sub_shape(shape, "jet_fan_outter_shell");
    pugi::xml_node pos = sub_shape(shape, "Arrow_positive"), neg = sub_shape(shape, "Arrow_negative");
    if (!shell || !pos || !neg) throw std::runtime_error("the jet fan lacks a part");
    update_shape_PK01(shell, vs::jet_fan_power(on));
    // Normally the positive arrow is black and the negative white; a negative discharge swaps the
    // two colours.
    update_shape_PK01(pos, negative ? vs::Preset(vs::line_white) : vs::Preset(vs::line_black));
    update_shape_PK01(neg, negative ? vs::Preset(vs::line_black) : vs::Preset(vs::line_white));
}

void update_pressure_segment(pugi::xml_node shape, const PageData& pd) {
    const long long seg = segment_number(shape, "Pressure_Segment");
    std::optional<double> pressure;
    // Only a number stored as a double counts; a text entry, a missing entry or a missing
    // form3_pressure map takes the empty branch.
    if (const IntKeyMap* p = pd.meta.int_map("form3_pressure"))
        if (const IntKeyMap::Value* v = p->find(static_cast<int64_t>(seg))) {
            if (const double* d = std::get_if<double>(v)) pressure = *d;
        }
    // With a value the shape gets a character colour row, the pressure text, a solid fill, black
    // lines and FlipX 1 when negative: -250 shows "250", a line break and "PA", flipped.
    if (pressure) {
        add_or_update_section(shape, "Character", "0",
                              {{"N", "Color"}, {"V", "#ffffff"}, {"F", "THEMEGUARD(RGB(0,0,0))"}});
        PK02_text(pressure_text(*pressure), shape);
        static constexpr vs::CellSetting flip0[] = {{"FlipX", false, "0"}};
        static constexpr vs::CellSetting flip1[] = {{"FlipX", false, "1"}};
        static constexpr vs::CellSetting solid[] = {{"FillPattern", false, "1"}};
        update_shape_PK01(shape, solid);
        update_shape_PK01(shape, vs::line_black);
        update_shape_PK01(shape, *pressure < 0 ? vs::Preset(flip1) : vs::Preset(flip0));
    } else {
        // Without a value the text is cleared and fill and lines are set so the shape shows empty.
        static constexpr vs::CellSetting empty[] = {{"FillPattern", false, "0"}};
        PK02_text("", shape);
        update_shape_PK01(shape, empty);
        update_shape_PK01(shape, vs::line_white);
    }
}

// Each marker's position is the kind index used by the calls to each in emod_visXML and by its
// kind == 6 test, so the order must not change.
constexpr const char* MARKERS[] = {"Damper_Segment", "Fan_Segment", "Jet_Fan_Segment",   "Airflow_PK02",
                                   "Velocity_PK02",  "Temperature_seg_PK02", "Tunnel_Segment_PK01",
                                   "Pressure_Segment"};
constexpr size_t N_MARKERS = sizeof MARKERS / sizeof MARKERS[0];

}  // namespace

long long segment_number(pugi::xml_node shape, std::string_view marker, std::string_view cell) {
    // An empty cell takes the row's first Cell child; otherwise the first Cell whose N equals
    // cell. A cell without V gives -1 rather than throwing.
    pugi::xml_node row = first_row(shape, marker);
    if (!row) throw std::runtime_error("the shape has no row " + std::string(marker));
    pugi::xml_node c;
    if (cell.empty()) {
        c = row.child("Cell");
    } else {
        for (pugi::xml_node k : row.children("Cell"))
            if (std::string_view(k.attribute("N").value()) == cell) {
                c = k;
                break;
            }
    }
    if (!c) throw std::runtime_error("the row " + std::string(marker) + " has no cell");
    pugi::xml_attribute v = c.attribute("V");
    if (!v) return -1;
    return whole_number(v.value());
}

std::string shape_failure_place(pugi::xml_node shape, std::string_view marker, std::string_view cell) {
    // Name, then NameU, then the ID; unlike segment_number this never throws, so it can describe a
    // shape whose segment lookup failed.
    std::string name = shape.attribute("Name").value();
    if (name.empty()) name = shape.attribute("NameU").value();
    if (name.empty()) name = std::string("ID ") + shape.attribute("ID").value();
    std::string value = "none";
    if (pugi::xml_node row = first_row(shape, marker)) {
        pugi::xml_node c;
        for (pugi::xml_node k : row.children("Cell"))
            if (cell.empty() || std::string_view(k.attribute("N").value()) == cell) {
                c = k;
                break;
            }
        if (c && c.attribute("V")) value = std::string("\"") + c.attribute("V").value() + "\"";
    }
    return " (shape \"" + name + "\", segment value " + value + ")";
}

PageTree emod_visXML(std::string_view vxml, const ResultSet& data, const std::string& file_stem, double simtime,
                     const OutputMetaData& meta, StatusSink* gui) {
    // 1. The tree and the SSA rows of the time.
    PageTree tree = parse_page_part(vxml);
    // A time missing from SSA throws here, before any shape changes; sst, sst_row and info start
    // empty and are filled later only if needed.
    PageData pd{data, meta, simtime, rows_at_time(data.at("SSA"), simtime), {}, {}, {}, {}};
    pd.ssa_row = rows_by_segment(pd.ssa);

    // The marked shapes of each kind, in document order, each shape once.
    std::vector<pugi::xml_node> marked[N_MARKERS];
    std::vector<pugi::xml_node> titles[3];
    static constexpr const char* TITLE_NAMES[3] = {"PK01_SimNam", "PK01_FileTime", "PK01_SimTime"};
    struct Collect : pugi::xml_tree_walker {
        std::vector<pugi::xml_node> (&marked)[N_MARKERS];
        std::vector<pugi::xml_node> (&titles)[3];
        Collect(std::vector<pugi::xml_node> (&m)[N_MARKERS], std::vector<pugi::xml_node> (&t)[3])
            : marked(m), titles(t) {}
        bool for_each(pugi::xml_node& n) override {
            if (n.type() != pugi::node_element) return true;
            const char* name = n.name();
            if (std::strcmp(name, "Row") == 0) {
                const char* N = n.attribute("N").value();
                for (size_t k = 0; k < N_MARKERS; ++k) {
                    if (std::strcmp(N, MARKERS[k]) != 0) continue;
                    // A marker Row sits in a Section of its Shape, so the grandparent is the
                    // shape; a shape with several rows of one kind is collected once, the back()
                    // test catching the adjacent repeat before the full scan.
                    pugi::xml_node shape = n.parent().parent();
                    if (shape && (marked[k].empty() || marked[k].back() != shape)) {
                        bool seen = false;
                        for (const auto& s : marked[k]) seen = seen || s == shape;
                        if (!seen) marked[k].push_back(shape);
                    }
                }
            } else if (std::strcmp(name, "Shape") == 0) {
                const char* sn = n.attribute("Name").value();
                // Title shapes match by exact Name only; a name may appear on several shapes, and
                // all of them get the same text.
                for (size_t k = 0; k < 3; ++k)
                    if (std::strcmp(sn, TITLE_NAMES[k]) == 0) titles[k].push_back(n);
            }
            return true;
        }
    } collect(marked, titles);
    // The walk ends before any update, so nodes the updaters add are never collected.
    tree->traverse(collect);

    // 2-3. Title texts.
    std::string sim_name = file_stem;
    // A converted run gets _SI or _IP appended; without a readable version the plain stem is used
    // and a message is sent.
    if (const auto v = meta.find_ses_version()) {
        if (v->state() == UnitState::SIFromIP) sim_name += "_SI";
        if (v->state() == UnitState::IPFromSI) sim_name += "_IP";
    } else {
        run_msg(gui, "Error checking SES version");
    }
    std::string file_time;
    // A file_time that fails to read leaves that title empty rather than stopping the page.
    if (meta.contains("file_time")) {
        try {
            file_time = meta.file_time();
        } catch (const std::exception&) {
        }
    }
    const std::string texts[3] = {sim_name, file_time, shortest_real(simtime)};
    for (size_t k = 0; k < 3; ++k)
        for (pugi::xml_node s : titles[k]) PK02_text(texts[k], s);

    // Each shape runs in its own try, so one failure sends a message with the shape's place and
    // the next shape still updates; kind 6 names the Value cell to match update_tunnel_segment.
    auto each = [&](size_t kind, void (*updater)(pugi::xml_node, const PageData&), std::string_view message) {
        for (pugi::xml_node s : marked[kind]) {
            try {
                updater(s, pd);
            } catch (const std::exception& e) {
                const std::string_view cell = kind == 6 ? "Value" : "";
                run_msg_with_reason(gui, std::string(message) + shape_failure_place(s, MARKERS[kind], cell), e.what());
            }
        }
    };
    // 4. Dampers, fans, jet fans, airflow and velocity shapes.
    each(0, update_damper, "Error Updating Damper");
    each(1, update_fan, "Error Updating Fan");
    each(2, update_jet_fan, "Error Updating Jet Fan");
    each(3, update_airflow_PK02, "Error updating airflow_PK02");
    each(4, update_velocity_PK02, "Error Updating velocity_PK02");
    // 5. Temperatures.
    if (!marked[5].empty()) {
        // SST is read only when temperature shapes exist, and a missing time throws here. Without
        // two index levels sst_row stays empty and every temperature shape keeps its placeholders.
        pd.sst = rows_at_time(data.at("SST"), simtime);
        if (pd.sst.index.size() >= 2) {
            const Column& seg = pd.sst.index[0];
            const Column& sub = pd.sst.index[1];
            for (size_t r = 0; r < pd.sst.rows(); ++r)
                pd.sst_row.emplace(std::make_pair(static_cast<long long>(seg.as_double(r)),
                                                  static_cast<long long>(sub.as_double(r))),
                                   r);
        }
        each(5, update_temperature_PK02, "Error Updating Temperature");
    }
    // 6. Tunnel segments.
    if (!marked[6].empty()) {
        // info is built only for tunnel segments, from the same ssa rows, so ssa_row indexes it
        // too.
        pd.info = create_segment_info(pd.ssa, data, meta, simtime);
        each(6, update_tunnel_segment, "Error Updating Tunnel Segment");
    }
    // 7. Pressures.
    each(7, update_pressure_segment, "Error Updating Pressure Segment");
    return tree;
}

}  // namespace tw
