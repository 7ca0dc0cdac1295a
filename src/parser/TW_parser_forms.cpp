// Readers of the input-verification forms that SES prints before its time-step
// output: segment titles and types, Form 3 constant pressures, Form 4 heat and
// fire sources, Form 5 shafts (dampers and fans), Form 7C impulse fans, Form 8F
// route stationing, Form 9A train lengths and the ambient temperature.
//
// Every line layout is a PCRE2 pattern prepared once for the program. A layout is
// tested at the start of a line (anchored) or, where a form reader looks for a
// field in the line it stands on, anywhere in that line.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/blank.h"
#include "parser/TW_parser.h"
#include "parser/layout_rx.h"

namespace tw {
namespace {

// ------------------------------------------------------------------ patterns

using rx::Groups;
using rx::kMaxGroups;
using rx::Rx;
using rx::to_int;
using rx::to_real;

// One layout of the input-verification part: its key, the names of its fields
// (one per capture group, in order) and the pattern, tested at the start of a
// line or anywhere in it.
struct Layout {
    // The lookup key for layout(); form_parse also picks the layouts whose key contains a prefix
    // such as "f4_".
    std::string key;
    // row_of pairs field k with capture group k, so this list must follow the order of the groups.
    std::vector<std::string> fields;
    // The same pattern is compiled twice: once anchored at the start of a line, and once free to
    // match anywhere in it.
    Rx start;
    Rx anywhere;
    std::string label;  // what a refusal says was expected: "the line SENSIBLE HEAT RATE"
    Layout(std::string k, std::vector<std::string> f, const std::string& pattern)
        : key(std::move(k)), fields(std::move(f)), start(pattern, true), anywhere(pattern, false),
          label(label_of(key, pattern)) {}

private:
    // The longest run of capitals and blanks the pattern spells out; the two
    // layouts without words are named by their form.
    static std::string label_of(const std::string& key, const std::string& pattern) {
        // The two layouts without capital words get fixed labels. Otherwise the pattern is scanned
        // for runs of capitals, hyphens and commas, with blanks allowed inside a run; a character
        // after a backslash breaks a run, and the '\0' past the end flushes the last one. For "FAN
        // TYPE\\s+(\\d+)\\s+FORM 5C" the runs are "FAN TYPE", "FORM" (the '5' ends it and the
        // trailing blank is trimmed) and "C", which gives "the line FAN TYPE".
        if (key == "f5d_head_loss") return "a Form 5D head loss line";
        if (key == "f8f") return "a Form 8F stationing line";
        std::string best, cur;
        for (size_t k = 0; k <= pattern.size(); ++k) {
            const char c = k < pattern.size() ? pattern[k] : '\0';
            const bool escaped = k > 0 && pattern[k - 1] == '\\';
            if (!escaped && ((c >= 'A' && c <= 'Z') || (c == ' ' && !cur.empty()) || c == '-' || c == ',')) {
                cur += c;
                continue;
            }
            while (!cur.empty() && cur.back() == ' ') cur.pop_back();
            if (cur.size() > best.size()) best = cur;
            cur.clear();
        }
        return "the line " + best;
    }
};

// Number forms.
#define VALUE "-?\\d+.\\d*"
// DECIMAL needs digits on both sides of a literal point.
#define DECIMAL "-?\\d+\\.\\d+"

// The field table, in its order (form_parse reads the fields of a row in it).
const std::vector<Layout>& input_table() {
    // Built on the first call (a function-local static, initialised once even across threads) and
    // kept for the life of the program. The order counts: form_parse with no field list, and the
    // field list of get_form4, take the layouts in this order, so the fields of a row are sought
    // down the form in this order.
    static const std::vector<Layout> table = [] {
        std::vector<Layout> t;
        t.reserve(32);
        t.emplace_back("f1g_fire", std::vector<std::string>{"fire_simulation_option"},
                       "FIRE SIMULATION OPTION\\s+(\\d)");
        t.emplace_back("f3a", std::vector<std::string>{"type", "segment", "title"},
                       "INPUT VERIFICATION FOR (LINE SEGMENT|VENTILATION SHAFT)\\s+\\d+ -\\s*(\\d+)\\s+(\\S.*)FORM");
        t.emplace_back("f3a_2", std::vector<std::string>{"segment_type"},
                       "LINE SEGMENT TYPE.{72}\\s*(\\d+)\\s+");
        t.emplace_back("f3a_pressure", std::vector<std::string>{"pressure"},
                       "CONSTANT PRESSURE ACROSS SEGMENT\\s+(.+)\\s{3}PA" RX_LINE_END);
        t.emplace_back("f5a", std::vector<std::string>{"segment", "title"},
                       "INPUT VERIFICATION FOR VENTILATION SHAFT\\s+\\d+ -\\s*(\\d+)\\s+(\\S.*)FORM");
        // Its field names match the index levels that numeric_table sets for the Form 4 table.
        t.emplace_back("f4_location", std::vector<std::string>{"Segment", "Sub"},
                       "LOCATION OF SOURCE.{65}-\\s*(\\d+) -\\s*(\\d+)" RX_LINE_END);
        t.emplace_back("f4_sensible", std::vector<std::string>{"sensible_heat_rate"},
                       "SENSIBLE HEAT RATE\\s*(" VALUE ")\\s{3}");
        t.emplace_back("f4_latent", std::vector<std::string>{"latent_heat_rate"},
                       "LATENT HEAT RATE\\s*(" VALUE ")\\s{3}");
        t.emplace_back("f4_active", std::vector<std::string>{"source_active"},
                       "SIMULATION TIME AFTER WHICH SOURCE BECOMES ACTIVE\\s*(" VALUE ")\\s{3}");
        t.emplace_back("f4_inactive", std::vector<std::string>{"source_inactive"},
                       "SIMULATION TIME AFTER WHICH SOURCE BECOMES INACTIVE\\s*(" VALUE ")\\s{3}");
        t.emplace_back("f4_flame", std::vector<std::string>{"flame_temperature"},
                       "FIRE SOURCE EFFECTIVE FLAME TEMPERATURE\\s*(" VALUE ")\\s{3}");
        t.emplace_back("f4_area", std::vector<std::string>{"raditation_area"},
                       "FIRE SOURCE EFFECTIVE AREA FOR RADIATION\\s*(" VALUE ")\\s{3}");
        t.emplace_back("f5c_fan_type", std::vector<std::string>{"fan_type"},
                       "FAN TYPE\\s+(\\d+)\\s+FORM 5C");
        t.emplace_back("f5c_fan_on", std::vector<std::string>{"fan_on"},
                       "SIMULATION TIME AFTER WHICH FAN SWITCHES ON\\s+(\\d+)\\s+SECONDS");
        t.emplace_back("f5c_fan_off", std::vector<std::string>{"fan_off"},
                       "SIMULATION TIME AFTER WHICH FAN SWITCHES OFF\\s+(\\d+)\\s+SECONDS");
        t.emplace_back("f5c_fan_direction", std::vector<std::string>{"fan_direction"},
                       "DIRECTION OF FAN OPERATION\\s+(-?\\d+)\\s+");
        // The segment table of Form 5D: the length, area and perimeter columns
        // (located by their decimal points 31 characters apart), then the four
        // head loss coefficients. IP printouts put the first point one column
        // further right than SI printouts, so the 18 leading characters are not
        // tied to the start of the line (get_form5 searches the whole line).
        t.emplace_back("f5d_head_loss", std::vector<std::string>{"for_pos", "for_neg", "back_pos", "back_neg"},
                       ".{18}\\..{30}\\.\\d+\\s{12,}(\\d+\\.\\d+)\\s+(\\d+\\.\\d+)\\s+(\\d+\\.\\d+)\\s+(\\d+\\.\\d+)" RX_LINE_END);
        // No fields: f6 serves only to end the scan in get_titles_and_form3, as f12 ends
        // form_parse in get_form9.
        t.emplace_back("f6", std::vector<std::string>{}, "NODE NUMBER\\s");
        t.emplace_back("f7c_A", std::vector<std::string>{"fan_type"},
                       "\\s{23}IMPULSE FAN TYPE\\s{49,}(\\d+)");
        t.emplace_back("f7c_B", std::vector<std::string>{"segment_type"},
                       "\\s{23}FOR LINE SEGMENT TYPE\\s{44,}(\\d+)");
        t.emplace_back("f7c_3", std::vector<std::string>{"discharge_velocity"},
                       "\\s{23}IMPULSE FAN NOZZLE DISCHARGE VELOCITY\\s+(" DECIMAL ")\\s+");
        t.emplace_back("f7c_4", std::vector<std::string>{"jet_fan_on"},
                       "\\s{23}SIMULATION TIME AFTER WHICH IMPULSE FAN SWITCHES ON\\s+(" DECIMAL ")\\s+");
        t.emplace_back("f7c_5", std::vector<std::string>{"jet_fan_off"},
                       "\\s{23}SIMULATION TIME AFTER WHICH IMPULSE FAN SWITCHES OFF\\s+(" DECIMAL ")\\s+");
        t.emplace_back("f8a", std::vector<std::string>{"Route_Number", "Title"},
                       "INPUT VERIFICATION FOR TRAIN ROUTE\\s+(\\d+)\\s+(\\S.*)FORM");
        // The first group is optional. A line with a section number has 26 to 29 leading blanks
        // before that number; a line without one has 46 to 49 blanks, and its group 0 is absent
        // (null data), which get_form8fs tests.
        t.emplace_back("f8f", std::vector<std::string>{"Section", "Segment", "Backward", "Forward"},
                       "(?:\\s{26,29}(-?\\d+)\\s+|\\s{46,49})(-?\\d+)\\s+(\\d+\\.\\d+)\\s+TO\\s+(\\d+\\.\\d+)\\s");
        t.emplace_back("f9a_1", std::vector<std::string>{"train_type"},
                       "INPUT VERIFICATION FOR TRAIN TYPE\\s*(-?\\d+)\\s{3}.+FORM 9A");
        t.emplace_back("f9a_length", std::vector<std::string>{"train_length"},
                       "TOTAL LENGTH OF TRAIN\\s+(\\d+\\.\\d+)\\s");
        t.emplace_back("f12", std::vector<std::string>{},
                       "\\s{34}INPUT VERIFICATION OF CONTROL GROUP INFORMATION");
        return t;
    }();
    return table;
}

#undef VALUE
#undef DECIMAL

// A linear search over the table. An unknown key is a program error (std::invalid_argument), not a
// ParseError about the printout.
const Layout& layout(std::string_view key) {
    for (const Layout& l : input_table())
        if (l.key == key) return l;
    throw std::invalid_argument("unknown form layout " + std::string(key));
}

// The time-step heading.
const Rx& time_rx() {
    // Anchored, so a time line must start with TIME; form_parse and get_form5 stop at it.
    static const Rx rx("TIME.\\s+\\d+.\\d{2}.+SECONDS.+TRAIN", true);
    return rx;
}

const Rx& ambient_rx() {
    static const Rx rx("AMBIENT AIR DRY-BULB TEMPERATURE\\s+(-?\\d+.\\d)\\s+DEG", true);
    return rx;
}

bool fits(const Layout& l, std::string_view line, Groups* g = nullptr) { return l.start.match(line, g); }

// Refuses the printout for the line at `at` (0-based), which should fit
// `expected`; past the end of the printout, for its end.
[[noreturn]] void refuse_form_line(const std::string& head, const Lines& lines, size_t at, std::string_view place,
                                   const std::string& expected) {
    if (at >= lines.size())
        throw ParseError(ParseErrorKind::EndOfPrintout, head, std::max<size_t>(lines.size(), 1), place,
                         expected_at_end(expected));
    throw ParseError(ParseErrorKind::UnexpectedLine, head, at + 1, place, expected_found(expected, lines[at]));
}

// Groups that took no part in the match have null data and give no field, so a row can lack a name
// its layout lists (an f8f line without its section).
FormRow row_of(const Layout& l, const Groups& g) {
    FormRow row;
    for (size_t k = 0; k < l.fields.size(); ++k)
        if (g[k].data() != nullptr) row.emplace_back(l.fields[k], std::string(g[k]));
    return row;
}




// Returns the first value under name in the row, or null when the name is absent.
const std::string* field(const FormRow& row, std::string_view name) {
    for (const auto& [k, v] : row)
        if (k == name) return &v;
    return nullptr;
}

// A table of form rows: every field a column (numbers where the texts are
// numbers), `index` moved into the index; rows stay in reading order.
std::shared_ptr<ResultTable> numeric_table(const std::vector<FormRow>& rows,
                                           const std::vector<std::string>& index,
                                           const std::vector<std::string>& integers) {
    // Makes one record per form row, with every value set as text. The listed integer columns
    // become integers in to_result_table, and the index is set afterwards from the named columns.
    Records rec;
    for (const FormRow& row : rows) {
        rec.add_record();
        for (const auto& [k, v] : row) rec.set_text(rec.field(k), v);
    }
    auto t = std::make_shared<ResultTable>(to_result_table(rec, integers, {}));
    t->set_index(index);
    return t;
}

}  // namespace

// ------------------------------------------------------------------ layouts

std::optional<FormRow> match_input_layout(std::string_view key, std::string_view line, bool anywhere) {
    const Layout& l = layout(key);
    Groups g;
    // Anchored unless anywhere is set; the row holds the fields of the groups that matched.
    bool ok = anywhere ? l.anywhere.match(line, &g) : l.start.match(line, &g);
    if (!ok) return std::nullopt;
    return row_of(l, g);
}

// ------------------------------------------------------------------ form_parse

namespace {

// The form a field prefix reads: "f4_" -> "Form 4".
std::string form_place(std::string_view prefix) {
    // Only the three prefixes used by the callers of form_parse get a form name; any other prefix
    // reads as "input verification".
    if (prefix == "f4_") return "Form 4";
    if (prefix == "f7c_") return "Form 7C";
    if (prefix == "f9a_") return "Form 9A";
    return "input verification";
}

}  // namespace

// Reads repeating groups of fields from start until a time line or a line fitting next_form. Each
// line fitting first_line opens a row. Every wanted layout is then tried anywhere in the current
// line, and otherwise sought forward with anchored matches, each search starting where the last
// field was found. The key of first_line normally contains the prefix, so its fields are read from
// the opening line itself.
std::vector<FormRow> form_parse(const Lines& lines, std::string_view next_form, std::string_view first_line,
                                std::string_view prefix, size_t start, const std::vector<std::string>& fields) {
    const Layout& end = layout(next_form);
    const Layout& first = layout(first_line);
    std::vector<const Layout*> wanted;
    // The prefix is matched as a substring of the key. Given keys without it are passed over, so
    // get_form4 can hand in every key of the table.
    if (fields.empty()) {
        for (const Layout& l : input_table())
            if (l.key.find(prefix) != std::string::npos) wanted.push_back(&l);
    } else {
        for (const std::string& k : fields)
            if (k.find(prefix) != std::string::npos) wanted.push_back(&layout(k));
    }

    std::vector<FormRow> rows;
    const size_t n = lines.size();
    Groups g;
    for (size_t i = start;; ++i) {
        // Running out of lines before a time line or the heading of the next form refuses the
        // printout.
        if (i >= n)
            throw ParseError(ParseErrorKind::EndOfPrintout,
                             "end of file reached before the end of the form (looking for the " +
                                 std::string(next_form) + " heading or a time line)",
                             std::max<size_t>(n, 1), form_place(prefix),
                             expected_at_end(end.label + " or a time line"));
        std::string_view line = lines[i];
        if (time_rx().match(line) || fits(end, line)) return rows;
        // Lines before an opening line are passed over.
        if (!fits(first, line)) continue;
        FormRow row;
        size_t cur = i;
        for (const Layout* l : wanted) {
            // g keeps the groups of whichever line matched, and row_of reads them below.
            if (!l->anywhere.match(lines[cur], &g)) {
                for (++cur; cur < n; ++cur)
                    if (l->start.match(lines[cur], &g)) break;
                // A field missing from the rest of the printout also refuses it.
                if (cur >= n)
                    throw ParseError(ParseErrorKind::EndOfPrintout,
                                     "end of file reached while looking for the form field " + l->key,
                                     std::max<size_t>(n, 1), form_place(prefix), expected_at_end(l->label));
            }
            for (auto& kv : row_of(*l, g)) row.push_back(std::move(kv));
        }
        rows.push_back(std::move(row));
        // The search resumes after the last field line, since the ++i of the loop moves past it.
        i = cur;
    }
}

// ------------------------------------------------------------------ readers

std::optional<double> get_ambient_temperature(const Lines& lines) {
    Groups g;
    size_t last = std::min<size_t>(lines.size(), 202);
    for (size_t i = 69; i < last; ++i)
        if (ambient_rx().match(lines[i], &g)) return to_real(g[0], i + 1, "Form 1F");
    return std::nullopt;
}

// Makes one pass from the top to the Form 6 heading (NODE NUMBER). Each title line records the
// title of its segment or shaft. A line segment must have its type two lines below the title, and
// in SI printouts a constant pressure may follow 12 or 14 lines below the title.
TitlesAndForm3 get_titles_and_form3(const Lines& lines, const SesVersion& version) {
    TitlesAndForm3 out;
    const Layout& f3a = layout("f3a");
    const Layout& f3a_2 = layout("f3a_2");
    const Layout& f3a_pressure = layout("f3a_pressure");
    const Layout& f6 = layout("f6");
    const bool si = version.state() == UnitState::SI;
    const size_t n = lines.size();
    Groups g;
    size_t i = 0;
    while (i < n) {
        if (fits(f3a, lines[i], &g)) {
            // Group 0 tells a line segment from a ventilation shaft; for a shaft, only the title
            // is read.
            const bool line_segment = g[0] == "LINE SEGMENT";
            const int64_t seg = to_int(g[1], i + 1, "Form 3");
            out.titles[seg] = std::string(trim_blanks(g[2]));
            if (!line_segment) {
                i += 1;
                continue;
            }
            // The type must be exactly two lines below the title. Otherwise the printout is
            // refused, or refused as ended when those lines run out.
            if (i + 2 >= n || !fits(f3a_2, lines[i + 2], &g)) {
                const std::string head =
                    "Form 3: no line segment type two lines below the title of segment " + std::to_string(seg);
                if (i + 2 >= n)
                    throw ParseError(ParseErrorKind::EndOfPrintout, head, n, "Form 3", expected_at_end(f3a_2.label));
                throw ParseError(ParseErrorKind::UnexpectedLine, head, i + 3, "Form 3",
                                 expected_found(f3a_2.label, lines[i + 2]));
            }
            out.types.set(seg, to_int(g[0], i + 3, "Form 3"));
            // IP printouts move on three lines past the title, and no pressure is read from them.
            if (!si) {
                i += 3;
                continue;
            }
            size_t found = 0;
            if (i + 12 < n && fits(f3a_pressure, lines[i + 12], &g)) found = 12;
            else if (i + 14 < n && fits(f3a_pressure, lines[i + 14], &g)) found = 14;
            if (found) {
                std::string_view text = trim_blanks(g[0]);
                double p;
                bool whole;
                int64_t w = 0;
                if (!parse_number(text, p, whole, w))
                    throw ParseError(ParseErrorKind::BadNumber,
                                     "Form 3: constant pressure of segment " + std::to_string(seg) +
                                         " is not a number: '" + std::string(text) + "'",
                                     i + found + 1, "Form 3",
                                     "expected the constant pressure as a number, found '" + std::string(text) + "'");
                // A zero pressure is not stored, so only segments with a nonzero pressure appear.
                if (p != 0.0) out.pressures.set(seg, p);
            }
            // Skips 15 lines when the pressure stood 12 lines below the title, and 17 otherwise,
            // including when no pressure line was found.
            i += found == 12 ? 15 : 17;
            continue;
        }
        // The Form 6 heading ends the scan, so titles after it are not read.
        if (f6.start.match(lines[i])) break;
        ++i;
    }
    return out;
}

// The fire option is taken from the first FIRE SIMULATION OPTION line anywhere in the printout.
// With option 0, the flame temperature and radiation area layouts are left out of the field list,
// so form_parse does not search for them.
std::shared_ptr<ResultTable> get_form4(const Lines& lines) {
    const Layout& fire = layout("f1g_fire");
    Groups g;
    bool no_fire = false;
    for (std::string_view line : lines)
        if (fire.anywhere.match(line, &g)) {
            no_fire = g[0] == "0";
            break;
        }
    std::vector<std::string> fields;
    for (const Layout& l : input_table())
        if (!(no_fire && (l.key == "f4_flame" || l.key == "f4_area"))) fields.push_back(l.key);
    // Rows open at each source location line and end at the Form 5A heading or a time line. The
    // list passes every key, and form_parse keeps those with the f4_ prefix.
    std::vector<FormRow> rows = form_parse(lines, "f5a", "f4_location", "f4_", 0, fields);
    if (rows.empty()) return nullptr;
    return numeric_table(rows, {"Segment", "Sub"}, {"Segment", "Sub"});
}

namespace {

// Whether the line ends with four numbers of the form digits.digits, blanks
// between them and before the first: what every Form 5D head loss line ends
// with, told without the matcher (the head loss layout is searched for
// anywhere in a line, a costly test, and most lines end otherwise).
bool ends_with_four_decimals(std::string_view line) {
    // Walks back from the end of the line, four times over: blanks, digits, a point, then digits.
    // The test passes for "   1.00  0.50 999.00  0.20". It fails for "1.00 2.00 3.00 4" at the
    // last number, which has no point.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t e = line.size();
    for (int k = 0; k < 4; ++k) {
        const size_t before = e;
        while (e > 0 && space(line[e - 1])) --e;
        // Trailing blanks are optional only after the last number; between two numbers at least
        // one blank is needed.
        if (k > 0 && e == before) return false;  // no blank between two numbers
        const size_t end = e;
        while (e > 0 && digit(line[e - 1])) --e;
        // At least one digit must follow the point, and the point must be there.
        if (e == end || e == 0 || line[e - 1] != '.') return false;
        const size_t point = --e;
        while (e > 0 && digit(line[e - 1])) --e;
        if (e == point) return false;
    }
    // The first of the four numbers must have a blank before it, so a line that starts with that
    // number fails.
    return e > 0 && space(line[e - 1]);
}

}  // namespace

// Makes one pass from the top until a time line. Each Form 5A heading sets the current shaft and
// marks its damper OPEN. A fan type line adds a fan for that shaft, and a head loss line can turn
// its damper CLOSED.
Form5Result get_form5(const Lines& lines) {
    const Layout& f5a = layout("f5a");
    const Layout& fan_type = layout("f5c_fan_type");
    const Layout& fan_on = layout("f5c_fan_on");
    const Layout& fan_off = layout("f5c_fan_off");
    const Layout& fan_dir = layout("f5c_fan_direction");
    const Layout& head_loss = layout("f5d_head_loss");

    Form5Result out;
    std::vector<int64_t> fan_seg;
    std::vector<std::string> types, ons, offs, dirs;
    // A fan or head loss line that comes before any shaft heading is booked under shaft 0.
    int64_t shaft = 0;
    const size_t n = lines.size();
    Groups g;
    for (size_t i = 0; i < n; ++i) {
        std::string_view line = lines[i];
        const bool is_time = time_rx().match(line);
        if (fits(f5a, line, &g)) {
            shaft = to_int(g[0], i + 1, "Form 5");
            out.damper_position.set(shaft, std::string("OPEN"));
        } else if (fits(fan_type, line, &g)) {
            fan_seg.push_back(shaft);
            types.emplace_back(g[0]);
            // When a switch-on line stands two lines below, the switch-off and direction lines
            // must follow at four and six lines below, or the printout is refused. Without a
            // switch-on line, the fan gets on 0, off 0 and direction 1.
            if (i + 2 < n && fits(fan_on, lines[i + 2], &g)) {
                ons.emplace_back(g[0]);
                if (i + 4 >= n || !fits(fan_off, lines[i + 4], &g))
                    refuse_form_line("Form 5C: no fan switch-off time for the fan of shaft " + std::to_string(shaft),
                                     lines, i + 4, "Form 5C", fan_off.label);
                offs.emplace_back(g[0]);
                if (i + 6 >= n || !fits(fan_dir, lines[i + 6], &g))
                    refuse_form_line("Form 5C: no fan direction for the fan of shaft " + std::to_string(shaft), lines,
                                     i + 6, "Form 5C", fan_dir.label);
                dirs.emplace_back(g[0]);
                i += 6;
            } else {
                ons.emplace_back("0");
                offs.emplace_back("0");
                dirs.emplace_back("1");
                i += 2;
            }
        } else if (ends_with_four_decimals(line) && head_loss.anywhere.match(line, &g)) {
            double sum = 0;
            for (size_t k = 0; k < 4; ++k) sum += to_real(g[k], i + 1, "Form 5D");
            // A coefficient sum of at least 1998 closes the damper: 999.0 + 999.0 + 0.0 + 0.0 =
            // 1998.0 closes it, while 999.0 + 998.0 + 0.0 + 0.0 does not. Only a new Form 5A
            // heading for the shaft sets OPEN again.
            if (sum >= 1998.0) out.damper_position.set(shaft, std::string("CLOSED"));
        }
        // The time line itself is still tried against the layouts above before the loop stops.
        if (is_time) break;
    }
    // When no fan type line was read, fan_data is left as Form5Result holds it.
    if (!fan_seg.empty()) {
        auto t = std::make_shared<ResultTable>();
        t->index.push_back(Column::integer("Segment", std::move(fan_seg)));
        t->columns.push_back(Column::text("fan_type", std::move(types)));
        t->columns.push_back(Column::text("fan_on", std::move(ons)));
        t->columns.push_back(Column::text("fan_off", std::move(offs)));
        t->columns.push_back(Column::text("fan_direction", std::move(dirs)));
        out.fan_data = std::move(t);
    }
    return out;
}

// Rows open at the impulse fan type lines and end at the Form 8A heading or a time line; all f7c_
// layouts are read.
std::vector<FormRow> get_form7c(const Lines& lines) { return form_parse(lines, "f8a", "f7c_A", "f7c_"); }

// A segment missing from the Form 3 types throws std::out_of_range.
int64_t SegmentTypes::at(int64_t segment) const {
    if (const int64_t* type = find(segment)) return *type;
    throw std::out_of_range("no line segment " + std::to_string(segment));
}

// Each segment, in the order form3_type yields them, gets one row for every Form 7C entry of its
// type. A type with two entries therefore gives each of its segments two rows, and a type with
// none gives none. The types are compared as doubles, as parsed from the entry text.
std::shared_ptr<ResultTable> get_jet_fan_data(const std::vector<FormRow>& form7c_data,
                                              const SegmentTypes& form3_type) {
    static const char* const kColumns[] = {"segment_type", "fan_type", "discharge_velocity", "jet_fan_on",
                                           "jet_fan_off"};
    // The impulse-fan entries by segment type, in reading order.
    std::vector<std::pair<double, const FormRow*>> entries;
    for (const FormRow& row : form7c_data) {
        const std::string* st = field(row, "segment_type");
        double v;
        bool whole;
        int64_t w = 0;
        // Entries without a numeric segment_type are dropped.
        if (st && parse_number(*st, v, whole, w)) entries.emplace_back(v, &row);
    }
    Records rec;
    const size_t id = rec.field("segment_ID");
    // These fields are registered before the first record, with segment_ID first.
    for (const char* c : kColumns) rec.field(c);
    for (const auto& [segment, type] : form3_type) {
        for (const auto& [etype, row] : entries) {
            if (etype != static_cast<double>(type)) continue;
            rec.add_record();
            rec.set_int(id, segment);
            for (const char* c : kColumns)
                if (const std::string* v = field(*row, c)) rec.set_text(rec.field(c), *v);
        }
    }
    auto t = std::make_shared<ResultTable>(to_result_table(rec, {}, {}));
    // An index is set only when some row was made.
    if (!rec.empty()) t->set_index({"segment_ID"});
    return t;
}

// Reads until the Form 9A heading. A Form 8A heading sets the current route, and stationing lines
// count only after one. A line without a section number takes the section of the last line that
// had one.
Form8Result get_form8fs(const Lines& lines) {
    const Layout& f8a = layout("f8a");
    const Layout& f8f = layout("f8f");
    const Layout& f9a_1 = layout("f9a_1");

    struct Row {
        int64_t route, segment, section;
        double backward, forward;
    };
    std::vector<Row> rows;
    bool have_route = false, have_section = false;
    int64_t route = 0, section = 0;
    Groups g;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t at = i + 1;
        if (fits(f9a_1, line)) break;
        if (fits(f8a, line, &g)) {
            route = to_int(g[0], at, "Form 8A");
            have_route = true;
        } else if (have_route && fits(f8f, line, &g)) {
            if (g[0].data() != nullptr) {
                section = to_int(g[0], at, "Form 8F");
                have_section = true;
            } else if (!have_section) {
                throw ParseError(ParseErrorKind::UnexpectedLine,
                                 "Form 8F: a route row without a section number comes before the first section", at,
                                 "Form 8F", expected_found("a stationing line with its section number", line));
            }
            // Negative section numbers are stored by their magnitude, so -3 and 3 fall in the same
            // section.
            rows.push_back({route, to_int(g[1], at, "Form 8F"), section < 0 ? -section : section,
                            to_real(g[2], at, "Form 8F"), to_real(g[3], at, "Form 8F")});
        }
    }
    Form8Result out;
    // Without stationing rows, both tables stay as Form8Result holds them.
    if (rows.empty()) return out;

    std::vector<int64_t> r_route, r_seg;
    std::vector<double> r_back, r_fwd;
    for (const Row& r : rows) {
        r_route.push_back(r.route);
        r_seg.push_back(r.segment);
        r_back.push_back(r.backward);
        r_fwd.push_back(r.forward);
    }
    auto seg = std::make_shared<ResultTable>();
    seg->index.push_back(Column::integer("Route_Number", std::move(r_route)));
    seg->index.push_back(Column::integer("Segment", std::move(r_seg)));
    seg->columns.push_back(Column::real("Backward", std::move(r_back)));
    seg->columns.push_back(Column::real("Forward", std::move(r_fwd)));
    out.segment = std::move(seg);

    // Sections: the span from the start of a section's first segment to the end
    // of its last one, per route, ordered by route and section.
    std::vector<size_t> order(rows.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    // The stable sort keeps reading order within each route and section, so the first row read
    // gives Backward and the last one gives Forward.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (rows[a].route != rows[b].route) return rows[a].route < rows[b].route;
        return rows[a].section < rows[b].section;
    });
    std::vector<int64_t> s_route, s_sec;
    std::vector<double> s_back, s_fwd;
    for (size_t k = 0; k < order.size(); ++k) {
        const Row& r = rows[order[k]];
        // Rows of the same route and section are now adjacent: the first opens the span and each
        // later one moves its end. Rows 10.0 TO 50.0 and then 50.0 TO 80.0 of route 1, section 2
        // give one span from 10.0 to 80.0.
        if (!s_route.empty() && s_route.back() == r.route && s_sec.back() == r.section) {
            s_fwd.back() = r.forward;
            continue;
        }
        s_route.push_back(r.route);
        s_sec.push_back(r.section);
        s_back.push_back(r.backward);
        s_fwd.push_back(r.forward);
    }
    auto sec = std::make_shared<ResultTable>();
    sec->index.push_back(Column::integer("Route_Number", std::move(s_route)));
    sec->index.push_back(Column::integer("Section", std::move(s_sec)));
    sec->columns.push_back(Column::real("Backward", std::move(s_back)));
    sec->columns.push_back(Column::real("Forward", std::move(s_fwd)));
    out.section = std::move(sec);
    return out;
}

// Rows open at each Form 9A train type heading and end at the control group heading or a time
// line; the train type becomes the integer index.
std::shared_ptr<ResultTable> get_form9(const Lines& lines) {
    std::vector<FormRow> rows = form_parse(lines, "f12", "f9a_1", "f9a_");
    if (rows.empty()) return nullptr;
    return numeric_table(rows, {"train_type"}, {"train_type"});
}

}  // namespace tw
