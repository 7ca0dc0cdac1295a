// The input-verification forms as tables (TW_input_tables.h).
//
// Most form lines are a label in capitals, a run of blanks, a number and its
// unit ("LENGTH      100.00   FT"); a label may begin on the line before
// ("PERCENT OF HEAT ... SYSTEM" / "CAPTURED BY ... STOPPED   40.0"). Each item
// (segment, shaft, node, ...) starts at its heading line; its labelled lines
// up to the next heading fill its row through the table of labels below. The
// forms printed as columns (Form 2, 3B, 3C, 3E, 5D, 7B, 8C, 11B, 12) are read
// by their own small readers. The lines are read once, up to the first time
// line.
#include "parser/TW_input_tables.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "core/blank.h"
#include "core/numtext.h"
#include "parser/TW_parser_scan.h"

namespace tw {
namespace {

using sv = std::string_view;

// (The first characters are compared here: most lines differ there, and the
// call to compare the rest costs more than the comparison.)
bool starts_with(sv s, sv p) {
    // An empty prefix matches any string, and it is handled first because the test below reads
    // p[0].
    if (p.empty()) return true;
    // The size test comes before s[0] so a shorter or empty s is refused without reading past its
    // end; p is known to be non-empty here.
    return s.size() >= p.size() && s[0] == p[0] && s.substr(0, p.size()) == p;
}
bool contains(sv s, sv p) { return s.find(p) != sv::npos; }

// A whole token that is a number ("150.", "-2000", "0.3536E-05").
bool number_token(sv t, double& v) {
    // A token longer than 40 characters is refused so the copy below, with its terminator, fits in
    // buf (48 bytes).
    if (t.empty() || t.size() > 40) return false;
    const char c = t.front();
    // Only a digit, a sign or a point may lead, so words such as "FT" or "E5" fail before the
    // character loop.
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.' || c == '+')) return false;
    bool digit = false;
    // Any character other than a digit, a point, a sign or E/e rejects the token, so "12FT" or
    // "1,000" is not taken as a number.
    for (char ch : t) {
        if (ch >= '0' && ch <= '9') digit = true;
        else if (ch != '.' && ch != '-' && ch != '+' && ch != 'E' && ch != 'e') return false;
    }
    // A token made only of signs and points, such as the dash "-" in "1 -  1" or a lone ".", holds
    // no digit and is not a number.
    if (!digit) return false;
    char buf[48];
    // strtod needs a terminated string and a view need not end in one, so the token is copied into
    // buf first.
    t.copy(buf, t.size());
    buf[t.size()] = '\0';
    char* end = nullptr;
    v = std::strtod(buf, &end);
    // The whole token must be used up: "1-2" passes the character test, but strtod stops after
    // "1", so the token is refused.
    return end == buf + t.size();
}

// The blank-separated words of a line with their end columns.
struct Word {
    sv text;
    size_t end;  // column after its last character
};
// Splits on runs of blanks, so leading, trailing and repeated blanks give no empty words. out is
// cleared first so one vector can be reused line after line; end is measured in the given line, so
// in "  150.  FT" the word "150." has end 6.
void words_into(sv line, std::vector<Word>& out) {
    out.clear();
    size_t k = 0;
    while (k < line.size()) {
        while (k < line.size() && is_blank(line[k])) ++k;
        const size_t a = k;
        while (k < line.size() && !is_blank(line[k])) ++k;
        if (k > a) out.push_back({line.substr(a, k - a), k});
    }
}
std::vector<Word> words(sv line) {
    std::vector<Word> out;
    words_into(line, out);
    return out;
}

// A labelled value: the words before the first number that follows two
// blanks (blank runs made one blank), the number, and the text after it (the
// unit, without a "FORM xx" mark).
struct Labelled {
    std::string label;
    double value = 0.0;
    sv unit;
    sv after;  // everything after the number
};
// Reads words from the left, adding each to label with one blank between. The label ends at the
// first later word that is a number and has at least two blanks before it. Example: "LENGTH
// 100.00   FT" gives label "LENGTH", value 100, unit "FT". A number after a single blank stays
// part of the label.
bool labelled(sv line, Labelled& out) {
    size_t k = 0;
    while (k < line.size() && is_blank(line[k])) ++k;
    if (k >= line.size()) return false;
    const char first = line[k];
    // The first word must begin with a capital, '(' or a quote, so lines that begin with a number
    // or a dash are never labelled lines.
    if (!((first >= 'A' && first <= 'Z') || first == '(' || first == '\'')) return false;
    out.label.clear();
    while (k < line.size()) {
        // A word.
        const size_t a = k;
        while (k < line.size() && !is_blank(line[k])) ++k;
        const sv word = line.substr(a, k - a);
        double v;
        // The first word can never be the value because label is still empty then; a >= 2 keeps
        // line[a - 2] inside the line.
        if (!out.label.empty() && a >= 2 && is_blank(line[a - 1]) && is_blank(line[a - 2]) && number_token(word, v)) {
            out.value = v;
            // after keeps everything past the number so the shaft readers can search it later for
            // the numbers after "POSITIVE FLOW" or "NEGATIVE FLOW".
            out.after = line.substr(k);
            sv unit = trim_blanks(out.after);
            const size_t form = unit.find("FORM ");
            // "FT        FORM 3A" becomes "FT": the form mark and the blanks before it are cut
            // from the unit.
            if (form != sv::npos) unit = trim_blanks(unit.substr(0, form));
            out.unit = unit;
            return true;
        }
        if (!out.label.empty()) out.label += ' ';
        out.label.append(word);
        while (k < line.size() && is_blank(line[k])) ++k;
    }
    // On false, label holds the words read so far and value, unit and after keep their earlier
    // contents, so callers use out only after a true result.
    return false;
}

// A line of words only (the first part of a two-line label).
bool label_only(sv line) {
    // A line qualifies only if, once trimmed, it starts with a capital, holds no digit at all and
    // has no "FORM " mark or "CONTINUED"; "PERCENT OF HEAT ... SYSTEM" qualifies, a heading with a
    // number does not.
    const sv t = trim_blanks(line);
    if (t.empty() || contains(t, "FORM ") || contains(t, "CONTINUED")) return false;
    for (char c : t)
        if (c >= '0' && c <= '9') return false;
    return t.front() >= 'A' && t.front() <= 'Z';
}

// Joins the words with single blanks, so "  A   B  " becomes "A B"; both halves of a two-line
// label are put into this shape before they are joined.
std::string collapse(sv text) {
    std::string out;
    for (const Word& w : words(text)) {
        if (!out.empty()) out += ' ';
        out.append(w.text);
    }
    return out;
}

// ------------------------------------------------------------ the row store

using Value = std::variant<std::monostate, double, std::string>;

// One output table being filled. Each heading adds a row with add_row, and set fills only the last
// row. Column names are stored once in names and cells refer to them by index; build turns the
// rows into typed columns in the order of keys, then columns.
struct Table {
    std::string name;
    // Names in keys become the index levels of the built table and are kept out of columns even
    // when a cell is set under them.
    std::vector<std::string> keys{};     // index levels (whole numbers)
    std::vector<std::string> columns{};  // in order of first appearance
    // A row's cells, by the id of their column (see `names`); a column the
    // row does not have is unset.
    struct Row {
        // Cells are searched linearly by column id; a row holds one cell per column it was given.
        std::vector<std::pair<uint32_t, Value>> cells;
        const Value* find(uint32_t id) const {
            for (const auto& [c, v] : cells)
                if (c == id) return &v;
            return nullptr;
        }
        // The non-const find reuses the const one so there is one search to maintain.
        Value* find(uint32_t id) { return const_cast<Value*>(std::as_const(*this).find(id)); }
    };
    std::vector<Row> rows{};
    // Every column a cell was given or asked for, keys too, by id; whether
    // add_column has seen it.
    std::vector<std::string> names{};
    // known runs parallel to names: 1 once add_column has placed the name, so each column is
    // placed once, at the first set that uses it.
    std::vector<char> known{};

    // NONE (all bits set) is what find_id returns for a name not seen yet.
    static constexpr uint32_t NONE = static_cast<uint32_t>(-1);
    uint32_t find_id(sv column) const {
        for (size_t k = 0; k < names.size(); ++k)
            if (names[k].size() == column.size() && names[k] == column) return static_cast<uint32_t>(k);
        return NONE;
    }
    // Unknown names are appended, and names only grows, so an id stays valid for the whole pass.
    uint32_t id(sv column) {
        const uint32_t k = find_id(column);
        if (k != NONE) return k;
        names.emplace_back(column);
        known.push_back(0);
        return static_cast<uint32_t>(names.size() - 1);
    }

    // Each row gets the 1-based line it started at as Printout_Line; the checks report their
    // messages at these lines.
    void add_row(size_t line) {
        rows.emplace_back();
        set("Printout_Line", static_cast<double>(line));
    }
    bool has_row() const { return !rows.empty(); }
    // Adds the column (after the others) unless it is known.
    void add_column(sv column) {
        const uint32_t k = id(column);
        if (known[k]) return;
        known[k] = 1;
        // A key column is marked known but not listed in columns, because build writes keys to the
        // index instead.
        for (const std::string& key : keys)
            if (key == column) return;
        columns.emplace_back(column);
    }
    // Writes into the last row and does nothing when there are no rows yet. With keep_first a cell
    // already present is kept, so the first line that matches a label wins: for a jet fan,
    // "IMPULSE FAN PRESSURE EFFICIENCY" and the next "(RATIO OF ...)" line both map to
    // Pressure_Efficiency, and the first value stays.
    void set(sv column, Value v, bool keep_first = false) {
        if (rows.empty()) return;
        const uint32_t k = id(column);
        Value* cell = rows.back().find(k);
        if (keep_first && cell) return;
        add_column(column);
        if (cell) *cell = std::move(v);
        else rows.back().cells.emplace_back(k, std::move(v));
    }
    // Row r's cell of the column, or null.
    const Value* cell(size_t r, sv column) const {
        const uint32_t k = find_id(column);
        return k == NONE ? nullptr : rows[r].find(k);
    }
    // Row r's cell of the column, made unset (empty) where there is none.
    Value& cell_to_set(size_t r, sv column) {
        const uint32_t k = id(column);
        if (Value* v = rows[r].find(k)) return *v;
        // piecewise_construct builds the pair with the id and a default Value, which holds
        // monostate.
        return rows[r].cells.emplace_back(std::piecewise_construct, std::forward_as_tuple(k), std::tuple<>()).second;
    }
    // Reads from the last row, the one set writes to.
    const Value* get(sv column) const { return rows.empty() ? nullptr : cell(rows.size() - 1, column); }

    // Chooses each column's type from its cells. Any text cell makes a text column; a key or
    // Printout_Line column becomes integer only when every row has a whole number; otherwise the
    // column is real with NaN for each missing or text cell. Example: Segment keys 1, 2, 3 give an
    // integer index, and a Grade column 0.5, 1 gives a real column.
    ResultTable build() const {
        ResultTable t;
        t.name = name;
        auto column_of = [&](const std::string& c, bool key) {
            const uint32_t id = find_id(c);
            const auto find = [&](const Row& r) { return id == NONE ? nullptr : r.find(id); };
            bool text = false, all_whole = true, complete = true;
            for (const Row& r : rows) {
                const Value* v = find(r);
                // An unset cell counts as missing, as does a row with no cell for the column;
                // either one keeps an index column from being integer.
                if (!v || std::holds_alternative<std::monostate>(*v)) {
                    complete = false;
                    continue;
                }
                if (std::holds_alternative<std::string>(*v)) text = true;
                else if (std::get<double>(*v) != std::floor(std::get<double>(*v))) all_whole = false;
            }
            if (text) {
                std::vector<std::string> s;
                std::vector<uint8_t> nulls;
                for (const Row& r : rows) {
                    const Value* v = find(r);
                    // In a text column, a row whose cell is a number or missing gets empty text
                    // and a null flag of 1.
                    const bool empty = !v || !std::holds_alternative<std::string>(*v);
                    s.push_back(empty ? std::string() : std::get<std::string>(*v));
                    nulls.push_back(empty ? 1 : 0);
                }
                return Column::text(c, std::move(s), std::move(nulls));
            }
            if ((key || c == "Printout_Line") && complete && all_whole) {
                std::vector<int64_t> v;
                // complete and no text together mean each row holds a double here, so find(r) and
                // std::get need no checks.
                for (const Row& r : rows) v.push_back(static_cast<int64_t>(std::get<double>(*find(r))));
                return Column::integer(c, std::move(v));
            }
            std::vector<double> v;
            for (const Row& r : rows) {
                const Value* x = find(r);
                v.push_back(!x || !std::holds_alternative<double>(*x) ? NaN : std::get<double>(*x));
            }
            return Column::real(c, std::move(v));
        };
        for (const std::string& k : keys) t.index.push_back(column_of(k, true));
        for (const std::string& c : columns) t.columns.push_back(column_of(c, false));
        return t;
    }
};

// ------------------------------------------------------------ the labels

// A label of a table: the line's label (with the words of a first line
// before it) begins with `text`; `exact`: it is `text` itself.
struct Label {
    // text is compared as a prefix of the label unless exact is set, in which case the line's own
    // label must equal it.
    sv text;
    const char* column;
    bool exact = false;
};

// Labels of the general forms; General and Controls lines are both looked up here, and their
// values go to the one general row.
constexpr Label GENERAL_LABELS[] = {
    {"TRAIN PERFORMANCE OPTION", "Train_Performance_Option"},
    {"TEMPERATURE / HUMIDITY SIMULATION OPTION", "Temperature_Humidity_Option"},
    {"HUMIDITY DISPLAY OPTION", "Humidity_Display_Option"},
    {"ENVIRONMENTAL CONTROL LOAD EVALUATION OPTION", "EC_Load_Option"},
    {"HEAT SINK SUMMARY PRINT OPTION", "Heat_Sink_Print_Option"},
    {"SUPPLEMENTARY OUTPUT OPTION", "Supplementary_Output_Option"},
    {"ALLOWABLE SIMULATION ERRORS", "Allowable_Simulation_Errors"},
    {"ALLOWABLE INPUT ERRORS", "Allowable_Input_Errors"},
    {"NUMBER OF LINE SEGMENTS", "Line_Segments"},
    {"TOTAL NUMBER OF SECTIONS", "Sections"},
    {"NUMBER OF VENTILATION SHAFT SECTIONS", "Vent_Shaft_Sections"},
    {"NUMBER OF NODES", "Nodes"},
    {"NUMBER OF BRANCHED JUNCTIONS", "Branched_Junctions"},
    {"NUMBER OF UNSTEADY HEAT SOURCES", "Unsteady_Heat_Sources"},
    {"NUMBER OF FAN TYPES", "Fan_Types"},
    {"NUMBER OF TRAIN ROUTES", "Train_Routes"},
    {"NUMBER OF TRAIN TYPES", "Train_Types"},
    {"NUMBER OF ENVIRONMENTAL CONTROL ZONES", "EC_Zones"},
    {"FAN STOPPING/WINDMILLING OPTION", "Fan_Stopping_Option"},
    {"NUMBER OF TRAINS IN OPERATION AT INITIALIZATION", "Trains_at_Start"},
    {"NUMBER OF IMPULSE FAN TYPES", "Impulse_Fan_Types"},
    {"INITIALIZATION FILE WRITING OPTION", "Init_File_Writing_Option"},
    {"INITIALIZATION FILE READING OPTION", "Init_File_Reading_Option"},
    {"AMBIENT AIR DRY-BULB TEMPERATURE", "Ambient_Dry_Bulb"},
    {"AMBIENT AIR WET-BULB TEMPERATURE", "Ambient_Wet_Bulb"},
    {"AMBIENT BAROMETRIC PRESSURE", "Barometric_Pressure"},
    {"AMBIENT AIR DENSITY", "Ambient_Density"},
    {"AMBIENT HUMIDITY RATIO", "Ambient_Humidity"},
    {"AMBIENT RELATIVE HUMIDITY", "Ambient_Relative_Humidity"},
    {"MORNING AMBIENT AIR DRY-BULB TEMPERATURE", "Morning_Dry_Bulb"},
    {"MORNING AMBIENT AIR WET-BULB TEMPERATURE", "Morning_Wet_Bulb"},
    {"EVENING OR OFF HOUR AMBIENT AIR DRY-BULB TEMPERATURE", "Evening_Dry_Bulb"},
    {"EVENING OR OFF HOUR AMBIENT AIR WET-BULB TEMPERATURE", "Evening_Wet_Bulb"},
    {"AMPLITUDE OF ANNUAL TEMPERATURE FLUCTUATION", "Annual_Temperature_Amplitude"},
    {"AVERAGE PATRON WEIGHT", "Patron_Weight"},
    {"PERCENT OF HEAT FROM TRAIN PROPULSION/BRAKING SYSTEM CAPTURED BY THE TRACKWAY EXHAUST SYSTEM WHEN TRAIN IS "
     "STOPPED",
     "Propulsion_Heat_Exhausted_Stopped"},
    {"PERCENT OF HEAT FROM TRAIN PROPULSION/BRAKING SYSTEM CAPTURED BY THE TRACKWAY EXHAUST SYSTEM WHEN TRAIN IS "
     "MOVING",
     "Propulsion_Heat_Exhausted_Moving"},
    {"PERCENT OF SENSIBLE HEAT FROM TRAIN AUXILIARIES AND PASSENGERS CAPTURED BY THE TRACKWAY EXHAUST SYSTEM WHEN "
     "TRAIN IS STOPPED",
     "Auxiliary_Heat_Exhausted_Stopped"},
    {"PERCENT OF SENSIBLE HEAT FROM TRAIN AUXILIARIES AND PASSENGERS CAPTURED BY THE TRACKWAY EXHAUST SYSTEM WHEN "
     "TRAIN IS MOVING",
     "Auxiliary_Heat_Exhausted_Moving"},
    {"MAXIMUM TRAIN SPEED AT WHICH THE TRACKWAY EXHAUST SYSTEM OPERATES", "Max_Exhaust_Speed"},
    {"FIRE SIMULATION OPTION", "Fire_Simulation_Option"},
    {"NUMBER OF AIR CURTAIN TYPES", "Air_Curtain_Types"},
    {"NUMBER OF YEARS FOR HEAT SINK CALCULATIONS", "Heat_Sink_Years"},
    {"HEAT SINK ATTENUATION FACTOR", "Heat_Sink_Attenuation"},
    {"NIGHTTIME COOLING OPTION", "Nighttime_Cooling_Option"},
    {"NUMBER OF COOLING PIPES", "Cooling_Pipes"},
    {"TEMPERATURE TABULATION INCREMENT", "Temperature_Tabulation_Increment"},
    {"NUMBER OF CONTROL GROUPS", "Control_Groups"},
    {"TIME INCREMENT PER CYCLE", "Time_Increment"},
    {"MAXIMUM SIMULATION TIME", "Max_Simulation_Time"},
    {"NUMBER OF CYCLES PER COMPLETE TRAIN EVALUATION", "Cycles_per_Train_Evaluation"},
    {"NUMBER OF THERMODYNAMIC CYCLES PER WALL TEMPERATURE EVALUATION", "Cycles_per_Wall_Evaluation"},
};

// "LENGTH" is exact so it does not catch other labels that begin with LENGTH.
constexpr Label SEGMENT_LABELS[] = {
    {"LINE SEGMENT TYPE", "Segment_Type"},
    {"LENGTH", "Length", true},
    {"CROSS SECTION AREA", "Area"},
    {"STACK HEIGHT", "Stack_Height"},
    {"GRADE OF LINE SEGMENT", "Grade"},
    {"CONSTANT PRESSURE ACROSS SEGMENT", "Constant_Pressure"},
    {"HYDRAULIC DIAMETER", "Hydraulic_Diameter"},
    {"RELATIVE ROUGHNESS", "Relative_Roughness"},
    {"FULLY TURBULENT FRICTION FACTOR", "Friction_Factor"},
    {"WETTED WALL SURFACE", "Wetted_Wall"},
    {"NUMBER OF SUBSEGMENTS", "Subsegments"},
    {"NUMBER OF STEADY-STATE HEAT SOURCES", "Steady_Heat_Sources"},
    {"TUNNEL WALL THICKNESS", "Wall_Thickness"},
    {"DISTANCE BETWEEN THE INSIDE WALL SURFACES OF ADJACENT TUNNELS", "Adjacent_Tunnel_Distance"},
    {"TUNNEL WALL THERMAL CONDUCTIVITY", "Wall_Conductivity"},
    {"TUNNEL WALL THERMAL DIFFUSIVITY", "Wall_Diffusivity"},
    {"SURROUNDING SOIL THERMAL CONDUCTIVITY", "Soil_Conductivity"},
    {"SURROUNDING SOIL THERMAL DIFFUSIVITY", "Soil_Diffusivity"},
    {"DEEP SINK TEMPERATURE", "Deep_Sink_Temp"},
};

constexpr Label SHAFT_LABELS[] = {
    {"SECTION TYPE", "Section_Type"},
    {"NUMBER OF SEGMENTS IN THIS VENT SHAFT", "Shaft_Segments"},
    {"NUMBER OF SUBSEGMENTS IN RESULTING EQUIVALENT VENT SHAFT", "Subsegments"},
    {"GRATE FREE AREA", "Grate_Area"},
    {"DESIGN MAXIMUM OUTFLOW AIR VELOCITY AT GRATE", "Max_Grate_Velocity"},
    {"WALL SURFACE TEMPERATURE", "Wall_Temp"},
    {"INITIAL AIR DRY-BULB TEMPERATURE", "Initial_Dry_Bulb"},
    {"INITIAL AIR WET-BULB TEMPERATURE", "Initial_Wet_Bulb"},
    {"STACK HEIGHT", "Stack_Height"},
    {"FAN TYPE", "Fan_Type", true},
    {"SIMULATION TIME AFTER WHICH FAN SWITCHES ON", "Fan_On"},
    {"SIMULATION TIME AFTER WHICH FAN SWITCHES OFF", "Fan_Off"},
    {"DIRECTION OF FAN OPERATION", "Fan_Direction"},
    {"LENGTH", "Length", true},
    {"AREA", "Area", true},
    {"PERIMETER", "Perimeter", true},
};

constexpr Label HEAT_SOURCE_LABELS[] = {
    {"SENSIBLE HEAT RATE", "Sensible_Heat_Rate"},
    {"LATENT HEAT RATE", "Latent_Heat_Rate"},
    {"SIMULATION TIME AFTER WHICH SOURCE BECOMES ACTIVE", "Active_From"},
    {"SIMULATION TIME AFTER WHICH SOURCE BECOMES INACTIVE", "Active_Until"},
    {"FIRE SOURCE EFFECTIVE FLAME TEMPERATURE", "Flame_Temp"},
    {"FIRE SOURCE EFFECTIVE AREA FOR RADIATION", "Radiation_Area"},
};

constexpr Label NODE_LABELS[] = {
    {"NODE AERODYNAMIC TYPE", "Aero_Type"},
    {"NODE THERMODYNAMIC TYPE", "Thermo_Type"},
    {"JUNCTION ASPECT RATIO", "Aspect_Ratio"},
    {"JUNCTION ANGLE", "Junction_Angle"},
    {"DRY-BULB TEMPERATURE AT BOUNDARY", "Boundary_Dry_Bulb"},
    {"WET-BULB TEMPERATURE AT BOUNDARY", "Boundary_Wet_Bulb"},
};

constexpr Label FAN_LABELS[] = {
    {"AIR DENSITY AT WHICH THE FAN PERFORMANCE CURVE WAS MEASURED", "Curve_Air_Density"},
    {"TIME REQUIRED FOR FAN TO REACH FULL OPERATING SPEED", "Time_to_Full_Speed"},
    {"FAN LOWER FLOW LIMIT", "Lower_Flow_Limit"},
    {"FAN UPPER FLOW LIMIT", "Upper_Flow_Limit"},
};

// Both the efficiency label and the "(RATIO ...)" line after it map to Pressure_Efficiency; set
// keeps whichever value comes first.
constexpr Label JET_FAN_LABELS[] = {
    {"FOR LINE SEGMENT TYPE", "Segment_Type"},
    {"IMPULSE FAN VOLUME FLOW RATE", "Jet_Volume_Flow"},
    {"IMPULSE FAN MEASURED THRUST", "Static_Thrust"},
    {"IMPULSE FAN PRESSURE EFFICIENCY", "Pressure_Efficiency"},
    {"(RATIO OF ACTUAL/THEORETICAL PRESSURE RISE)", "Pressure_Efficiency"},
    {"IMPULSE FAN NOZZLE DISCHARGE VELOCITY", "Discharge_Velocity"},
    {"SIMULATION TIME AFTER WHICH IMPULSE FAN SWITCHES ON", "Jet_Fan_On"},
    {"SIMULATION TIME AFTER WHICH IMPULSE FAN SWITCHES OFF", "Jet_Fan_Off"},
    {"AIR DENSITY AT WHICH THE FAN THRUST WAS MEASURED", "Thrust_Air_Density"},
};

constexpr Label ROUTE_LABELS[] = {
    {"TRAIN SCHEDULING ORIGIN", "Scheduling_Origin"},
    {"NUMBER OF GROUPS OF TRAINS THAT COULD ENTER ROUTE", "Train_Groups"},
    {"NUMBER OF TRACK SECTIONS IN THIS ROUTE", "Track_Sections"},
    {"DELAY TIME BEFORE DISPATCHING FIRST TRAIN", "Dispatch_Delay"},
    {"MINIMUM TRAIN SPEED ALLOWED ON THIS ROUTE DURING COASTING", "Min_Coasting_Speed"},
    {"ROUTE COASTING OPTION", "Coasting_Option"},
    {"NUMBER OF SCHEDULED STOPS", "Scheduled_Stops"},
    {"NUMBER OF PERSONS ABOARD TRAIN AT SCHEDULING ORIGIN", "Persons_Aboard"},
    {"NUMBER OF SECTIONS THROUGH WHICH ROUTE PASSES", "Route_Sections"},
};

// "SECOND", "THIRD", "SPEED V1" and "SPEED V2" are exact, so only lines whose own label is that
// word alone fill the matching columns.
constexpr Label TRAIN_LABELS[] = {
    {"TOTAL NUMBER OF CARS PER TRAIN", "Cars"},
    {"NUMBER OF POWERED CARS PER TRAIN", "Powered_Cars"},
    {"TOTAL LENGTH OF TRAIN", "Train_Length"},
    {"FRONTAL AREA OF TRAIN", "Frontal_Area"},
    {"PERIMETER OF CAR", "Perimeter"},
    {"SKIN FRICTION COEFFICIENT", "Skin_Friction_Coeff"},
    {"DRAG COEFFICIENT WEIGHTED TOTAL TRUCK AREA", "Truck_Drag_Area"},
    {"FRONT OF TRAIN DRAG COEFFICIENT", "Front_Drag_Coeff"},
    {"SENSIBLE HEAT REJECTION FROM AUXILIARY SYSTEMS FOR AN EMPTY CAR", "Aux_Sensible_per_Car"},
    {"LATENT HEAT REJECTION FROM AUXILIARY SYSTEMS FOR AN EMPTY CAR", "Aux_Latent_per_Car"},
    {"SENSIBLE HEAT REJECTION FROM PASSENGERS AND AUXILIARY SYSTEMS PER PATRON", "Sensible_per_Patron"},
    {"LATENT HEAT REJECTION FROM PASSENGERS AND AUXILIARY SYSTEMS PER PATRON", "Latent_per_Patron"},
    {"POWER CONSUMPTION BY VEHICLE AUXILIARY SYSTEMS FOR AN EMPTY CAR", "Aux_Power_per_Car"},
    {"POWER CONSUMPTION BY VEHICLE AUXILIARY SYSTEMS PER PATRON", "Aux_Power_per_Patron"},
    {"AVERAGE EMPTY CAR WEIGHT", "Car_Weight"},
    {"NUMBER OF MOTORS PER POWERED CAR", "Motors_per_Car"},
    {"TRAIN ROLLING RESISTANCE COEFFICIENTS FIRST", "Davis_A"},
    {"SECOND", "Davis_B", true},
    {"THIRD", "Davis_C", true},
    {"ACCELERATION RESISTANCE OF ROTATING PARTS", "Rotating_Parts_Resistance"},
    {"MOTOR TERMINAL VOLTAGE AT BASE SPEED", "Motor_Voltage"},
    {"TRAIN CONTROLLER OPTION", "Controller_Option"},
    {"REGENERATIVE BRAKING EFFECTIVENESS", "Regenerative_Braking"},
    {"ON-BOARD FLYWHEEL SIMULATION OPTION", "Flywheel_Option"},
    {"INTERNAL MOTOR RESISTANCE", "Motor_Resistance"},
    {"MAXIMUM ALLOWABLE ACCELERATION RATE", "Max_Acceleration"},
    {"NORMAL DECELERATION RATE FROM SPEED V1 TO ZERO", "Deceleration_V1"},
    {"SPEED V1", "Speed_V1", true},
    {"NORMAL DECELERATION RATE AT SPEED V2", "Deceleration_V2"},
    {"SPEED V2", "Speed_V2", true},
};

constexpr Label ZONE_LABELS[] = {
    {"ZONE TYPE", "Zone_Type"},
    {"NUMBER OF LINE SEGMENTS AND VENTILATION SHAFTS IN ZONE", "Zone_Segments"},
};

// Tries the labels in table order and returns the first match. A prefix label may match the joined
// key (first line plus label) or the line's own label; an exact label is compared with the own
// label only. Example: the key "PERCENT OF HEAT ... SYSTEM CAPTURED BY ... STOPPED" matches the
// long general label even though neither line holds all of it. Returns null when nothing matches.
template <size_t N>
const char* column_of(const Label (&labels)[N], const std::string& key, const std::string& own) {
    for (const Label& l : labels) {
        if (l.exact) {
            if (own == l.text) return l.column;
        } else if (starts_with(key, l.text) || starts_with(own, l.text)) {
            return l.column;
        }
    }
    return nullptr;
}

// ------------------------------------------------------------ headings

// "INPUT VERIFICATION FOR LINE SEGMENT    1 -  1     TITLE     FORM 3A":
// the two numbers and the title.
bool numbered_heading(sv line, sv head, int64_t& a, int64_t& b, std::string& title, bool two = true) {
    if (!starts_with(line, head)) return false;
    std::vector<Word> w = words(line.substr(head.size()));
    size_t k = 0;
    double v;
    // A heading text without a number after it is not taken as a heading, and the caller tries its
    // other checks.
    if (k >= w.size() || !number_token(w[k].text, v)) return false;
    a = static_cast<int64_t>(v);
    ++k;
    b = 0;
    if (two) {
        // "1 -  1", "101 -101" or "3 -103".
        if (k < w.size() && w[k].text == "-") ++k;
        sv t = k < w.size() ? w[k].text : sv();
        if (!t.empty() && t.front() == '-') t.remove_prefix(1);
        if (!number_token(t, v)) return false;
        b = static_cast<int64_t>(v);
        ++k;
    }
    std::string out;
    for (; k < w.size(); ++k) {
        // The title stops at the first "FORM" or "CONTINUED" word, so page marks are not part of
        // it.
        if (w[k].text == "FORM" || w[k].text == "CONTINUED") break;
        if (!out.empty()) out += ' ';
        out.append(w[k].text);
    }
    title = out;
    return true;
}

// The numbers of a line (words that are numbers), in order.
std::vector<double> numbers_of(sv line) {
    std::vector<double> out;
    for (const Word& w : words(line)) {
        double v;
        if (number_token(w.text, v)) out.push_back(v);
    }
    return out;
}

// The numbers after `label` up to `stop` (or the line end).
std::vector<double> numbers_between(sv line, sv label, sv stop) {
    const size_t a = line.find(label);
    if (a == sv::npos) return {};
    sv rest = line.substr(a + label.size());
    if (!stop.empty()) {
        const size_t s = rest.find(stop);
        if (s != sv::npos) rest = rest.substr(0, s);
    }
    return numbers_of(rest);
}

// The title of the run: the first line of the block of title lines above
// "DESIGN TIME", and the design hour, month and year.
void read_design_time(const Lines& lines, size_t end, Table& general) {
    for (size_t i = 0; i < end && i < 200; ++i) {
        const sv body = trim_blanks(lines[i]);
        if (!starts_with(body, "DESIGN TIME")) continue;
        std::vector<Word> w = words(body);
        double v;
        if (w.size() >= 6 && number_token(w[2].text, v)) {
            general.set("Design_Hour", v);
            general.set("Design_Month", std::string(w[4].text));
            double y;
            if (number_token(w[5].text, y)) general.set("Design_Year", y);
        }
        std::string title;
        // Walks up from the line above at most 14 lines, blank ones included. Each non-blank line
        // overwrites title, so the last one read, the top line of the block, is kept; a marker
        // line ends the walk first.
        for (size_t k = i, seen = 0; k-- > 0 && seen < 14; ++seen) {
            const sv t = trim_blanks(lines[k]);
            if (t.empty()) continue;
            if (t == "SIMULATION OF" || starts_with(t, "Simulation started") || contains(t, "XXXXX") ||
                contains(t, "PAGE:") || contains(t, "DEPARTMENT OF"))
                break;
            title = collapse(t);
        }
        if (!title.empty()) general.set("Title", title);
        return;
    }
}

// Form 8C columns: the right ends of section, location, length, radius,
// elevation, grade, speed and energy sector.
constexpr size_t TRACK_ENDS[] = {4, 21, 36, 48, 64, 79, 94, 107};
// Each number of a Form 8C line goes to the column whose right end in TRACK_ENDS is within 3
// columns of the number's end.
constexpr const char* TRACK_COLUMNS[] = {"Track_Section", "Forward_End", "Length", "Radius",
                                         "Elevation",     "Grade",       "Max_Speed", "Energy_Sector"};

// Which heading the current lines belong to; it decides which table labelled lines fill.
enum class Item { None, General, Segment, Shaft, HeatSource, Node, Fan, JetFan, Route, TrainType, Zone, Controls };

}  // namespace

// A time line must begin with "TI", and match_time is called only for such lines. When no line
// matches, the result is lines.size(), so a caller can use it as an end for reading everything.
size_t first_time_line(const Lines& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const sv l = lines[i];
        if (l.size() < 4 || l[0] != 'T' || l[1] != 'I') continue;
        double t;
        if (match_time(l, t)) return i;
    }
    return lines.size();
}

namespace {

// The "FORM xx" marks of a line, found in one pass: has("3D") is true when the
// line contains "FORM 3D".
struct FormMarks {
    bool any = false;
    sv line;
    // code is compared with the characters after each "FORM " in the line, so a code also matches
    // a longer mark that begins with it.
    bool has(sv code) const {
        for (size_t at = line.find("FORM "); at != sv::npos; at = line.find("FORM ", at + 1))
            if (line.substr(at + 5, code.size()) == code) return true;
        return false;
    }
};
FormMarks form_marks(sv line) { return {line.find("FORM ") != sv::npos, line}; }

}  // namespace

// Reads the lines once, keeping the state of the current item (the heading) and part (the column
// form). For each line the order is: blank lines, headings, the node, jet fan and zone starts,
// form marks, the rows of column forms, special lines of segments, heat sources and nodes, and
// last the labelled lines. A line handled by an earlier step ends with continue and is not read
// again.
ResultSet read_input_tables(const Lines& lines, size_t end) {
    // end is clamped so an end past the text reads to the last line.
    end = std::min(end, lines.size());
    Table general{"Input_General"};
    Table sections{"Input_Sections", {"Section"}};
    Table segments{"Input_Segments", {"Segment"}};
    Table perimeters{"Input_Perimeters", {"Segment", "Part"}};
    Table subsegments{"Input_Subsegments", {"Segment", "First_Sub"}};
    Table heat{"Input_Heat_Sources", {"Source"}};
    Table shafts{"Input_Shafts", {"Segment"}};
    Table shaft_parts{"Input_Shaft_Segments", {"Segment", "Part"}};
    Table nodes{"Input_Nodes", {"Node"}};
    Table fans{"Input_Fans", {"Fan_Type"}};
    Table curve{"Input_Fan_Curve", {"Fan_Type", "Point"}};
    Table jets{"Input_Jet_Fans", {"Jet_Fan_Type"}};
    Table routes{"Input_Routes", {"Route_Number"}};
    Table track{"Input_Track_Sections", {"Route_Number", "Track_Section"}};
    Table trains{"Input_Train_Types", {"Train_Type"}};
    Table zones{"Input_Zones", {"Zone"}};
    Table groups{"Input_Control_Groups", {"Group"}};

    Item item = Item::None;
    // Set by form marks or subheadings and reset to None by each heading, so rows of a column form
    // are read only within the item they belong to.
    enum class Part { None, Sections, Shafts2B, F3D, F3E, F5D, F7B, F8C, F11B, F12 } part = Part::None;
    // The numbers of the current segment, route and fan are copied into child rows (perimeters,
    // subsegments, shaft parts, track sections, curve points) as their first key.
    int64_t segment = 0, route = 0, fan = 0;
    // Counters that number the perimeters, shaft parts and curve points of the current item from
    // 1; each heading resets its own counter.
    int64_t perimeter_part = 0, shaft_part = 0, curve_point = 0;
    // Curve rows are given the printout line of their pressure line, not of the flow line that
    // completes them.
    size_t pressure_line = 0;
    std::vector<double> fan_pressures;
    // Set by a words-only line and used by the next labelled line; a blank line or any other line
    // clears it, so it never joins lines that are further apart.
    std::string prefix;  // the first line of a two-line label
    // Member pairs collected over the Form 11B lines of one zone, written to that zone's row when
    // the next zone starts or after the loop.
    std::string zone_members;
    Labelled lv;
    std::string title;
    std::vector<Word> w;  // the words of the line (one buffer for all lines)

    for (size_t i = 0; i < end; ++i) {
        const sv line = lines[i];
        // at is the 1-based line number stored in the rows.
        const size_t at = i + 1;
        const sv body = trim_blanks(line);
        if (body.empty()) {
            prefix.clear();
            continue;
        }
        int64_t a = 0, b = 0;

        // ---- headings
        if (starts_with(body, "INPUT VERIFICATION OF GENERAL DATA")) {
            // Only the first general heading adds a row; later ones, such as continued pages, keep
            // filling that row.
            if (!general.has_row()) {
                general.add_row(at);
                read_design_time(lines, end, general);
            }
            item = Item::General;
            part = Part::None;
            continue;
        }
        // The second number is the segment and the first the section, so "101 -101" gives both
        // 101. Fire_Segment starts at 0 and is changed only by a fire line of the segment.
        if (numbered_heading(line, "INPUT VERIFICATION FOR LINE SEGMENT", a, b, title)) {
            item = Item::Segment;
            part = Part::None;
            segment = b;
            perimeter_part = 0;
            segments.add_row(at);
            segments.set("Segment", static_cast<double>(b));
            segments.set("Section", static_cast<double>(a));
            segments.set("Title", title);
            segments.set("Fire_Segment", 0.0);
            continue;
        }
        if (numbered_heading(line, "INPUT VERIFICATION FOR VENTILATION SHAFT", a, b, title)) {
            item = Item::Shaft;
            part = Part::None;
            segment = b;
            shaft_part = 0;
            shafts.add_row(at);
            shafts.set("Segment", static_cast<double>(b));
            shafts.set("Section", static_cast<double>(a));
            shafts.set("Title", title);
            continue;
        }
        if (numbered_heading(line, "INPUT VERIFICATION OF FIRE/UNSTEADY HEAT SOURCE NUMBER", a, b, title, false)) {
            item = Item::HeatSource;
            part = Part::None;
            heat.add_row(at);
            heat.set("Source", static_cast<double>(a));
            heat.set("Title", title);
            continue;
        }
        if (numbered_heading(line, "INPUT VERIFICATION FOR FAN TYPE", a, b, title, false)) {
            item = Item::Fan;
            part = Part::None;
            fan = a;
            curve_point = 0;
            fans.add_row(at);
            fans.set("Fan_Type", static_cast<double>(a));
            fans.set("Title", title);
            continue;
        }
        if (numbered_heading(line, "INPUT VERIFICATION FOR TRAIN ROUTE", a, b, title, false)) {
            item = Item::Route;
            part = Part::None;
            // A heading without "CONTINUED" always adds a route row. A continued heading with a
            // new number only switches route, so the following track rows take that number; one
            // with the same number changes nothing.
            if (!contains(line, "CONTINUED") || a != route) {
                if (!contains(line, "CONTINUED")) {
                    routes.add_row(at);
                    routes.set("Route_Number", static_cast<double>(a));
                    routes.set("Title", title);
                }
                route = a;
            }
            if (contains(line, "CONTINUED")) part = Part::None;
            continue;
        }
        if (numbered_heading(line, "INPUT VERIFICATION FOR TRAIN TYPE", a, b, title, false)) {
            item = Item::TrainType;
            part = Part::None;
            // Continued pages of a train type add no row, so their labels keep filling the current
            // train row.
            if (!contains(line, "CONTINUED")) {
                trains.add_row(at);
                trains.set("Train_Type", static_cast<double>(a));
                trains.set("Title", title);
            }
            continue;
        }
        // These headings end the current item so their lines fill no earlier row; node and jet-fan
        // rows start at their own number lines below.
        if (starts_with(body, "INPUT VERIFICATION OF NODE DATA") ||
            starts_with(body, "INPUT VERIFICATION OF TRAIN INITIALIZATION") ||
            starts_with(body, "INPUT VERIFICATION OF ENVIRONMENTAL CONTROL ZONE") ||
            starts_with(body, "INPUT VERIFICATION OF IMPULSE FAN DATA")) {
            item = Item::None;
            part = Part::None;
            continue;
        }
        if (starts_with(body, "INPUT VERIFICATION OF CONTROL GROUP INFORMATION") ||
            starts_with(body, "PROGRAM CONTROLS")) {
            item = Item::Controls;
            // The control group heading reads Form 12 rows; "PROGRAM CONTROLS" lines are labelled
            // and go to the general row through the switch below.
            part = contains(body, "CONTROL GROUP") ? Part::F12 : Part::None;
            continue;
        }
        // Clears the item so the section lists after "LINE SECTIONS" and "VENTILATION SHAFT
        // SECTIONS" are read without filling a segment or shaft row.
        if (starts_with(body, "SYSTEM GEOMETRY")) {
            item = Item::None;
            part = Part::None;
            continue;
        }
        if (starts_with(body, "LINE SECTIONS")) {
            part = Part::Sections;
            continue;
        }
        if (starts_with(body, "VENTILATION SHAFT SECTIONS")) {
            part = Part::Shafts2B;
            continue;
        }
        // Whether the line is a labelled value (lv), read once for the checks
        // here and the labelled lines below.
        const bool got = labelled(line, lv);
        if (got) {
            // The label must be exactly "NODE NUMBER"; its value is the node's key, and the rows
            // after it are node lines.
            if (lv.label == "NODE NUMBER") {
                item = Item::Node;
                part = Part::None;
                nodes.add_row(at);
                nodes.set("Node", lv.value);
                continue;
            }
            if (lv.label == "IMPULSE FAN TYPE") {
                item = Item::JetFan;
                part = Part::None;
                jets.add_row(at);
                jets.set("Jet_Fan_Type", lv.value);
                continue;
            }
        }
        // A zone heading starts with a dash and holds "ZONE NUMBER"; the number is read up to the
        // next dash. The line is skipped even when no number is found, and the previous zone's
        // members are written before the new row starts.
        if (contains(body, "ZONE NUMBER") && starts_with(body, "-")) {
            std::vector<double> n = numbers_between(body, "ZONE NUMBER", "-");
            if (!n.empty()) {
                if (zones.has_row() && !zone_members.empty()) zones.set("Members", zone_members);
                zone_members.clear();
                item = Item::Zone;
                part = Part::None;
                zones.add_row(at);
                zones.set("Zone", n[0]);
            }
            continue;
        }

        // ---- sub-forms that change how the following lines read
        if (const FormMarks f = form_marks(line); f.any) {
            if (f.has("3D")) part = Part::F3D;
            else if (f.has("3E")) part = Part::F3E;
            else if (f.has("3F")) part = Part::None;
            else if (f.has("5D")) part = Part::F5D;
            else if (f.has("8C")) part = Part::F8C;
            else if (f.has("8D") || f.has("8E") || f.has("8F") || f.has("8B")) part = Part::None;
            else if (f.has("11B")) part = Part::F11B;
        }
        // Form 7B is found by its heading text, and a fitted curve or an equivalent-shaft heading
        // ends the column forms.
        if (starts_with(body, "FAN PERFORMANCE CURVE DATA POINTS")) part = Part::F7B;
        if (starts_with(body, "FITTED FAN PERFORMANCE CURVE") || starts_with(body, "EQUIVALENT VENTILATION SHAFT"))
            part = Part::None;

        // ---- rows of the column forms
        words_into(body, w);
        double v0 = 0.0;
        const bool numeric_start = !w.empty() && number_token(w[0].text, v0);
        // A line section row has five numbers (section, start node, end node, segment count,
        // airflow), a shaft section row four (no segment count). Lines with other counts are
        // skipped, and any numeric line here ends with continue.
        if ((part == Part::Sections || part == Part::Shafts2B) && numeric_start) {
            const std::vector<double> n = numbers_of(body);
            const bool shaft = part == Part::Shafts2B;
            if (n.size() == (shaft ? 4u : 5u)) {
                sections.add_row(at);
                sections.set("Section", n[0]);
                sections.set("Start_Node", n[1]);
                sections.set("End_Node", n[2]);
                if (!shaft) sections.set("Section_Segments", n[3]);
                sections.set("Initial_Airflow", n.back());
                sections.set("Shaft", shaft ? 1.0 : 0.0);
            }
            continue;
        }
        // A Form 3E row has six words, the second being "THRU", and so five numbers: first and
        // last subsegment, wall temperature and the two air temperatures.
        if (item == Item::Segment && part == Part::F3E && numeric_start && w.size() == 6 && w[1].text == "THRU") {
            const std::vector<double> n = numbers_of(body);
            if (n.size() == 5) {
                subsegments.add_row(at);
                subsegments.set("Segment", static_cast<double>(segment));
                subsegments.set("First_Sub", n[0]);
                subsegments.set("Last_Sub", n[1]);
                subsegments.set("Wall_Temp", n[2]);
                subsegments.set("Initial_Dry_Bulb", n[3]);
                subsegments.set("Initial_Wet_Bulb", n[4]);
            }
            continue;
        }
        // A Form 5D row has eight numbers; the first is not stored, and the other seven fill cols
        // in order, with the part counted per shaft.
        if (item == Item::Shaft && part == Part::F5D && numeric_start) {
            const std::vector<double> n = numbers_of(body);
            if (n.size() == 8) {
                shaft_parts.add_row(at);
                shaft_parts.set("Segment", static_cast<double>(segment));
                shaft_parts.set("Part", static_cast<double>(++shaft_part));
                static const char* const cols[] = {"Length", "Area", "Perimeter", "Head_Loss_Forward_Positive",
                                                   "Head_Loss_Forward_Negative", "Head_Loss_Backward_Positive",
                                                   "Head_Loss_Backward_Negative"};
                for (size_t k = 0; k < 7; ++k) shaft_parts.set(cols[k], n[k + 1]);
            }
            continue;
        }
        // Pairs a pressure line with the following flow line by position, up to the shorter list.
        // The pressures are cleared after the flow line, so a flow line without a new pressure
        // line adds no points. Other lines inside the curve block are skipped.
        if (item == Item::Fan && part == Part::F7B) {
            if (starts_with(body, "FAN TOTAL PRESSURE")) {
                fan_pressures = numbers_between(body, "FAN TOTAL PRESSURE", "");
                pressure_line = at;
            } else if (starts_with(body, "VOLUME FLOWRATE")) {
                const std::vector<double> q = numbers_between(body, "VOLUME FLOWRATE", "");
                for (size_t k = 0; k < q.size() && k < fan_pressures.size(); ++k) {
                    curve.add_row(pressure_line);
                    curve.set("Fan_Type", static_cast<double>(fan));
                    curve.set("Point", static_cast<double>(++curve_point));
                    curve.set("Fan_Total_Pressure", fan_pressures[k]);
                    curve.set("Volume_Flow", q[k]);
                }
                fan_pressures.clear();
            }
            continue;
        }
        // Uses the untrimmed line because TRACK_ENDS are columns of the printed line. The ends lie
        // at least 12 columns apart, so the ±3 windows never overlap and a number fits at most one
        // column: a number ending at column 22 goes to Forward_End (21).
        if (item == Item::Route && part == Part::F8C && numeric_start) {
            std::optional<double> cell[8];
            bool fits = true;
            for (const Word& word : words(line)) {
                double v;
                if (!number_token(word.text, v)) continue;
                size_t best = 8;
                for (size_t k = 0; k < 8; ++k)
                    if (word.end + 3 >= TRACK_ENDS[k] && word.end <= TRACK_ENDS[k] + 3) best = k;
                if (best == 8) continue;  // a regeneration factor and the like
                // Two numbers in one column mark a line of another shape, and the row is dropped;
                // a section and a forward end are needed too.
                if (cell[best]) fits = false;
                cell[best] = v;
            }
            if (fits && cell[0] && cell[1]) {
                track.add_row(at);
                track.set("Route_Number", static_cast<double>(route));
                for (size_t k = 0; k < 8; ++k)
                    if (cell[k]) track.set(TRACK_COLUMNS[k], *cell[k]);
            }
            continue;
        }
        // Needs at least five numbers for the first five columns. With eight or more, the last
        // three are counted from the end, so extra middle values do not shift them.
        if (item == Item::Controls && part == Part::F12 && numeric_start) {
            const std::vector<double> n = numbers_of(body);
            // GROUP, INTERVALS, LENGTH, ABBREVIATED PRINTS, SUMMARY OPTION, ...
            if (n.size() >= 5 && w.size() >= 5) {
                groups.add_row(at);
                groups.set("Group", n[0]);
                groups.set("Intervals", n[1]);
                groups.set("Interval_Length", n[2]);
                groups.set("Abbreviated_Prints", n[3]);
                groups.set("Summary_Option", n[4]);
                // ..., CYCLES PER AERODYNAMIC and THERMODYNAMIC EVALUATION, TIME OF LAST PRINT.
                if (n.size() >= 8) {
                    groups.set("Aero_Cycles", n[n.size() - 3]);
                    groups.set("Thermo_Cycles", n[n.size() - 2]);
                    groups.set("Last_Print_Time", n[n.size() - 1]);
                }
            }
            continue;
        }
        // Reads pairs up to a "FORM" word, dropping the dash before the second number of each:
        // "352 -352  353 -353" gives "352-352 353-353". An odd last number has no pair and is
        // dropped.
        if (item == Item::Zone && part == Part::F11B && numeric_start) {
            // "1 -  1    1 -  2" or "352 -352  353 -353": section-segment pairs.
            std::vector<long> n;
            for (const Word& word : w) {
                if (word.text == "FORM") break;
                sv t = word.text;
                if (!t.empty() && t.front() == '-') t.remove_prefix(1);
                double v;
                if (number_token(t, v)) n.push_back(static_cast<long>(v));
            }
            std::string members;
            for (size_t k = 0; k + 1 < n.size(); k += 2) {
                if (!members.empty()) members += ' ';
                members += std::to_string(n[k]) + "-" + std::to_string(n[k + 1]);
            }
            if (!zone_members.empty() && !members.empty()) zone_members += ' ';
            zone_members += members;
            continue;
        }

        // ---- labelled lines
        if (item == Item::Segment) {
            // One perimeter row per number before "TOTAL PERIMETER", numbered from 1 within the
            // segment; the total and this line go to the segment row for the Form 3B check.
            if (starts_with(body, "PERIMETERS")) {
                const std::vector<double> p = numbers_between(body, "PERIMETERS", "TOTAL PERIMETER");
                const std::vector<double> total = numbers_between(body, "TOTAL PERIMETER", "");
                for (double x : p) {
                    perimeters.add_row(at);
                    perimeters.set("Segment", static_cast<double>(segment));
                    perimeters.set("Part", static_cast<double>(++perimeter_part));
                    perimeters.set("Perimeter", x);
                }
                if (!total.empty()) segments.set("Perimeter", total[0]);
                segments.set("Perimeter_Line", static_cast<double>(at));
                continue;
            }
            // Roughness values are given to the perimeters of this segment in order. The first one
            // is found by walking back over the perimeter rows while their Segment is the current
            // segment: with rows 5, 6 and 7 for it, first is 5 and r[0] goes to row 5. Extra
            // values are ignored.
            if (starts_with(body, "LENGTHS")) {
                const std::vector<double> r = numbers_between(body, "LENGTHS", "ROUGHNESS LENGTH");
                const std::vector<double> avg = numbers_between(body, "ROUGHNESS LENGTH", "");
                // The roughness of each perimeter printed above, in order.
                size_t first = perimeters.rows.size();
                while (first > 0) {
                    const Value* s = perimeters.cell(first - 1, "Segment");
                    if (!s || std::get<double>(*s) != static_cast<double>(segment)) break;
                    --first;
                }
                for (size_t k = 0; k < r.size() && first + k < perimeters.rows.size(); ++k)
                    perimeters.cell_to_set(first + k, "Roughness") = r[k];
                // cell_to_set does not place columns, so Roughness is added here once values
                // exist.
                if (!r.empty()) perimeters.add_column("Roughness");
                if (!avg.empty()) segments.set("Roughness", avg[0]);
                continue;
            }
            // The first two numbers are the positive and negative head losses at the limit named
            // by the line.
            if (starts_with(body, "AT FORWARD LIMIT") || starts_with(body, "AT BACKWARD LIMIT")) {
                const std::vector<double> n = numbers_of(body);
                const bool forward = starts_with(body, "AT FORWARD");
                if (n.size() >= 2) {
                    segments.set(forward ? "Head_Loss_Forward_Positive" : "Head_Loss_Backward_Positive", n[0]);
                    segments.set(forward ? "Head_Loss_Forward_Negative" : "Head_Loss_Backward_Negative", n[1]);
                }
                continue;
            }
            // A line of X characters that holds "FIRE" marks a fire segment with its first number.
            if (starts_with(body, "XXXX") && contains(body, "FIRE")) {
                const std::vector<double> n = numbers_of(body);
                if (!n.empty()) segments.set("Fire_Segment", n[0]);
                continue;
            }
        }
        // Numbers are read after the ')', with leading dashes dropped: "101 -101 -  3" gives 101,
        // 101 and 3, while the lone "-" gives nothing. Any count other than three leaves the row
        // unchanged.
        if (item == Item::HeatSource && starts_with(body, "LOCATION OF SOURCE")) {
            // "( LINE SECTION - SEGMENT - SUBSEGMENT )   101 -101 -  3"
            const size_t close = body.find(')');
            std::vector<double> n;
            if (close != sv::npos) {
                for (const Word& word : words(body.substr(close + 1))) {
                    sv t = word.text;
                    if (!t.empty() && t.front() == '-') t.remove_prefix(1);
                    double v;
                    if (number_token(t, v)) n.push_back(v);
                }
            }
            if (n.size() == 3) {
                heat.set("Section", n[0]);
                heat.set("Segment", n[1]);
                heat.set("Sub", n[2]);
            }
            continue;
        }
        // Only branch numbers 1 to 9 are stored, each in its own column: "BRANCH NUMBER 2" with
        // section 105 gives Branch_2_Section = 105.
        if (item == Item::Node && starts_with(body, "BRANCH NUMBER")) {
            const std::vector<double> n = numbers_of(body);
            if (n.size() == 2 && n[0] >= 1 && n[0] <= 9)
                nodes.set("Branch_" + std::to_string(static_cast<int>(n[0])) + "_Section", n[1]);
            continue;
        }
        // Shaft lines that are not labelled are skipped here, so shaft forms never build two-line
        // labels.
        if (item == Item::Shaft && !got) continue;

        if (!got) {
            // A words-only line is kept as the first half of a label; any other unlabelled line
            // clears it.
            if (label_only(line)) prefix = collapse(line);
            else prefix.clear();
            continue;
        }
        // key joins the kept first line to this line's label, and lv.label alone is still passed
        // for exact labels.
        const std::string key = prefix.empty() ? lv.label : prefix + " " + lv.label;
        prefix.clear();
        switch (item) {
            case Item::General:
            case Item::Controls:
                if (const char* c = column_of(GENERAL_LABELS, key, lv.label)) {
                    // Labels found in the general forms also record their printout lines for three
                    // of them, which the checks use to place their messages.
                    general.set(c, lv.value, true);
                    if (std::string_view(c) == "Branched_Junctions") general.set("Branched_Junctions_Line", static_cast<double>(at));
                    if (std::string_view(c) == "Train_Performance_Option")
                        general.set("Train_Performance_Line", static_cast<double>(at));
                    if (std::string_view(c) == "Max_Simulation_Time")
                        general.set("Max_Simulation_Time_Line", static_cast<double>(at));
                }
                break;
            case Item::Segment:
                if (const char* c = column_of(SEGMENT_LABELS, key, lv.label)) segments.set(c, lv.value, true);
                break;
            case Item::Shaft:
                if (const char* c = column_of(SHAFT_LABELS, key, lv.label)) shafts.set(c, lv.value, true);
                // Shaft head losses are printed after another value on the line; the numbers after
                // "POSITIVE FLOW" or "NEGATIVE FLOW" in the rest of the line are read.
                if (contains(lv.unit, "POSITIVE FLOW")) {
                    const std::vector<double> n = numbers_between(lv.after, "POSITIVE FLOW", "");
                    if (!n.empty()) shafts.set("Head_Loss_Positive", n[0]);
                } else if (contains(lv.unit, "NEGATIVE FLOW")) {
                    const std::vector<double> n = numbers_between(lv.after, "NEGATIVE FLOW", "");
                    if (!n.empty()) shafts.set("Head_Loss_Negative", n[0]);
                }
                break;
            case Item::HeatSource:
                if (const char* c = column_of(HEAT_SOURCE_LABELS, key, lv.label)) heat.set(c, lv.value, true);
                break;
            case Item::Node:
                if (const char* c = column_of(NODE_LABELS, key, lv.label)) nodes.set(c, lv.value, true);
                break;
            case Item::Fan:
                if (const char* c = column_of(FAN_LABELS, key, lv.label)) fans.set(c, lv.value, true);
                break;
            case Item::JetFan:
                if (const char* c = column_of(JET_FAN_LABELS, key, lv.label)) jets.set(c, lv.value, true);
                break;
            case Item::Route:
                if (const char* c = column_of(ROUTE_LABELS, key, lv.label)) routes.set(c, lv.value, true);
                break;
            case Item::TrainType:
                if (const char* c = column_of(TRAIN_LABELS, key, lv.label)) trains.set(c, lv.value, true);
                break;
            case Item::Zone:
                if (const char* c = column_of(ZONE_LABELS, key, lv.label)) zones.set(c, lv.value, true);
                break;
            case Item::None:
                break;
        }
    }
    // The last zone's members have no next zone heading to write them, so they are written here.
    if (zones.has_row() && !zone_members.empty()) zones.set("Members", zone_members);

    // The static thrust of impulse fans printed with their volume flow (IP):
    // the momentum flux of the nozzle, at the ambient air density.
    if (jets.has_row() && general.has_row()) {
        const Value* rho = general.get("Ambient_Density");
        for (size_t r = 0; r < jets.rows.size(); ++r) {
            if (jets.cell(r, "Static_Thrust") || !rho || !std::holds_alternative<double>(*rho)) continue;
            const Value* q = jets.cell(r, "Jet_Volume_Flow");
            const Value* v = jets.cell(r, "Discharge_Velocity");
            if (!q || !v) continue;
            const double density = std::get<double>(*rho);                      // lb/ft^3
            const double flow = std::get<double>(*q) / 60.0;                       // ft^3/s
            // The absolute value is taken, so a negative discharge velocity gives a positive
            // thrust.
            const double speed = std::fabs(std::get<double>(*v)) / 60.0;           // ft/s
            jets.cell_to_set(r, "Static_Thrust") = density * flow * speed / 32.174;  // lbf
        }
        // Places the column that cell_to_set filled; if the column is already known this does
        // nothing.
        jets.add_column("Static_Thrust");
    }

    ResultSet out;
    // Tables are output in this order, and a table with no rows is left out.
    for (const Table* t : {&general, &sections, &segments, &perimeters, &subsegments, &heat, &shafts, &shaft_parts,
                           &nodes, &fans, &curve, &jets, &routes, &track, &trains, &zones, &groups}) {
        if (t->rows.empty()) continue;
        // The one general row gets Printout_Line as its index, and the column is taken out of
        // columns; a copy is changed because t is const.
        if (t == &general) {
            // One row: its index is its printout line.
            Table g = *t;
            g.keys = {"Printout_Line"};
            std::vector<std::string> cols;
            for (const std::string& c : g.columns)
                if (c != "Printout_Line") cols.push_back(c);
            g.columns = cols;
            out.set(t->name, g.build());
            continue;
        }
        out.set(t->name, t->build());
    }
    return out;
}

}  // namespace tw

// ------------------------------------------------------------ checks

namespace tw {
namespace {

// A value of a table: its index level or column of that name, NaN when
// there is neither.
double value_at(const ResultTable& t, std::string_view name, size_t r) {
    if (t.level_pos(name) != npos) return t.level(name).as_double(r);
    if (t.has_col(name)) return t.col(name).as_double(r);
    return NaN;
}

std::string num(double v) { return seconds_text(v); }

SesMessage check(double line, std::string text) {
    SesMessage m;
    m.line = std::isnan(line) ? 0 : static_cast<size_t>(line);
    m.kind = SesMessageKind::Check;
    m.text = std::move(text);
    return m;
}

// The items whose `column` is zero or negative.
void check_positive(const ResultTable* t, const char* item, std::initializer_list<const char*> keys,
                    std::initializer_list<std::pair<const char*, const char*>> columns, const char* form,
                    std::vector<SesMessage>& out) {
    if (!t) return;
    for (size_t r = 0; r < t->rows(); ++r) {
        for (const auto& [column, words] : columns) {
            const double v = value_at(*t, column, r);
            if (std::isnan(v) || v > 0.0) continue;
            std::string name = item;
            for (const char* k : keys) name += " " + num(value_at(*t, k, r));
            out.push_back(check(value_at(*t, "Printout_Line", r),
                                name + ": the " + words + " is " + num(v) + " in " + form + ". SES needs " +
                                    words + "s greater than zero; a zero or negative " + words +
                                    " gives wrong airflows and temperatures. Enter the real " + words + "."));
        }
    }
}

}  // namespace

// Each check runs only when its tables are present; general values come from row 0 and are NaN
// without a general table. The messages are sorted by printout line at the end.
std::vector<SesMessage> check_input_tables(const ResultSet& inputs) {
    std::vector<SesMessage> out;
    const ResultTable* general = inputs.find("Input_General");
    const ResultTable* segments = inputs.find("Input_Segments");
    const ResultTable* perimeters = inputs.find("Input_Perimeters");
    const ResultTable* nodes = inputs.find("Input_Nodes");
    const ResultTable* heat = inputs.find("Input_Heat_Sources");
    const ResultTable* trains = inputs.find("Input_Train_Types");
    const ResultTable* shaft_parts = inputs.find("Input_Shaft_Segments");
    const ResultTable* groups = inputs.find("Input_Control_Groups");
    auto general_value = [&](std::string_view name) { return general ? value_at(*general, name, 0) : NaN; };

    // Junctions of types 1 to 6 without any branched junction counted.
    if (nodes && general_value("Branched_Junctions") == 0.0) {
        std::string list;
        size_t count = 0;
        for (size_t r = 0; r < nodes->rows(); ++r) {
            const double type = value_at(*nodes, "Aero_Type", r);
            // The negated test also skips rows with no type (NaN).
            if (!(type >= 1.0 && type <= 6.0)) continue;
            if (++count <= 10) list += (list.empty() ? "" : ", ") + num(value_at(*nodes, "Node", r));
        }
        if (count > 10) list += ", ...";
        if (count)
            out.push_back(check(general_value("Branched_Junctions_Line"),
                                "Form 1D gives 0 branched junctions, but Form 6 has " + std::to_string(count) +
                                    " junction(s) of aerodynamic types 1 to 6 (node(s) " + list +
                                    "): SES then never calls its junction pressure-loss calculation, so every "
                                    "junction loss is zero. Enter the number of branched junctions in Form 1D "
                                    "(any positive count)."));
    }

    // A fire outside the fire segments.
    if (heat && segments && general_value("Fire_Simulation_Option") >= 1.0) {
        // Heat sources whose segment has no segment row are skipped; for the others the first row
        // with that segment decides.
        for (size_t r = 0; r < heat->rows(); ++r) {
            const double seg = value_at(*heat, "Segment", r);
            const std::vector<size_t> rows = segments->rows_where_level_eq("Segment", seg);
            if (rows.empty()) continue;
            // Fire_Segment is 0 unless the segment's fire line set it, so only a segment marked 1
            // is taken as a fire segment.
            if (value_at(*segments, "Fire_Segment", rows.front()) == 1.0) continue;
            out.push_back(check(value_at(*heat, "Printout_Line", r),
                                "The fire simulation option is on and fire source " +
                                    num(value_at(*heat, "Source", r)) + " of Form 4 is placed in line segment " +
                                    num(seg) +
                                    ", which is not a fire segment in Form 3: the walls of that segment will not "
                                    "warm up. Make segment " +
                                    num(seg) + " a fire segment in Form 3A, or place the fire in a fire segment."));
        }
    }

    // Form 3B perimeters with a zero before a non-zero value, or a total that
    // is not their sum.
    if (perimeters && segments) {
        // A zero followed by a non-zero perimeter, or a total off by more than 0.05 plus 0.2% of
        // it, gives one message per segment: with a total of 100, a sum of 99.8 (off by 0.2,
        // within 0.25) passes, 99.7 does not.
        for (size_t s = 0; s < segments->rows(); ++s) {
            const double seg = value_at(*segments, "Segment", s);
            const std::vector<size_t> rows = perimeters->rows_where_level_eq("Segment", seg);
            if (rows.empty()) continue;
            bool zero = false, zero_before = false;
            double sum = 0.0;
            std::string list;
            for (size_t r : rows) {
                const double p = value_at(*perimeters, "Perimeter", r);
                if (p == 0.0) zero = true;
                else if (zero) zero_before = true;
                // A missing perimeter counts as 0 in the sum but is still listed.
                sum += std::isnan(p) ? 0.0 : p;
                list += (list.empty() ? "" : ", ") + num(p);
            }
            const double total = value_at(*segments, "Perimeter", s);
            const bool wrong_total = !std::isnan(total) && std::fabs(total - sum) > 0.05 + 0.002 * std::fabs(total);
            if (!zero_before && !wrong_total) continue;
            out.push_back(check(value_at(*segments, "Perimeter_Line", s),
                                "Line segment " + num(seg) + ": Form 3B prints the perimeters " + list +
                                    " and the total perimeter " + num(total) +
                                    (zero_before ? ", with a zero before a non-zero value"
                                                 : ", which is not their sum") +
                                    ": SES drops the perimeters after a zero, and their roughness, so the "
                                    "segment's total perimeter and friction factor are wrong. Enter the non-zero "
                                    "perimeters first in Form 3B, with no zero between them."));
        }
    }

    // Explicit train performance with powered trains.
    if (trains && general_value("Train_Performance_Option") == 2.0) {
        // Lists each train type with a powered car count above zero; NaN counts are not above
        // zero.
        std::string list;
        for (size_t r = 0; r < trains->rows(); ++r)
            if (value_at(*trains, "Powered_Cars", r) > 0.0)
                list += (list.empty() ? "" : ", ") + num(value_at(*trains, "Train_Type", r));
        if (!list.empty())
            out.push_back(check(general_value("Train_Performance_Line"),
                                "Train performance option 2 (explicit) with powered trains (train type(s) " + list +
                                    "): in this option SES takes the motor resistances in the wrong units and the "
                                    "tractive effort comes out far too small. Use the implicit option 1, or option "
                                    "3 with the train heat computed by hand."));
    }

    // Zero or negative lengths, areas, perimeters and roughness.
    check_positive(segments, "Line segment", {"Segment"},
                   {{"Length", "length"}, {"Area", "area"}, {"Perimeter", "perimeter"}, {"Roughness", "roughness"}},
                   "Form 3", out);
    // Perimeter rows are checked for roughness only; their lengths are checked through the segment
    // totals above.
    check_positive(perimeters, "Line segment", {"Segment"}, {{"Roughness", "roughness"}}, "Form 3B", out);
    check_positive(shaft_parts, "Ventilation shaft segment", {"Segment", "Part"},
                   {{"Length", "length"}, {"Area", "area"}, {"Perimeter", "perimeter"}}, "Form 5D", out);

    // Fewer than two printed times: the time 0 and the end of each print
    // interval up to the simulation's end.
    const double end_time = general_value("Max_Simulation_Time");
    if (groups && !std::isnan(end_time)) {
        size_t printed = 1;
        double t = 0.0;
        for (size_t r = 0; r < groups->rows() && printed < 2; ++r) {
            const double n = value_at(*groups, "Intervals", r), len = value_at(*groups, "Interval_Length", r);
            // A group with no intervals or no interval length, zero, negative or NaN, adds no
            // times.
            if (!(n > 0.0) || !(len > 0.0)) continue;
            for (double k = 0; k < n && printed < 2; ++k) {
                t += len;
                if (t <= end_time + 1e-9) ++printed;
            }
        }
        if (printed < 2)
            out.push_back(check(general_value("Max_Simulation_Time_Line"),
                                "The maximum simulation time of Form 13 (" + num(end_time) +
                                    " s) ends before the first print interval of Form 12 (" +
                                    num(value_at(*groups, "Interval_Length", 0)) +
                                    " s) ends, which leaves fewer than two printed times: nothing can be shown "
                                    "over time. Lengthen the simulation time in Form 13 or shorten the interval "
                                    "lengths in Form 12."));
    }

    // The stable sort orders by line and keeps the order of the checks above for messages on the
    // same line.
    std::stable_sort(out.begin(), out.end(), [](const SesMessage& a, const SesMessage& b) { return a.line < b.line; });
    return out;
}

}  // namespace tw
