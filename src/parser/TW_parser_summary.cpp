// The summary blocks that SES prints at the end of each summary period: the
// summary of simulation per segment (airflow, velocity, direction, exceedance,
// temperatures, humidities, percentage of time above thresholds and the heat
// balance), the train energy summary per energy sector and the heat sink
// analysis of uncontrolled and controlled zones.
//
// Every line layout is a PCRE2 pattern prepared once for the program and tested
// at the start of a line.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parser/TW_parser.h"
#include "parser/layout_rx.h"

namespace tw {
namespace {

using rx::Groups;
using rx::kMaxGroups;
using rx::Rx;
using rx::to_int;
using rx::to_real;

// What a summary-of-simulation line gives.
enum class Kind { Heading, Sum, Part, NoSegment, Segment, SubSegment, Table, Sector, Energy, Zone, Row };

struct Layout {
    std::string key;
    Kind kind;
    std::vector<std::string> fields;
    Rx rx;
    Layout(std::string k, Kind kd, std::vector<std::string> f, const std::string& pattern)
        : key(std::move(k)), kind(kd), fields(std::move(f)), rx(pattern) {}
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
        using V = std::vector<std::string>;
        t.sum.emplace_back("sum_time", Kind::Sum, V{"Time"},
                           "\\s{31}SUMMARY OF SIMULATION FROM\\s+-?\\d+\\.\\d+ TO\\s+(\\d+.\\d{2}) SECONDS");
        t.sum.emplace_back("train_energy", Kind::Part, V{}, "\\s{50,}TRAIN ENERGY SUMMARY");
        t.sum.emplace_back("heat_sink", Kind::Part, V{}, "\\s{50,}SES HEAT SINK ANALYSIS");

        auto& s = t.simulation;
        s.emplace_back("airflow", Kind::Segment,
                       V{"Segment", "Max_Airflow", "Max_Airflow_Time", "Min_Airflow", "Min_Airflow_Time",
                         "Average_Positive_Airflow", "Average_Negative_Airflow"},
                       "AIR\\sFLOW\\sRATE.+" SEG "\\s{5,}" PN "\\s+" UN "\\s+" PN "\\s+" UN "\\s+" UN "\\s+" PN RX_LINE_END);
        s.emplace_back("velocity", Kind::Segment,
                       V{"Segment", "Max_Velocity", "Max_Velocity_Time", "Min_Velocity", "Min_Velocity_Time",
                         "Average_Velocity_Positive", "Average_Velocity_Negative"},
                       "AIR VELOCITY\\s.+" SEG "\\s{5,}" PN "\\s+" PN "\\s+" PN "\\s+" PN "\\s+" PN "\\s+" PN RX_LINE_END);
        s.emplace_back("airflow_direction", Kind::Segment,
                       V{"Segment", "Airflow_Direction_Positive", "Airflow_Direction_Negative"},
                       "AIR FLOW DIRECTION.+" SEG "\\s{5,}" UN "\\s+" UN RX_LINE_END);
        s.emplace_back("temperature", Kind::SubSegment,
                       V{"Segment", "Sub", "Max_Dry_Bulb", "Max_Dry_Bulb_Time", "Min_Dry_Bulb", "Min_Dry_Bulb_Time",
                         "Average_Positive_Dry_Bulb", "Average_Negative_Dry_Bulb"},
                       ".{33,}" SUB "\\s{4,}" PN "\\s+" PN "\\s{7,}" PN "\\s+" PN "\\s+" PN "\\s+" PN RX_LINE_END);
        s.emplace_back("humidity", Kind::SubSegment,
                       V{"Segment", "Sub", "Max_Humidity", "Max_Humidity_Time", "Min_Humidity", "Min_Humidity_Time",
                         "Average_Humidity"},
                       ".{33,}" SUB "\\s{4,}" PN "\\s+" PN "\\s+" PN "\\s+" PN "\\s+" PN RX_LINE_END);
        s.emplace_back("percentage", Kind::Table, V{},
                       "\\s{41}P E R C E N T A G E  O F  T I M E  T E M P E R A T U R E  I S  A B O V E");
        s.emplace_back("V_E", Kind::Segment,
                       V{"Outflow_Velocity_Exceedance", "Segment", "Percentage_of_Velocity_Exceedance"},
                       "\\s{3}EXCEEDS\\s+" DEC ".+" SEG "\\s{57,}" PN RX_LINE_END);
        s.emplace_back("HTPB", Kind::NoSegment, V{"Train_Propulsion_and_Braking_Heat"},
                       "\\s{6}TRAIN PROPULSION AND BRAKING SYSTEM HEAT\\s+" PN RX_LINE_END);
        s.emplace_back("HTA", Kind::NoSegment, V{"Train_Aux_and_Passenger_Sensible", "Train_Aux_and_Passenger_Latent"},
                       HEAT2("TRAIN AUXILIARY SYSTEM AND PASSENGER HEAT"));
        s.emplace_back("HSS", Kind::NoSegment, V{"Steady_State_Heat_Sensible", "Steady_State_Heat_Latent"},
                       HEAT2("SEGMENT STEADY-STATE HEAT SOURCES"));
        s.emplace_back("HU", Kind::NoSegment, V{"Unsteady_State_Heat_Sensible", "Unsteady_State_Heat_Latent"},
                       HEAT2("SEGMENT UNSTEADY-STATE HEAT SOURCES, EVAPORATION AND VISCOUS HEATING"));
        s.emplace_back("HE", Kind::NoSegment,
                       V{"Environental_Control_System_Sensible", "Environental_Control_System_Latent"},
                       HEAT2("SEGMENT ENVIRONMENTAL CONTROL SYSTEM"));
        s.emplace_back("HC", Kind::NoSegment, V{"Cooling_Pipes_Sensible", "Cooling_Pipes_Latent"},
                       "\\s{6}SEGMENT COOLING PIPES\\s+(-?\\d+\\.\\d?)\\s+" PN RX_LINE_END);
        s.emplace_back("HS", Kind::NoSegment, V{"Heat_Sink"}, "\\s{6}HEAT SINK\\s+" PN RX_LINE_END);

        t.percentage.emplace_back("percent_temperature", Kind::Row, V{"T1", "T2", "T3", "T4", "T5", "T6"},
                                  "\\s{50,}" PN GAP5 PN GAP5 PN GAP5 PN GAP5 PN GAP5 PN RX_LINE_END);
        t.percentage.emplace_back("percent_time", Kind::Row,
                                  V{"Segment", "Sub", "Percentage_Above_T1", "Percentage_Above_T2",
                                    "Percentage_Above_T3", "Percentage_Above_T4", "Percentage_Above_T5",
                                    "Percentage_Above_T6"},
                                  "\\s{35,}" SUB "\\s{3,}" PN GAP5 PN GAP5 PN GAP5 PN GAP5 PN GAP5 PN RX_LINE_END);

        t.energy.emplace_back("es", Kind::Sector, V{"Energy_Sector"}, "\\s{54}ENERGY SECTOR\\s*(-?\\d+)" RX_LINE_END);
        t.energy.emplace_back("et", Kind::Energy, V{"From_Third_Rail"},
                              "\\s{6}PROPULSION ENERGY FROM THIRD RAIL\\s+" EV "\\s+");
        t.energy.emplace_back("ef", Kind::Energy, V{"From_Flywheel"},
                              "\\s{6}EQUIVALENT THIRD RAIL PROPULSION ENERGY FROM FLYWHEEL\\s+" EV "\\s+");
        t.energy.emplace_back("ea", Kind::Energy, V{"Auxiliary_Energy"}, "\\s{6}AUXILIARY ENERGY\\s+" EV "\\s+");
        t.energy.emplace_back("er", Kind::Energy, V{"Regenerated_Energy_to_Third_Rail"},
                              "\\s{6}REGENERATED ENERGY ACCEPTED BY THIRD RAIL\\s+" EV "\\s+");

        t.heat_sink.emplace_back("ZN", Kind::Zone, V{"ZN"}, "[-\\s]*ZONE NUMBER\\s*(\\d+)(?:\\s*$|  -)");
        t.heat_sink.emplace_back("uncontrolled", Kind::Row,
                                 V{"Segment", "Sub", "Morning_Wall_Temp", "Evening_Wall_Temp", "Morning_Air_Temp",
                                   "Evening_Air_Temp", "Morning_Humidity", "Evening_Humidity"},
                                 "\\s{0,2}\\d+ -\\s{0,2}(\\d+) -\\s+(\\d+)\\s{1,12}" DEC "\\s+" DEC "\\s+" DEC
                                 "\\s+" DEC "\\s+" DEC "\\s+" DEC RX_LINE_END);
        t.heat_sink.emplace_back("controlled", Kind::Row,
                                 V{"Segment", "Sub", "Trains_and_Misc_Sensible", "Trains_and_Misc_Latent",
                                   "Steady_State_Sensible", "Steady_State_Latent", "Heat_Sink_Sensible",
                                   "Airflow_Sensible", "Airflow_Latent", "EC_Sensible", "EC_Latent",
                                   "EC_Requirement_Sensible", "EC_Requirement_Latent", "EC_Requirement_Total"},
                                 "\\s{0,2}\\d+ -\\s{0,2}(\\d+) -\\s+(\\d+)\\s{1,8}" WHOLE WHOLE WHOLE WHOLE WHOLE
                                     WHOLE WHOLE WHOLE WHOLE WHOLE WHOLE WHOLE RX_LINE_END);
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

bool is_empty_line(std::string_view s) { return s == "\n"; }
bool has_form_feed(std::string_view s) { return s.find('\f') != std::string_view::npos; }


// The end time of a summary heading: digits, one character, two digits.
double heading_time(std::string_view s) {
    std::string t(s);
    if (t.size() >= 3) t[t.size() - 3] = '.';
    double v;
    bool whole;
    int64_t w = 0;
    if (!parse_number(t, v, whole, w)) throw ParseError("bad summary time '" + std::string(s) + "'");
    return v;
}

// Adds the fields of a layout to the last record; `skip` names a field left out.
void add_fields(Records& rec, const Layout& l, const Groups& g, std::string_view skip = {}) {
    for (size_t k = 0; k < l.fields.size(); ++k) {
        if (l.fields[k] == skip) continue;
        rec.set_text_owned(rec.field(l.fields[k]), std::string(g[k]));
    }
}

Lines slice(const Lines& v, size_t a, size_t b) {
    if (a > v.size()) a = v.size();
    if (b > v.size()) b = v.size();
    if (b < a) b = a;
    return Lines(v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b));
}

}  // namespace

void SummaryRecords::clear() {
    segment.clear();
    subsegment.clear();
    percentage.clear();
    train_energy.clear();
    uncontrolled.clear();
    controlled.clear();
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

void percentage_parser(const Lines& table, double time, Records& out) {
    const Layout& temps = find_layout(tables().percentage, "percent_temperature");
    const Layout& row = find_layout(tables().percentage, "percent_time");
    Groups tg, g;
    if (table.empty() || !temps.rx.match(table[0], &tg))
        throw ParseError("Summary percentage table: the first line does not hold the six threshold temperatures");
    for (size_t k = 3; k < table.size(); ++k) {
        if (!row.rx.match(table[k], &g))
            throw ParseError("Summary percentage table: line " + std::to_string(k + 1) +
                             " of the table is not a sub-segment row: '" + std::string(table[k]) + "'");
        out.add_record();
        out.set_real(out.field("Time"), time);
        add_fields(out, row, g);
        add_fields(out, temps, tg);
    }
}

namespace {

// The lines of a summary-of-simulation part, or of a page continuing one:
// `last_segment` is the segment the heat lines belong to, carried over from
// the page before.
void simulation_lines(const Lines& part, double time, SummaryRecords& out, int64_t& last_segment) {
    const std::vector<Layout>& kinds = tables().simulation;
    const size_t n = part.size();
    Groups g;
    size_t i = 0;
    while (i < n) {
        std::string_view line = part[i];
        if (is_empty_line(line)) {
            ++i;
            continue;
        }
        const Layout* hit = nullptr;
        for (const Layout& l : kinds)
            if (l.rx.match(line, &g)) {
                hit = &l;
                break;
            }
        if (!hit) {
            ++i;
            continue;
        }
        switch (hit->kind) {
            case Kind::Table: {
                const size_t first = i + 2;
                size_t end = n;
                for (size_t k = first + 3; k < n; ++k)
                    if (is_empty_line(part[k])) {
                        end = k;
                        break;
                    }
                percentage_parser(slice(part, first, end), time, out.percentage);
                i = end + 1;
                continue;
            }
            case Kind::NoSegment:
                out.segment.add_record();
                out.segment.set_real(out.segment.field("Time"), time);
                out.segment.set_int(out.segment.field("Segment"), last_segment);
                add_fields(out.segment, *hit, g);
                break;
            case Kind::Segment: {
                out.segment.add_record();
                out.segment.set_real(out.segment.field("Time"), time);
                for (size_t k = 0; k < hit->fields.size(); ++k)
                    if (hit->fields[k] == "Segment") last_segment = to_int(g[k]);
                out.segment.set_int(out.segment.field("Segment"), last_segment);
                add_fields(out.segment, *hit, g, "Segment");
                break;
            }
            case Kind::SubSegment:
                out.subsegment.add_record();
                out.subsegment.set_real(out.subsegment.field("Time"), time);
                last_segment = to_int(g[0]);
                add_fields(out.subsegment, *hit, g);
                break;
            default:
                break;
        }
        ++i;
    }
}

// The energy sectors of a train energy part from its line `first` on.
void energy_lines(const Lines& part, size_t first, double time, Records& out) {
    const Layout& es = energy("es");
    const Layout* const values[] = {&energy("et"), &energy("ef"), &energy("ea"), &energy("er")};
    const size_t offsets[] = {3, 5, 7, 9};  // below the sector line
    const size_t n = part.size();
    Groups g;
    size_t i = first;
    while (i < n) {
        if (!es.rx.match(part[i], &g)) {
            ++i;
            continue;
        }
        out.add_record();
        out.set_real(out.field("Time"), time);
        add_fields(out, es, g);
        const std::string sector(g[0]);
        for (size_t k = 0; k < 4; ++k) {
            size_t at = i + offsets[k];
            if (at >= n || !values[k]->rx.match(part[at], &g))
                throw ParseError("Train energy summary: no " + values[k]->fields[0] + " line " +
                                 std::to_string(offsets[k]) + " lines below energy sector " + sector);
            add_fields(out, *values[k], g);
        }
        i += offsets[3] + 1;
    }
}

}  // namespace

void summary_of_simulation_parser(const Lines& part, double time, SummaryRecords& out) {
    int64_t last_segment = -1;
    simulation_lines(part, time, out, last_segment);
}

// The first seven lines hold the heading and the column titles.
void te_parser(const Lines& part, double time, Records& out) { energy_lines(part, 7, time, out); }

void he_parser(const Lines& part, double time, Records& uncontrolled, Records& controlled) {
    const std::vector<Layout>& kinds = tables().heat_sink;
    const Layout& zn = kinds[0];
    const Layout& unc = kinds[1];
    const Layout& con = kinds[2];
    std::string zone;
    bool have_zone = false;
    Groups g;
    for (size_t i = 6; i < part.size(); ++i) {
        std::string_view line = part[i];
        if (zn.rx.match(line, &g)) {
            zone = std::string(g[0]);
            have_zone = true;
            continue;
        }
        Records* out = nullptr;
        const Layout* hit = nullptr;
        if (unc.rx.match(line, &g)) {
            out = &uncontrolled;
            hit = &unc;
        } else if (con.rx.match(line, &g)) {
            out = &controlled;
            hit = &con;
        } else {
            continue;
        }
        if (!have_zone)
            throw ParseError("Heat sink analysis: a zone row comes before the first zone number: '" +
                             std::string(line) + "'");
        out->add_record();
        out->set_real(out->field("Time"), time);
        out->set_text_owned(out->field("ZN"), zone);
        add_fields(*out, *hit, g);
    }
}

void sum_parser(const Lines& block, double time, SummaryRecords& out) {
    const Tables& t = tables();
    const Layout& sum_time = t.sum[0];
    const Layout& train_energy = t.sum[1];
    const Layout& heat_sink = t.sum[2];
    auto is_heading = [&](std::string_view l) {
        return sum_time.rx.match(l) || train_energy.rx.match(l) || heat_sink.rx.match(l);
    };
    // The part read last; a page that begins without a part heading continues it.
    enum class Part { None, Simulation, Energy } part = Part::None;
    int64_t last_segment = -1;
    const size_t n = block.size();
    Groups g;
    size_t i = 0;
    while (i < n) {
        std::string_view line = block[i];
        if (is_empty_line(line)) {
            ++i;
            continue;
        }
        if (sum_time.rx.match(line, &g)) {
            time = heading_time(g[0]);
            size_t end = i;
            while (end < n && !has_form_feed(block[end])) ++end;
            last_segment = -1;
            simulation_lines(slice(block, i, end), time, out, last_segment);
            part = Part::Simulation;
            i = end + 1;
        } else if (train_energy.rx.match(line)) {
            size_t end = i;
            while (end < n && !(has_form_feed(block[end]) &&
                                !(end + 1 < n && train_energy.rx.match(block[end + 1]))))
                ++end;
            energy_lines(slice(block, i, end), 7, time, out.train_energy);
            part = Part::Energy;
            i = end + 1;
        } else if (heat_sink.rx.match(line)) {
            he_parser(slice(block, i, n), time, out.uncontrolled, out.controlled);
            return;
        } else if (part != Part::None) {
            // A page without a part heading (its page header passed over):
            // its lines up to the next page break or part heading continue
            // the part before, the heat lines under the last segment.
            size_t end = i;
            while (end < n && !is_heading(block[end]) && !has_form_feed(block[end])) ++end;
            if (part == Part::Simulation) simulation_lines(slice(block, i, end), time, out, last_segment);
            else energy_lines(slice(block, i, end), 0, time, out.train_energy);
            i = end < n && !is_heading(block[end]) ? end + 1 : end;
        } else {
            ++i;
        }
    }
}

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

    ResultTable st = to_result_table(rec.subsegment, {"Segment", "Sub"}, {"Time", "Segment", "Sub"},
                                     {"Time", "Segment", "Sub"});
    st.name = "ST";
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
