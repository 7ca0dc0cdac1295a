// The summary blocks that SES prints at the end of each summary period: the
// summary of simulation per segment (airflow, velocity, direction, exceedance,
// temperatures, humidities, percentage of time above thresholds and the heat
// balance), the train energy summary per energy sector and the heat sink
// analysis of uncontrolled and controlled zones.
//
// Every line layout is a PCRE2 pattern prepared once for the program and tested
// at the start of a line. The table lines SES prints in fixed columns are read
// by their columns first (columns.h): a damaged field (asterisks, a blank where
// the line has a number, anything not a number) is a missing value and cannot
// shift its neighbours; a line not in those columns is read by its pattern.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/TW_parser.h"
#include "parser/columns.h"
#include "parser/layout_rx.h"
#include "parser/scan_util.h"

namespace tw {
namespace {

using cols::KeySpec;
using cols::Read;
using cols::Slot;
using rx::Groups;
using rx::kMaxGroups;
using rx::Rx;
using rx::to_int;

// What a summary-of-simulation line gives.
enum class Kind { Heading, Sum, Part, NoSegment, Segment, SubSegment, Table, Sector, Energy, Zone, Row };

// The columns SES prints a layout's line in (0-based, end exclusive; the
// same in every printout read): a label at column 0, the key fields (section
// unnamed) and the value fields, each named by its record field.
struct Columns {
    std::string label;
    bool label_may_be_blank = false;  // continuation lines of a quantity
    const KeySpec* key = nullptr;
    std::vector<std::string> key_fields;
    std::vector<Slot> slots;
    std::vector<std::string> value_fields;
    bool rest_blank = true;
    cols::RowSpec spec() const {
        cols::RowSpec s;
        s.label = label;
        s.label_may_be_blank = label_may_be_blank;
        s.key = key;
        s.values = slots.data();
        s.count = slots.size();
        s.rest_blank = rest_blank;
        return s;
    }
};

struct Layout {
    std::string key;
    Kind kind;
    std::vector<std::string> fields;
    Rx rx;
    std::optional<Columns> columns;
    Layout(std::string k, Kind kd, std::vector<std::string> f, const std::string& pattern,
           std::optional<Columns> c = std::nullopt)
        : key(std::move(k)), kind(kd), fields(std::move(f)), rx(pattern), columns(std::move(c)) {}
};

// Number forms.
#define PN "(-?\\d+\\.\\d*)"       // point number
#define UN "(\\d+\\.\\d*)"         // unsigned
#define DEC "(-?\\d+\\.\\d+)"      // decimal
#define EV "(-?\\d*\\.\\d*)"       // energy value
#define SEG "\\d+ -\\s*(\\d+)"     // section - segment
#define SUB "\\d+ -\\s*(\\d+) -\\s*(\\d+)"  // section - segment - sub-segment
#define HEAT2(label) "\\s{6}" label "\\s+" PN "\\s+" PN RX_LINE_END
#define GAP5 "\\s{5,}"
#define WHOLE "\\s{0,2}(-?\\d+)\\s{1,8}"

// "   1 -  1" of the summary of simulation: section to column 38, segment to 43.
constexpr KeySpec SEGMENT_KEY{{{35, 38}, {40, 43}}, 2, {39, 0}};
// "   1 -  1 -  1": and the sub-segment to column 48.
constexpr KeySpec SUBSEGMENT_KEY{{{35, 38}, {40, 43}, {45, 48}}, 3, {39, 44}};
// "  1 -  1 -  1" of a zone row: section to column 3, segment to 8, sub-segment to 13.
constexpr KeySpec ZONE_ROW_KEY{{{0, 3}, {5, 8}, {10, 13}}, 3, {4, 9}};
// "  7 -  7 - 1" of a controlled zone row: the sub-segment to column 12.
constexpr KeySpec CONTROLLED_ROW_KEY{{{0, 3}, {5, 8}, {10, 12}}, 3, {4, 9}};
// "ENERGY SECTOR  1": the sector to column 70.
constexpr KeySpec SECTOR_KEY{{{67, 70}}, 1, {0, 0}};

using V = std::vector<std::string>;

Columns segment_columns(std::string label, std::vector<Slot> slots, const V& fields) {
    Columns c;
    c.label = std::move(label);
    c.key = &SEGMENT_KEY;
    c.key_fields = {"", "Segment"};
    c.slots = std::move(slots);
    c.value_fields = V(fields.begin() + 1, fields.end());
    return c;
}

Columns subsegment_columns(std::string label, std::vector<Slot> slots, const V& fields) {
    Columns c;
    c.label = std::move(label);
    c.label_may_be_blank = true;
    c.key = &SUBSEGMENT_KEY;
    c.key_fields = {"", "Segment", "Sub"};
    c.slots = std::move(slots);
    c.value_fields = V(fields.begin() + 2, fields.end());
    return c;
}

// A heat line: its label, then one or two values right-aligned at columns 98
// and 114.
Columns heat_columns(const std::string& label, const V& fields) {
    Columns c;
    c.label = std::string(6, ' ') + label;
    const uint16_t b = static_cast<uint16_t>(c.label.size());
    c.slots = fields.size() == 1 ? std::vector<Slot>{{b, 98}} : std::vector<Slot>{{b, 98}, {98, 114}};
    c.value_fields = fields;
    return c;
}

// An energy line: its label, then the value right-aligned at column 97; its
// unit follows.
Columns energy_columns(const std::string& label, const V& fields) {
    Columns c;
    c.label = std::string(6, ' ') + label;
    c.slots = {{static_cast<uint16_t>(c.label.size()), 97}};
    c.value_fields = fields;
    c.rest_blank = false;
    return c;
}

const std::vector<Slot> PERCENT_SLOTS = {{48, 58}, {58, 69}, {69, 80}, {80, 91}, {91, 102}, {102, 113}};

struct Tables {
    std::vector<Layout> sum;          // block part headings, in trial order
    std::vector<Layout> simulation;   // summary of simulation, in trial order
    std::vector<Layout> percentage;   // percent_temperature, percent_time
    std::vector<Layout> energy;       // es, et, ef, ea, er
    std::vector<Layout> heat_sink;    // ZN, uncontrolled, controlled
};

const Tables& tables() {
    static const Tables t = [] {
        Tables t;
        t.sum.emplace_back("sum_time", Kind::Sum, V{"Time"},
                           "\\s{31}SUMMARY OF SIMULATION FROM\\s+-?\\d+\\.\\d+ TO\\s+(\\d+.\\d{2}) SECONDS");
        t.sum.emplace_back("train_energy", Kind::Part, V{}, "\\s{50,}TRAIN ENERGY SUMMARY");
        t.sum.emplace_back("heat_sink", Kind::Part, V{}, "\\s{50,}SES HEAT SINK ANALYSIS");

        const std::vector<Slot> extremes = {{43, 60}, {60, 71}, {71, 86}, {86, 97}, {97, 108}, {108, 120}};
        auto& s = t.simulation;
        const V airflow{"Segment", "Max_Airflow", "Max_Airflow_Time", "Min_Airflow", "Min_Airflow_Time",
                        "Average_Positive_Airflow", "Average_Negative_Airflow"};
        s.emplace_back("airflow", Kind::Segment, airflow,
                       "AIR\\sFLOW\\sRATE.+" SEG "\\s{5,}" PN "\\s+" UN "\\s+" PN "\\s+" UN "\\s+" UN "\\s+" PN RX_LINE_END,
                       segment_columns("AIR FLOW RATE", extremes, airflow));
        const V velocity{"Segment", "Max_Velocity", "Max_Velocity_Time", "Min_Velocity", "Min_Velocity_Time",
                         "Average_Velocity_Positive", "Average_Velocity_Negative"};
        s.emplace_back("velocity", Kind::Segment, velocity,
                       "AIR VELOCITY\\s.+" SEG "\\s{5,}" PN "\\s+" PN "\\s+" PN "\\s+" PN "\\s+" PN "\\s+" PN RX_LINE_END,
                       segment_columns("AIR VELOCITY", extremes, velocity));
        const V direction{"Segment", "Airflow_Direction_Positive", "Airflow_Direction_Negative"};
        s.emplace_back("airflow_direction", Kind::Segment, direction,
                       "AIR FLOW DIRECTION.+" SEG "\\s{5,}" UN "\\s+" UN RX_LINE_END,
                       segment_columns("AIR FLOW DIRECTION", {{43, 108}, {108, 120}}, direction));
        const V temperature{"Segment", "Sub", "Max_Dry_Bulb", "Max_Dry_Bulb_Time", "Min_Dry_Bulb", "Min_Dry_Bulb_Time",
                            "Average_Positive_Dry_Bulb", "Average_Negative_Dry_Bulb"};
        s.emplace_back("temperature", Kind::SubSegment, temperature,
                       ".{33,}" SUB "\\s{4,}" PN "\\s+" PN "\\s{7,}" PN "\\s+" PN "\\s+" PN "\\s+" PN RX_LINE_END,
                       subsegment_columns("DRY-BULB TEMPERATURE",
                                          {{48, 60}, {60, 71}, {71, 86}, {86, 97}, {97, 108}, {108, 120}}, temperature));
        const V humidity{"Segment", "Sub", "Max_Humidity", "Max_Humidity_Time", "Min_Humidity", "Min_Humidity_Time",
                         "Average_Humidity"};
        s.emplace_back("humidity", Kind::SubSegment, humidity,
                       ".{33,}" SUB "\\s{4,}" PN "\\s+" PN "\\s+" PN "\\s+" PN "\\s+" PN RX_LINE_END,
                       subsegment_columns("HUMIDITY RATIO", {{48, 60}, {60, 71}, {71, 86}, {86, 97}, {97, 114}},
                                          humidity));
        s.emplace_back("percentage", Kind::Table, V{},
                       "\\s{41}P E R C E N T A G E  O F  T I M E  T E M P E R A T U R E  I S  A B O V E");
        {
            Columns c;
            c.label = "   EXCEEDS";
            c.key = &SEGMENT_KEY;
            c.key_fields = {"", "Segment"};
            c.slots = {{10, 18}, {43, 114}};
            c.value_fields = {"Outflow_Velocity_Exceedance", "Percentage_of_Velocity_Exceedance"};
            s.emplace_back("V_E", Kind::Segment,
                           V{"Outflow_Velocity_Exceedance", "Segment", "Percentage_of_Velocity_Exceedance"},
                           "\\s{3}EXCEEDS\\s+" DEC ".+" SEG "\\s{57,}" PN RX_LINE_END, std::move(c));
        }
        auto heat = [&](const char* key, const char* label, const V& fields, const std::string& pattern) {
            s.emplace_back(key, Kind::NoSegment, fields, pattern, heat_columns(label, fields));
        };
        heat("HTPB", "TRAIN PROPULSION AND BRAKING SYSTEM HEAT", V{"Train_Propulsion_and_Braking_Heat"},
             "\\s{6}TRAIN PROPULSION AND BRAKING SYSTEM HEAT\\s+" PN RX_LINE_END);
        heat("HTA", "TRAIN AUXILIARY SYSTEM AND PASSENGER HEAT",
             V{"Train_Aux_and_Passenger_Sensible", "Train_Aux_and_Passenger_Latent"},
             HEAT2("TRAIN AUXILIARY SYSTEM AND PASSENGER HEAT"));
        heat("HSS", "SEGMENT STEADY-STATE HEAT SOURCES", V{"Steady_State_Heat_Sensible", "Steady_State_Heat_Latent"},
             HEAT2("SEGMENT STEADY-STATE HEAT SOURCES"));
        heat("HU", "SEGMENT UNSTEADY-STATE HEAT SOURCES, EVAPORATION AND VISCOUS HEATING",
             V{"Unsteady_State_Heat_Sensible", "Unsteady_State_Heat_Latent"},
             HEAT2("SEGMENT UNSTEADY-STATE HEAT SOURCES, EVAPORATION AND VISCOUS HEATING"));
        heat("HE", "SEGMENT ENVIRONMENTAL CONTROL SYSTEM",
             V{"Environental_Control_System_Sensible", "Environental_Control_System_Latent"},
             HEAT2("SEGMENT ENVIRONMENTAL CONTROL SYSTEM"));
        heat("HC", "SEGMENT COOLING PIPES", V{"Cooling_Pipes_Sensible", "Cooling_Pipes_Latent"},
             "\\s{6}SEGMENT COOLING PIPES\\s+(-?\\d+\\.\\d?)\\s+" PN RX_LINE_END);
        heat("HS", "HEAT SINK", V{"Heat_Sink"}, "\\s{6}HEAT SINK\\s+" PN RX_LINE_END);

        {
            const V thresholds{"T1", "T2", "T3", "T4", "T5", "T6"};
            Columns c;
            c.slots = PERCENT_SLOTS;
            c.value_fields = thresholds;
            t.percentage.emplace_back("percent_temperature", Kind::Row, thresholds,
                                      "\\s{50,}" PN GAP5 PN GAP5 PN GAP5 PN GAP5 PN GAP5 PN RX_LINE_END, std::move(c));
        }
        {
            const V fields{"Segment", "Sub", "Percentage_Above_T1", "Percentage_Above_T2", "Percentage_Above_T3",
                           "Percentage_Above_T4", "Percentage_Above_T5", "Percentage_Above_T6"};
            Columns c;
            c.key = &SUBSEGMENT_KEY;
            c.key_fields = {"", "Segment", "Sub"};
            c.slots = PERCENT_SLOTS;
            c.value_fields = V(fields.begin() + 2, fields.end());
            t.percentage.emplace_back("percent_time", Kind::Row, fields,
                                      "\\s{35,}" SUB "\\s{3,}" PN GAP5 PN GAP5 PN GAP5 PN GAP5 PN GAP5 PN RX_LINE_END,
                                      std::move(c));
        }

        {
            Columns c;
            c.label = std::string(54, ' ') + "ENERGY SECTOR";
            c.key = &SECTOR_KEY;
            c.key_fields = {"Energy_Sector"};
            t.energy.emplace_back("es", Kind::Sector, V{"Energy_Sector"}, "\\s{54}ENERGY SECTOR\\s*(-?\\d+)" RX_LINE_END,
                                  std::move(c));
        }
        auto energy = [&](const char* key, const char* label, const char* field) {
            t.energy.emplace_back(key, Kind::Energy, V{field}, "\\s{6}" + std::string(label) + "\\s+" EV "\\s+",
                                  energy_columns(label, V{field}));
        };
        energy("et", "PROPULSION ENERGY FROM THIRD RAIL", "From_Third_Rail");
        energy("ef", "EQUIVALENT THIRD RAIL PROPULSION ENERGY FROM FLYWHEEL", "From_Flywheel");
        energy("ea", "AUXILIARY ENERGY", "Auxiliary_Energy");
        energy("er", "REGENERATED ENERGY ACCEPTED BY THIRD RAIL", "Regenerated_Energy_to_Third_Rail");

        t.heat_sink.emplace_back("ZN", Kind::Zone, V{"ZN"}, "[-\\s]*ZONE NUMBER\\s*(\\d+)(?:\\s*$|  -)");
        {
            const V fields{"Segment", "Sub", "Morning_Wall_Temp", "Evening_Wall_Temp", "Morning_Air_Temp",
                           "Evening_Air_Temp", "Morning_Humidity", "Evening_Humidity"};
            Columns c;
            c.key = &ZONE_ROW_KEY;
            c.key_fields = {"", "Segment", "Sub"};
            c.slots = {{13, 25}, {25, 45}, {45, 65}, {65, 85}, {85, 105}, {105, 124}};
            c.value_fields = V(fields.begin() + 2, fields.end());
            t.heat_sink.emplace_back("uncontrolled", Kind::Row, fields,
                                     "\\s{0,2}\\d+ -\\s{0,2}(\\d+) -\\s+(\\d+)\\s{1,12}" DEC "\\s+" DEC "\\s+" DEC
                                     "\\s+" DEC "\\s+" DEC "\\s+" DEC RX_LINE_END,
                                     std::move(c));
        }
        {
            const V fields{"Segment", "Sub", "Trains_and_Misc_Sensible", "Trains_and_Misc_Latent",
                           "Steady_State_Sensible", "Steady_State_Latent", "Heat_Sink_Sensible",
                           "Airflow_Sensible", "Airflow_Latent", "EC_Sensible", "EC_Latent",
                           "EC_Requirement_Sensible", "EC_Requirement_Latent", "EC_Requirement_Total"};
            Columns c;
            c.key = &CONTROLLED_ROW_KEY;
            c.key_fields = {"", "Segment", "Sub"};
            c.slots = {{12, 21}, {21, 30}, {30, 39}, {39, 48},  {48, 59},   {59, 70},
                       {70, 80}, {80, 90}, {90, 100}, {100, 110}, {110, 120}, {120, 131}};
            c.value_fields = V(fields.begin() + 2, fields.end());
            t.heat_sink.emplace_back("controlled", Kind::Row, fields,
                                     "\\s{0,2}\\d+ -\\s{0,2}(\\d+) -\\s+(\\d+)\\s{1,8}" WHOLE WHOLE WHOLE WHOLE WHOLE
                                         WHOLE WHOLE WHOLE WHOLE WHOLE WHOLE WHOLE RX_LINE_END,
                                     std::move(c));
        }
        return t;
    }();
    return t;
}

#undef PN
#undef UN
#undef DEC
#undef EV
#undef SEG
#undef SUB
#undef HEAT2
#undef GAP5
#undef WHOLE

const Layout& find_layout(const std::vector<Layout>& v, std::string_view key) {
    for (const Layout& l : v)
        if (l.key == key) return l;
    throw std::invalid_argument("unknown summary layout " + std::string(key));
}
const Layout& energy(std::string_view key) { return find_layout(tables().energy, key); }

bool has_form_feed(std::string_view s) { return s.find('\f') != std::string_view::npos; }

// One line read by a layout: the fields in the layout's order, each a number,
// blank or damaged (a line read by its pattern holds numbers only).
struct Reading {
    const Layout* layout = nullptr;
    bool key_damaged = false;
    size_t count = 0;
    std::array<std::string_view, kMaxGroups> names;
    std::array<cols::Field, kMaxGroups> values;
    const cols::Field* find(std::string_view name) const {
        for (size_t k = 0; k < count; ++k)
            if (names[k] == name) return &values[k];
        return nullptr;
    }
};

// The line by the layout's columns, when it stands in them. `columns` is the
// line with one column per character (cols::ascii_columns); the fields view
// it and are used before the next line is read.
bool read_columns(const Layout& l, std::string_view columns, Reading& out) {
    if (!l.columns) return false;
    const Columns& c = *l.columns;
    // Most lines are told apart by the label alone.
    if (!c.label.empty() && !c.label_may_be_blank && columns.substr(0, c.label.size()) != c.label) return false;
    cols::Row row;
    if (!cols::read_row(columns, c.spec(), row)) return false;
    out.layout = &l;
    out.key_damaged = row.key == cols::Key::Damaged;
    out.count = 0;
    for (size_t k = 0; k < c.key_fields.size(); ++k) {
        if (c.key_fields[k].empty()) continue;
        out.names[out.count] = c.key_fields[k];
        out.values[out.count++] = {row.keys[k], cols::is_digits(row.keys[k]) ? Read::Number : Read::Damaged};
    }
    for (size_t k = 0; k < c.value_fields.size(); ++k) {
        out.names[out.count] = c.value_fields[k];
        out.values[out.count++] = row.values[k];
    }
    return true;
}

// The line by the layout's pattern.
bool read_pattern(const Layout& l, std::string_view line, Reading& out) {
    // (Kept: most lines are tried against several layouts, and the groups,
    // views into the line, are copied out before the next.)
    static thread_local Groups g;
    if (!l.rx.match(line, &g)) return false;
    out.layout = &l;
    out.key_damaged = false;
    out.count = l.fields.size();
    for (size_t k = 0; k < out.count; ++k) {
        out.names[k] = l.fields[k];
        out.values[k] = {g[k], Read::Number};
    }
    return true;
}

// By its columns, else by its pattern.
bool read_line(const Layout& l, std::string_view line, Reading& out, std::string& scratch) {
    return read_columns(l, cols::ascii_columns(line, scratch), out) || read_pattern(l, line, out);
}

// The end time of a summary heading: digits, one character, two digits.
double heading_time(std::string_view s, size_t line) {
    std::string t(s);
    if (t.size() >= 3) t[t.size() - 3] = '.';
    double v;
    bool whole;
    int64_t w = 0;
    if (!parse_number(t, v, whole, w))
        throw ParseError(ParseErrorKind::BadNumber, "bad summary time '" + std::string(s) + "'", line, "summary",
                         "expected the end time of the summary, found '" + std::string(s) + "'");
    return v;
}

// Adds the fields of a reading to the last record; `skip` names a field left
// out. A damaged or blank field stays absent, is noted in `damage` at `line`
// (1-based) and, with `mark`, marked missing (its field name filled in).
void add_fields(Records& rec, const Reading& r, size_t line, DamageLog* damage,
                std::vector<MissingSummaryCell>* missing = nullptr, const MissingSummaryCell* mark = nullptr,
                std::string_view skip = {}) {
    for (size_t k = 0; k < r.count; ++k) {
        if (r.names[k] == skip) continue;
        const size_t f = rec.field(r.names[k]);
        if (r.values[k].read == Read::Number) {
            rec.set_text(f, std::string(r.values[k].text));
            continue;
        }
        if (damage) damage->field(line);
        if (missing && mark) {
            missing->push_back(*mark);
            missing->back().field = std::string(r.names[k]);
        }
    }
}

Lines slice(const Lines& v, size_t a, size_t b) {
    if (a > v.size()) a = v.size();
    if (b > v.size()) b = v.size();
    if (b < a) b = a;
    return Lines(v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b));
}

// The segment of heat lines whose segment line was damaged: they are left out.
constexpr int64_t UNKNOWN_SEGMENT = INT64_MIN;

}  // namespace

void SummaryRecords::clear() {
    segment.clear();
    subsegment.clear();
    percentage.clear();
    train_energy.clear();
    uncontrolled.clear();
    controlled.clear();
    missing.clear();
    damage = DamageLog{};
}

std::optional<FormRow> match_summary_layout(std::string_view key, std::string_view line) {
    const Tables& t = tables();
    for (const auto* v : {&t.sum, &t.simulation, &t.percentage, &t.energy, &t.heat_sink})
        for (const Layout& l : *v)
            if (l.key == key) {
                Groups g;
                if (!l.rx.match(line, &g)) return std::nullopt;
                FormRow row;
                for (size_t k = 0; k < l.fields.size(); ++k) row.emplace_back(l.fields[k], std::string(g[k]));
                return row;
            }
    throw std::invalid_argument("unknown summary layout " + std::string(key));
}

void percentage_parser(const Lines& table, double time, Records& out, size_t first_line, DamageLog* damage) {
    const Layout& temps = find_layout(tables().percentage, "percent_temperature");
    const Layout& row = find_layout(tables().percentage, "percent_time");
    std::string scratch, thresholds;  // the thresholds are kept for every row
    Reading tr, r;
    if (table.empty() || !read_line(temps, table[0], tr, thresholds)) {
        const std::string head = "Summary percentage table: the first line does not hold the six threshold temperatures";
        const std::string expected = "the six threshold temperatures";
        if (table.empty())
            throw ParseError(ParseErrorKind::EndOfPrintout, head, first_line + 1, "summary", expected_at_end(expected));
        throw ParseError(ParseErrorKind::UnexpectedLine, head, first_line + 1, "summary",
                         expected_found(expected, table[0]));
    }
    // A damaged threshold is missing in every row; it is noted once.
    for (size_t k = 0; k < tr.count; ++k)
        if (tr.values[k].read != Read::Number && damage) damage->field(first_line + 1);
    for (size_t k = 3; k < table.size(); ++k) {
        const size_t at = first_line + k + 1;
        if (!read_line(row, table[k], r, scratch)) {
            // A row whose key stands in its columns is a damaged row.
            std::string_view keys[3];
            if (cols::read_key_fields(cols::ascii_columns(table[k], scratch), SUBSEGMENT_KEY, keys) !=
                cols::Key::Absent) {
                if (damage) damage->row(at);
                continue;
            }
            throw ParseError(ParseErrorKind::UnexpectedLine,
                             "Summary percentage table: line " + std::to_string(k + 1) +
                                 " of the table is not a sub-segment row",
                             at, "summary", expected_found("a sub-segment row of six percentages", table[k]));
        }
        if (r.key_damaged) {
            if (damage) damage->row(at);
            continue;
        }
        out.add_record();
        out.set_real(out.field("Time"), time);
        add_fields(out, r, at, damage);
        add_fields(out, tr, at, nullptr);
    }
}

namespace {

// What the summary-of-simulation reading carries from page to page: the
// segment the heat lines belong to and the quantity (temperature or
// humidity) of the last labelled sub-segment line.
struct SimulationState {
    int64_t last_segment = -1;
    const Layout* last_quantity = nullptr;
};

// The kind of a summary-of-simulation line, by columns first. A continuation
// line without its label that fits both sub-segment quantities (its last
// fields blank) belongs to the quantity printed last.
bool read_simulation_line(std::string_view line, const SimulationState& state, Reading& out, std::string& scratch) {
    const std::vector<Layout>& kinds = tables().simulation;
    const std::string_view columns = cols::ascii_columns(line, scratch);
    for (const Layout& l : kinds) {
        if (!read_columns(l, columns, out)) continue;
        if (l.kind == Kind::SubSegment && state.last_quantity && state.last_quantity != &l &&
            line.substr(0, l.columns->label.size()) != l.columns->label) {
            Reading other;
            if (read_columns(*state.last_quantity, columns, other)) out = other;
        }
        return true;
    }
    for (const Layout& l : kinds)
        if (read_pattern(l, line, out)) return true;
    return false;
}

// A line of the summary of simulation that neither its columns nor its
// pattern read, but that names its kind (its label, or the sub-segment key of
// an unlabelled temperature or humidity line): a reading whose every value is
// damaged, or whose key is damaged when the key cannot be read. False for any
// other line.
bool unreadable_simulation_line(std::string_view line, const SimulationState& state, Reading& out,
                                std::string& scratch) {
    const std::string_view cl = cols::ascii_columns(line, scratch);
    const Layout* kind = nullptr;
    for (const Layout& l : tables().simulation)
        if (l.columns && !l.columns->label.empty() && cl.substr(0, l.columns->label.size()) == l.columns->label) {
            kind = &l;
            break;
        }
    std::string_view keys[3];
    if (!kind) {
        // An unlabelled sub-segment line: the quantity printed last.
        if (!state.last_quantity) return false;
        for (size_t k = 0; k < SUBSEGMENT_KEY.slots[0].begin && k < cl.size(); ++k)
            if (!is_blank(cl[k])) return false;
        if (cols::read_key_fields(cl, SUBSEGMENT_KEY, keys) == cols::Key::Absent) return false;
        kind = state.last_quantity;
    }
    const Columns& c = *kind->columns;
    out.layout = kind;
    out.count = 0;
    out.key_damaged = false;
    if (c.key) {
        out.key_damaged = cols::read_key_fields(cl, *c.key, keys) != cols::Key::Number;
        for (size_t k = 0; k < c.key_fields.size(); ++k) {
            if (c.key_fields[k].empty()) continue;
            out.names[out.count] = c.key_fields[k];
            out.values[out.count++] = {keys[k], Read::Number};
        }
    }
    for (const std::string& f : c.value_fields) {
        out.names[out.count] = f;
        out.values[out.count++] = {{}, Read::Damaged};
    }
    return true;
}

// The lines of a summary-of-simulation part, or of a page continuing one
// (`state` carried over from the page before). `first_line`: the printout
// line of part[0], 0-based.
void simulation_lines(const Lines& part, double time, SummaryRecords& out, SimulationState& state,
                      size_t first_line) {
    const size_t n = part.size();
    std::string scratch;
    Reading r;
    size_t i = 0;
    while (i < n) {
        std::string_view line = part[i];
        const size_t at = first_line + i + 1;
        if (scan::is_empty_line(line) ||
            !(read_simulation_line(line, state, r, scratch) || unreadable_simulation_line(line, state, r, scratch))) {
            ++i;
            continue;
        }
        const Layout& hit = *r.layout;
        switch (hit.kind) {
            case Kind::Table: {
                const size_t first = i + 2;
                size_t end = n;
                for (size_t k = first + 3; k < n; ++k)
                    if (scan::is_empty_line(part[k])) {
                        end = k;
                        break;
                    }
                percentage_parser(slice(part, first, end), time, out.percentage, first_line + first, &out.damage);
                i = end + 1;
                continue;
            }
            case Kind::NoSegment: {
                if (state.last_segment == UNKNOWN_SEGMENT) {
                    out.damage.row(at);  // its segment line was damaged
                    break;
                }
                out.segment.add_record();
                out.segment.set_real(out.segment.field("Time"), time);
                out.segment.set_int(out.segment.field("Segment"), state.last_segment);
                MissingSummaryCell mark{false, time, state.last_segment, 0, {}};
                add_fields(out.segment, r, at, &out.damage, &out.missing, &mark);
                break;
            }
            case Kind::Segment: {
                if (r.key_damaged) {
                    out.damage.row(at);
                    state.last_segment = UNKNOWN_SEGMENT;
                    break;
                }
                state.last_segment = to_int(r.find("Segment")->text, at, "summary");
                out.segment.add_record();
                out.segment.set_real(out.segment.field("Time"), time);
                out.segment.set_int(out.segment.field("Segment"), state.last_segment);
                MissingSummaryCell mark{false, time, state.last_segment, 0, {}};
                add_fields(out.segment, r, at, &out.damage, &out.missing, &mark, "Segment");
                break;
            }
            case Kind::SubSegment: {
                if (hit.columns && line.substr(0, hit.columns->label.size()) == hit.columns->label)
                    state.last_quantity = &hit;
                if (r.key_damaged) {
                    out.damage.row(at);
                    state.last_segment = UNKNOWN_SEGMENT;
                    break;
                }
                state.last_segment = to_int(r.find("Segment")->text, at, "summary");
                const int64_t sub = to_int(r.find("Sub")->text, at, "summary");
                out.subsegment.add_record();
                out.subsegment.set_real(out.subsegment.field("Time"), time);
                MissingSummaryCell mark{true, time, state.last_segment, sub, {}};
                add_fields(out.subsegment, r, at, &out.damage, &out.missing, &mark);
                break;
            }
            default:
                break;
        }
        ++i;
    }
}

// The energy sectors of a train energy part from its line `first` on.
void energy_lines(const Lines& part, size_t first, double time, Records& out, size_t first_line, DamageLog* damage) {
    const Layout& es = energy("es");
    const Layout* const values[] = {&energy("et"), &energy("ef"), &energy("ea"), &energy("er")};
    const size_t offsets[] = {3, 5, 7, 9};  // below the sector line
    const size_t n = part.size();
    std::string scratch;
    Reading r;
    size_t i = first;
    while (i < n) {
        if (!read_line(es, part[i], r, scratch)) {
            ++i;
            continue;
        }
        const size_t at = first_line + i + 1;
        const bool damaged = r.key_damaged;
        if (damaged) {
            if (damage) damage->row(at);
        } else {
            out.add_record();
            out.set_real(out.field("Time"), time);
            add_fields(out, r, at, damage);
        }
        const std::string sector(r.values[0].text);
        for (size_t k = 0; k < 4; ++k) {
            const size_t line = i + offsets[k];
            const std::string head = "Train energy summary: no " + values[k]->fields[0] + " line " +
                                     std::to_string(offsets[k]) + " lines below energy sector " + sector;
            const std::string expected = "the " + values[k]->fields[0] + " line of energy sector " + sector;
            if (line >= n)
                throw ParseError(ParseErrorKind::EndOfPrintout, head, first_line + n, "summary",
                                 expected_at_end(expected));
            if (read_line(*values[k], part[line], r, scratch)) {
                if (!damaged) add_fields(out, r, first_line + line + 1, damage);
                continue;
            }
            // Its label at its place, its value unreadable: a missing value.
            const std::string& label = values[k]->columns->label;
            if (part[line].substr(0, label.size()) != label)
                throw ParseError(ParseErrorKind::UnexpectedLine, head, first_line + line + 1, "summary",
                                 expected_found(expected, part[line]));
            if (!damaged) {
                out.field(values[k]->fields[0]);
                if (damage) damage->field(first_line + line + 1);
            }
        }
        i += offsets[3] + 1;
    }
}

}  // namespace

void summary_of_simulation_parser(const Lines& part, double time, SummaryRecords& out, size_t first_line) {
    SimulationState state;
    simulation_lines(part, time, out, state, first_line);
}

// The first seven lines hold the heading and the column titles.
void te_parser(const Lines& part, double time, Records& out, size_t first_line, DamageLog* damage) {
    energy_lines(part, 7, time, out, first_line, damage);
}

void he_parser(const Lines& part, double time, Records& uncontrolled, Records& controlled, size_t first_line,
               DamageLog* damage) {
    const std::vector<Layout>& kinds = tables().heat_sink;
    const Layout& zn = kinds[0];
    const Layout& unc = kinds[1];
    const Layout& con = kinds[2];
    std::string zone;
    bool have_zone = false;
    std::string scratch;
    Groups g;
    Reading r;
    for (size_t i = 6; i < part.size(); ++i) {
        std::string_view line = part[i];
        const size_t at = first_line + i + 1;
        if (zn.rx.match(line, &g)) {
            zone = std::string(g[0]);
            have_zone = true;
            continue;
        }
        Records* out = nullptr;
        const std::string_view columns = cols::ascii_columns(line, scratch);
        if (read_columns(unc, columns, r) || read_columns(con, columns, r)) {
            out = r.layout == &unc ? &uncontrolled : &controlled;
        } else if (read_pattern(unc, line, r)) {
            out = &uncontrolled;
        } else if (read_pattern(con, line, r)) {
            out = &controlled;
        }
        if (!out) {
            // A row whose key stands in its columns is a damaged row.
            std::string_view keys[3];
            if (have_zone && (cols::read_key_fields(columns, ZONE_ROW_KEY, keys) != cols::Key::Absent ||
                              cols::read_key_fields(columns, CONTROLLED_ROW_KEY, keys) != cols::Key::Absent) &&
                damage)
                damage->row(at);
            continue;
        }
        if (!have_zone)
            throw ParseError(ParseErrorKind::UnexpectedLine,
                             "Heat sink analysis: a zone row comes before the first zone number", at, "summary",
                             expected_found("a ZONE NUMBER line before the zone rows", line));
        if (r.key_damaged) {
            if (damage) damage->row(at);
            continue;
        }
        out->add_record();
        out->set_real(out->field("Time"), time);
        out->set_text(out->field("ZN"), zone);
        add_fields(*out, r, at, damage);
    }
}

void sum_parser(const Lines& block, double time, SummaryRecords& out, size_t first_line) {
    const Tables& t = tables();
    const Layout& sum_time = t.sum[0];
    const Layout& train_energy = t.sum[1];
    const Layout& heat_sink = t.sum[2];
    auto is_heading = [&](std::string_view l) {
        return sum_time.rx.match(l) || train_energy.rx.match(l) || heat_sink.rx.match(l);
    };
    // The part read last; a page that begins without a part heading continues it.
    enum class Part { None, Simulation, Energy } part = Part::None;
    SimulationState state;
    const size_t n = block.size();
    Groups g;
    size_t i = 0;
    while (i < n) {
        std::string_view line = block[i];
        if (scan::is_empty_line(line)) {
            ++i;
            continue;
        }
        if (sum_time.rx.match(line, &g)) {
            time = heading_time(g[0], first_line + i + 1);
            size_t end = i;
            while (end < n && !has_form_feed(block[end])) ++end;
            state.last_segment = -1;
            simulation_lines(slice(block, i, end), time, out, state, first_line + i);
            part = Part::Simulation;
            i = end + 1;
        } else if (train_energy.rx.match(line)) {
            size_t end = i;
            while (end < n && !(has_form_feed(block[end]) &&
                                !(end + 1 < n && train_energy.rx.match(block[end + 1]))))
                ++end;
            energy_lines(slice(block, i, end), 7, time, out.train_energy, first_line + i, &out.damage);
            part = Part::Energy;
            i = end + 1;
        } else if (heat_sink.rx.match(line)) {
            he_parser(slice(block, i, n), time, out.uncontrolled, out.controlled, first_line + i, &out.damage);
            return;
        } else if (part != Part::None) {
            // A page without a part heading (its page header passed over):
            // its lines up to the next page break or part heading continue
            // the part before, the heat lines under the last segment.
            size_t end = i;
            while (end < n && !is_heading(block[end]) && !has_form_feed(block[end])) ++end;
            if (part == Part::Simulation) simulation_lines(slice(block, i, end), time, out, state, first_line + i);
            else energy_lines(slice(block, i, end), 0, time, out.train_energy, first_line + i, &out.damage);
            i = end < n && !is_heading(block[end]) ? end + 1 : end;
        } else {
            ++i;
        }
    }
}

namespace {

// Empties the cells of `t` (indexed by Time, Segment[, Sub]) that SES printed
// damaged: the sum by segment made them 0.
void empty_missing_cells(ResultTable& t, const std::vector<MissingSummaryCell>& missing, bool subsegment) {
    if (t.empty()) return;
    const Column& time = t.level("Time");
    const Column& seg = t.level("Segment");
    const Column* sub = subsegment ? &t.level("Sub") : nullptr;
    for (const MissingSummaryCell& m : missing) {
        if (m.subsegment != subsegment || !t.has_col(m.field)) continue;
        for (size_t r = 0; r < t.rows(); ++r) {
            if (time.as_double(r) != m.time || seg.as_double(r) != static_cast<double>(m.segment)) continue;
            if (sub && sub->as_double(r) != static_cast<double>(m.sub)) continue;
            Column& c = t.col(m.field);
            if (!c.is_real()) c.to_real();
            c.f[r] = NaN;
        }
    }
}

}  // namespace

std::vector<ResultTable> build_summary_tables(const SummaryRecords& rec, const SesVersion& version) {
    std::vector<ResultTable> out;
    out.reserve(6);

    ResultTable sa = to_result_table(rec.segment, {"Segment"}, {"Time", "Segment"}, {"Time", "Segment"});
    sa.name = "SA";
    if (version.state() == UnitState::IP) {
        for (const char* c : {"Max_Airflow", "Min_Airflow", "Average_Positive_Airflow", "Average_Negative_Airflow"}) {
            if (!sa.has_col(c)) continue;
            Column& col = sa.col(c);
            if (!col.is_real()) col.to_real();
            for (double& v : col.f) v /= 1000.0;
        }
    }
    empty_missing_cells(sa, rec.missing, false);

    ResultTable st = to_result_table(rec.subsegment, {"Segment", "Sub"}, {"Time", "Segment", "Sub"},
                                     {"Time", "Segment", "Sub"});
    st.name = "ST";
    empty_missing_cells(st, rec.missing, true);
    if (!st.empty() && !sa.empty()) {
        Column avg = calculate_average_dry_bulb(st, sa);
        avg.name = "Average_Dry_Bulb_TW";
        st.add_column(std::move(avg));
    }

    ResultTable per = to_result_table(rec.percentage);
    per.name = "PER";
    ResultTable tes = to_result_table(rec.train_energy, {"Energy_Sector"}, {"Time", "Energy_Sector"});
    tes.name = "TES";
    ResultTable hsa = to_result_table(rec.uncontrolled, {"Segment", "Sub", "ZN"}, {"Time", "ZN", "Segment", "Sub"});
    hsa.name = "HSA";
    ResultTable ecs = to_result_table(rec.controlled, {"Segment", "Sub", "ZN"}, {"Time", "ZN", "Segment", "Sub"});
    ecs.name = "ECS";

    out.push_back(std::move(sa));
    out.push_back(std::move(st));
    out.push_back(std::move(per));
    out.push_back(std::move(tes));
    out.push_back(std::move(hsa));
    out.push_back(std::move(ecs));
    return out;
}

}  // namespace tw
