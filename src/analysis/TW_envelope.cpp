/*
 * Builds the envelope of one or more runs' results: for each key of each table, the largest, the
 * smallest and the largest-magnitude value of each quantity, with the run and the time that gave
 * it. Runs are read one at a time. EnvelopeBuilder::add checks each run's unit system against the
 * first run's, then folds its tables into shared per-table state: key slots, extreme cells, the
 * values over each criterion limit, and per-run counts. write_workbook then sorts the exceedances
 * and uses a libxlsxwriter WorkbookWriter to write one sheet per table, an Exceedances sheet and a
 * Sources sheet into a temporary product file. envelope_outputs reads stored H5 files;
 * envelope_of_result uses results already in memory.
 */
#include "analysis/TW_envelope.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/TW_analysis_util.h"
#include "core/numtext.h"
#include "core/path_text.h"
#include "platform/log.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"
#include "table/TW_constants.h"

namespace tw {

namespace fs = std::filesystem;

// A column with no column_unit entry never qualifies. The checks below also refuse counts and
// codes ("#"), except Air_Drag_Coeff, and anything measured in seconds.
bool envelope_quantity(std::string_view column) {
    const ColumnUnit* c = column_unit(column);
    if (!c) return false;
    // Numbers of segments, trains and sectors and codes carry "#"; the drag
    // coefficient is the one quantity without a unit.
    if (c->si == "#") return column == "Air_Drag_Coeff";
    // The moments of a summary's maximum or minimum.
    return c->si != "seconds";
}

// The column name goes through shown_path before it is put in the line.
std::string unknown_criteria_column_line(std::string_view column) {
    return "Unknown criteria column '" + shown_path(column) +
           "'; criteria name a quantity of the results, such as Air_Velocity or Air_Temp.";
}

// Example: "runs/a.h5" alone gives "runs/a-Envelope.xlsx"; with two more paths it gives
// "runs/Envelope of a and 2 others.xlsx". The result is always in the first path's folder.
fs::path envelope_path(const std::vector<std::string>& paths) {
    if (paths.empty()) throw std::invalid_argument("there are no files for an envelope");
    const fs::path first(paths.front());
    const std::string stem = first.stem().string();
    if (paths.size() == 1) return first.parent_path() / (stem + "-Envelope.xlsx");
    return first.parent_path() / ("Envelope of " + stem + " and " + std::to_string(paths.size() - 1) + " others.xlsx");
}

namespace {

// The key of a row: its index levels other than Time.
constexpr size_t MAX_KEY = 4;
// Unused places stay 0.0 from the value initialization, so tables with fewer than four key levels
// still compare and hash whole keys. Equality compares bit patterns, in line with KeyHash. An
// empty level (NaN) therefore equals the same NaN, while 0.0 and -0.0 are different keys.
struct Key {
    std::array<double, MAX_KEY> v{};
    bool operator==(const Key& o) const { return std::memcmp(v.data(), o.v.data(), sizeof(double) * MAX_KEY) == 0; }
    // Ascending; a level's empty cell (NaN) in a total order with the numbers.
    bool operator<(const Key& o) const {
        for (size_t k = 0; k < MAX_KEY; ++k) {
            // strong_order ranks -0.0 before 0.0 and puts NaNs at the ends, so the sort never
            // meets an unordered pair.
            const auto c = std::strong_order(v[k], o.v[k]);
            if (c != 0) return c < 0;
        }
        return false;
    }
};
// Mixes the bit pattern of each of the four places into the hash in turn. Keys that memcmp finds
// equal therefore always hash alike.
struct KeyHash {
    size_t operator()(const Key& k) const noexcept {
        uint64_t h = 1469598103934665603ull;
        for (double d : k.v) {
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
            h ^= h >> 29;
        }
        return static_cast<size_t>(h);
    }
};

// One extreme: the value, the run (its place among the inputs) and the time.
struct Extreme {
    // A NaN value means no value has been seen yet. `file` is the run's place in the order of the
    // add calls.
    double value = NaN;
    uint32_t file = 0;
    double time = NaN;
};

// The three extremes of one quantity at one key.
struct Cell {
    // max and min are the signed extremes. mag keeps the signed value of largest magnitude, so -9
    // wins over 5 and is shown as -9.
    Extreme max, min, mag;
};

// The limits that apply to one column of one table.
struct ColumnLimit {
    // criterion indexes options.criteria; limit is a copy of that criterion's limit.
    size_t criterion;
    double limit;
};

// cells runs in step with the table's keys, one per slot. limits holds every criterion that names
// this quantity's column.
struct QuantityEnvelope {
    std::string name;
    std::vector<Cell> cells;  // by slot
    std::vector<ColumnLimit> limits;
};

// segment_level is the place of the Segment level among the key levels, or npos. slot_of maps a
// key to its slot and keys maps a slot back to its key. rows_per_file holds one row count per run,
// and stays 0 for a run that did not contribute the table.
struct TableEnvelope {
    std::string code;
    std::vector<std::string> levels;  // key levels, without Time
    std::vector<ColType> level_types;
    size_t segment_level = npos;
    std::vector<QuantityEnvelope> quantities;
    std::unordered_map<Key, size_t, KeyHash> slot_of;
    std::vector<Key> keys;  // by slot
    std::vector<size_t> rows_per_file;
};

// The key is copied so the Exceedances sheet can show it. table is an index into tables_, which
// stays valid because tables are only ever appended.
struct Exceedance {
    uint32_t file;
    uint32_t table;  // place in the envelope's tables
    Key key;
    size_t criterion;
    double time, value;
};

// first_time and last_time stay NaN when no enveloped table of the run had a non-empty time.
struct Source {
    std::string path;
    std::string stem;
    std::string file_time;
    std::string units;
    double first_time = NaN, last_time = NaN;
};

// A value is over its limit when its magnitude is.
bool over(double v, double limit) { return std::fabs(v) > limit; }

// add is called once per run, in order. After the last call, the accessors expose the gathered
// state to the workbook writer. units() and first_file_time() need at least one add.
class EnvelopeBuilder {
public:
    // options_ is held by reference, so the options must outlive the builder.
    EnvelopeBuilder(const EnvelopeOptions& options, StatusSink* gui) : options_(options), gui_(gui) {}

    // Takes in the results of run `file` (its tables are read once, then left).
    void add(const std::string& path, const ResultSet& data, const OutputMetaData& meta) {
        // A run's number is its place in sources_, which is the order of the add calls.
        const uint32_t file = static_cast<uint32_t>(sources_.size());
        Source src;
        src.path = path;
        src.stem = fs::path(path).stem().string();
        src.file_time = meta.contains("file_time") ? meta.file_time() : std::string();
        const SesVersion units = meta.ses_version();
        src.units = unit_system_text(units);
        const std::string name = fs::path(path).filename().string();
        // The first run fixes the unit system. A later run whose holds_ip_units differs gets a
        // failure line and ends the envelope with ReportedFailure before any of its tables are
        // taken.
        if (file == 0) {
            first_units_ = units;
            first_name_ = name;
            first_meta_file_time_ = src.file_time;
        } else if (units.holds_ip_units() != first_units_->holds_ip_units()) {
            const std::string text = "Error making the envelope of output files! " + first_name_ + " is in " +
                                     unit_system_text(*first_units_) + " units and " + name + " in " +
                                     unit_system_text(units) + " units.";
            run_failed(gui_, text);
            throw ReportedFailure(text);
        }
        // The source and its zeroed counts are added before the tables are taken. take indexes
        // sources_[file] and counts_[file], and table_for sizes a new table's rows_per_file from
        // sources_.size().
        sources_.push_back(std::move(src));
        counts_.emplace_back(options_.criteria.size(), 0);
        // Tables already seen gain a 0 for this run, which stays 0 when this run lacks them.
        for (auto& t : tables_) t.rows_per_file.push_back(0);
        for (const auto& [code, table] : data) take(file, code, table);
    }

    std::vector<TableEnvelope>& tables() { return tables_; }
    const std::vector<TableEnvelope>& tables() const { return tables_; }
    const std::vector<Source>& sources() const { return sources_; }
    std::vector<Exceedance>& exceedances() { return exceedances_; }
    const std::vector<std::vector<size_t>>& counts() const { return counts_; }
    const SesVersion& units() const { return *first_units_; }
    const std::string& first_file_time() const { return first_meta_file_time_; }
    const EnvelopeOptions& options() const { return options_; }

    // The limit of criterion k at a key of table t (none when the key's
    // segment is not among the criteria's segments).
    bool key_checked(const TableEnvelope& t, const Key& key) const {
        // Every key is checked when no segments are given or the table has no Segment level.
        // Otherwise only keys whose Segment equals one of the given segments are checked, compared
        // as doubles.
        if (options_.segments.empty() || t.segment_level == npos) return true;
        const double seg = key.v[t.segment_level];
        for (int64_t s : options_.segments)
            if (static_cast<double>(s) == seg) return true;
        return false;
    }

private:
    void take(uint32_t file, const std::string& code, const ResultTable& table) {
        // A table is left out when it is empty, has no Time level, has more key levels than a Key
        // holds, or has no enveloped quantity.
        if (table.empty()) return;
        const size_t time_level = table.level_pos("Time");
        if (time_level == npos || table.index.size() > MAX_KEY + 1) return;
        std::vector<size_t> cols;
        for (size_t c = 0; c < table.columns.size(); ++c)
            if (!table.columns[c].is_text() && envelope_quantity(table.columns[c].name)) cols.push_back(c);
        if (cols.empty()) return;

        TableEnvelope& t = table_for(code, table, time_level);
        const size_t rows = table.rows();
        // Row counts are those of tables that passed the checks above, so a run whose table was
        // left out keeps 0 here.
        t.rows_per_file[file] = rows;
        const Column& time = table.index[time_level];
        Source& src = sources_[file];
        // The run's first and last times are gathered over all of its enveloped tables.
        for (size_t r = 0; r < rows; ++r) {
            if (time.is_empty(r)) continue;
            const double tv = time.as_double(r);
            if (std::isnan(src.first_time) || tv < src.first_time) src.first_time = tv;
            if (std::isnan(src.last_time) || tv > src.last_time) src.last_time = tv;
        }

        // The slot of every row: rows repeat the keys of the first time, so
        // the slot of the same place one period earlier is tried first.
        std::vector<size_t> slot(rows);
        std::vector<const Column*> key_cols;
        for (size_t k = 0; k < table.index.size(); ++k)
            if (k != time_level) key_cols.push_back(&table.index[k]);
        std::vector<uint8_t> checked(rows);
        size_t period = 0;
        // Example: with three segments per time, rows 0 to 2 are at t = 0. Row 3 is the first row
        // with another time, so period becomes 3 once row 3 has been looked up. Row 4 then tries
        // the slot of row 1 first and reaches the hash map only when the keys differ.
        for (size_t r = 0; r < rows; ++r) {
            Key key;
            for (size_t k = 0; k < key_cols.size(); ++k) key.v[k] = key_cols[k]->as_double(r);
            if (period && r >= period && t.keys[slot[r - period]] == key) {
                slot[r] = slot[r - period];
            } else {
                // A new key takes the next slot, and every quantity gains an empty cell for it,
                // which keeps cells in step with keys.
                auto [it, added] = t.slot_of.try_emplace(key, t.keys.size());
                if (added) {
                    t.keys.push_back(key);
                    for (auto& q : t.quantities) q.cells.emplace_back();
                }
                slot[r] = it->second;
                // period is set only in this branch and only once. It stays 0, and every row uses
                // the hash map, while the time of row 0 or of the row is empty.
                if (!period && r > 0 && !time.is_empty(r) && !time.is_empty(0) &&
                    time.as_double(r) != time.as_double(0))
                    period = r;
            }
            // Whether a row's key counts for the criteria is found once per row and reused for
            // every limit.
            checked[r] = key_checked(t, key) ? 1 : 0;
        }

        for (size_t c : cols) {
            const Column& col = table.columns[c];
            // quantity_for may append to t.quantities, so q is held only while this column is
            // processed.
            QuantityEnvelope& q = quantity_for(t, col.name);
            // All slots exist before this loop, so cells no longer grows and the raw pointer stays
            // valid.
            Cell* cells = q.cells.data();
            for (size_t r = 0; r < rows; ++r) {
                // Integer columns are converted to double. NaN marks an empty cell and is skipped.
                const double v = col.is_real() ? col.f[r] : static_cast<double>(col.i[r]);
                if (std::isnan(v)) continue;
                const double tv = time.as_double(r);
                Cell& cell = cells[slot[r]];
                // The first value sets all three extremes. The later comparisons are strict, so on
                // a tie the earliest run and row keep their place.
                if (std::isnan(cell.max.value)) {
                    cell.max = cell.min = cell.mag = {v, file, tv};
                } else {
                    if (v > cell.max.value) cell.max = {v, file, tv};
                    if (v < cell.min.value) cell.min = {v, file, tv};
                    if (std::fabs(v) > std::fabs(cell.mag.value)) cell.mag = {v, file, tv};
                }
            }
            // Each limit is checked on its own, so a value over two criteria on this column gives
            // two exceedances and two counts.
            for (const ColumnLimit& lim : q.limits) {
                for (size_t r = 0; r < rows; ++r) {
                    const double v = col.is_real() ? col.f[r] : static_cast<double>(col.i[r]);
                    if (std::isnan(v) || !over(v, lim.limit) || !checked[r]) continue;
                    // The table's place is found from its address within tables_.
                    exceedances_.push_back({file, static_cast<uint32_t>(&t - tables_.data()), t.keys[slot[r]],
                                            lim.criterion, time.as_double(r), v});
                    ++counts_[file][lim.criterion];
                }
            }
        }
    }

    // Tables are found by code with a linear search. A new table takes its key levels, and their
    // types, from the first run that holds it, with Time left out.
    TableEnvelope& table_for(const std::string& code, const ResultTable& table, size_t time_level) {
        for (auto& t : tables_)
            if (t.code == code) return t;
        TableEnvelope t;
        t.code = code;
        for (size_t k = 0; k < table.index.size(); ++k) {
            if (k == time_level) continue;
            if (table.index[k].name == "Segment") t.segment_level = t.levels.size();
            t.levels.push_back(table.index[k].name);
            t.level_types.push_back(table.index[k].type);
        }
        // One zero per run added so far, the current run included.
        t.rows_per_file.assign(sources_.size(), 0);
        tables_.push_back(std::move(t));
        return tables_.back();
    }

    // A new quantity starts with one empty cell per existing key. It collects the limits of every
    // criterion that names it, in criterion order.
    QuantityEnvelope& quantity_for(TableEnvelope& t, const std::string& name) {
        for (auto& q : t.quantities)
            if (q.name == name) return q;
        QuantityEnvelope q;
        q.name = name;
        q.cells.resize(t.keys.size());
        for (size_t k = 0; k < options_.criteria.size(); ++k)
            if (options_.criteria[k].column == name) q.limits.push_back({k, options_.criteria[k].limit});
        t.quantities.push_back(std::move(q));
        return t.quantities.back();
    }

    const EnvelopeOptions& options_;
    StatusSink* gui_;
    std::vector<TableEnvelope> tables_;
    std::vector<Source> sources_;
    std::vector<Exceedance> exceedances_;
    std::vector<std::vector<size_t>> counts_;  // by file, by criterion
    std::optional<SesVersion> first_units_;
    std::string first_name_, first_meta_file_time_;
};

// ------------------------------------------------------------ the workbook ----

struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns any libxlsxwriter error into a BuildError naming the step and the library's message, so
// building stops at the first failure.
void check(lxw_error e, const char* what) {
    if (e != LXW_NO_ERROR) throw BuildError(std::string(what) + ": " + lxw_strerror(e));
}

// The formats belong to the workbook. They are made once per WorkbookWriter and used by every
// sheet.
struct Formats {
    lxw_format* title = nullptr;
    lxw_format* header = nullptr;
    lxw_format* unit = nullptr;
    lxw_format* index_value = nullptr;
    lxw_format* over = nullptr;
};

// The three extremes in column order, matching Cell's max, min and mag.
const char* const EXTREMES[] = {"Max", "Min", "Largest_Magnitude"};

// Each level is written as its name and its shortest text. For an integer-typed level, a trailing
// ".0" in that text is dropped.
std::string key_text(const TableEnvelope& t, const Key& key) {
    std::string out;
    for (size_t k = 0; k < t.levels.size(); ++k) {
        if (k) out += ", ";
        out += t.levels[k] + " " + shortest_real(key.v[k]);
        if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0 && is_integer_type(t.level_types[k]))
            out.resize(out.size() - 2);
    }
    return out;
}

// Writes the sheets in the order its methods are called. Every sheet shares the formats, the unit
// system and the three-row title block.
class WorkbookWriter {
public:
    WorkbookWriter(lxw_workbook* wb, const EnvelopeBuilder& env, std::string book_name)
        : wb_(wb), env_(env), book_name_(std::move(book_name)) {
        // unit_look gives whether the units are IP, which picks the unit texts, and the header
        // colour.
        const excel_detail::UnitLook look = excel_detail::unit_look(env.units().state());
        ip_ = look.ip;
        fmt_.title = workbook_add_format(wb);
        fmt_.header = workbook_add_format(wb);
        fmt_.unit = workbook_add_format(wb);
        fmt_.index_value = workbook_add_format(wb);
        fmt_.over = workbook_add_format(wb);
        // Any format the workbook could not create stops the build before anything is written.
        if (!fmt_.title || !fmt_.header || !fmt_.unit || !fmt_.index_value || !fmt_.over)
            throw BuildError("cannot define the cell formats");
        format_set_bold(fmt_.title);
        format_set_bold(fmt_.header);
        format_set_pattern(fmt_.header, LXW_PATTERN_SOLID);
        format_set_bg_color(fmt_.header, look.colour);
        format_set_align(fmt_.unit, LXW_ALIGN_CENTER);
        format_set_bold(fmt_.index_value);
        format_set_border(fmt_.index_value, LXW_BORDER_THIN);
        format_set_align(fmt_.index_value, LXW_ALIGN_CENTER);
        format_set_align(fmt_.index_value, LXW_ALIGN_VERTICAL_TOP);
        format_set_pattern(fmt_.over, LXW_PATTERN_SOLID);
        format_set_bg_color(fmt_.over, LXW_COLOR_RED);
    }

    // The sheet has n key columns, then nine columns per quantity: value, run stem and time for
    // each of Max, Min and Largest_Magnitude. Example: with two levels and one quantity, the
    // levels fill columns 0 to 1, Max fills 2 to 4, Min 5 to 7, and Largest_Magnitude 8 to 10.
    void table_sheet(const TableEnvelope& t) {
        lxw_worksheet* ws = add_sheet(t.code);
        const std::string_view long_title = sheet_title(t.code);
        const lxw_col_t n = static_cast<lxw_col_t>(t.levels.size());
        // units_from = n keeps the title block's row-4 cells out of the key columns. With one
        // level only the label is written, and with none neither is, leaving room for the
        // quantities' units.
        title_block(ws, "Envelope of " + (long_title.empty() ? t.code : std::string(long_title)), n);
        const std::string seconds = ip_ ? "second" : "seconds";
        // Row 4: the units of the values and of their times (rows are written in order).
        lxw_col_t col = n;
        for (const auto& q : t.quantities) {
            const ColumnUnit* cu = column_unit(q.name);
            const std::string unit = cu ? std::string(ip_ ? cu->ip : cu->si) : std::string();
            for (size_t e = 0; e < std::size(EXTREMES); ++e, col += 3) {
                check(worksheet_write_string(ws, 3, col, unit.c_str(), fmt_.unit), "cannot write a unit");
                check(worksheet_write_string(ws, 3, col + 2, seconds.c_str(), fmt_.unit), "cannot write a unit");
            }
        }
        // Row 5: the headings.
        for (lxw_col_t k = 0; k < n; ++k)
            check(worksheet_write_string(ws, 4, k, t.levels[k].c_str(), fmt_.header), "cannot write the heading row");
        col = n;
        for (const auto& q : t.quantities) {
            for (const char* e : EXTREMES) {
                const std::string base = q.name + "_" + e;
                check(worksheet_write_string(ws, 4, col, base.c_str(), fmt_.header), "cannot write the heading row");
                check(worksheet_write_string(ws, 4, col + 1, (base + "_File").c_str(), fmt_.header),
                      "cannot write the heading row");
                check(worksheet_write_string(ws, 4, col + 2, (base + "_Time").c_str(), fmt_.header),
                      "cannot write the heading row");
                col += 3;
            }
        }
        // The autofilter spans the heading row; col is one past its last column.
        check(worksheet_autofilter(ws, 4, 0, 4, col > 0 ? col - 1 : 0), "cannot set the autofilter");
        worksheet_freeze_panes(ws, 5, n);

        // Rows by key, ascending.
        std::vector<size_t> order(t.keys.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        // Sorting slot numbers leaves keys and cells in place. Key's operator< puts rows in
        // ascending order of their levels.
        std::sort(order.begin(), order.end(), [&t](size_t a, size_t b) { return t.keys[a] < t.keys[b]; });
        lxw_row_t row = 5;
        for (size_t s : order) {
            // A table with more keys than a sheet holds is not cut short: it stops the build with
            // BuildError.
            if (row >= xlsx::MAX_ROWS) throw BuildError("table " + t.code + " has more keys than a worksheet holds");
            const Key& key = t.keys[s];
            for (lxw_col_t k = 0; k < n; ++k)
                check(worksheet_write_number(ws, row, k, key.v[k], fmt_.index_value), "cannot write a cell");
            // A value is shown red only at a key checked by the criteria and only when it is over
            // one of its quantity's limits.
            const bool checked = env_.key_checked(t, key);
            col = n;
            for (const auto& q : t.quantities) {
                const Cell& c = q.cells[s];
                for (const Extreme* e : {&c.max, &c.min, &c.mag}) {
                    // An extreme that never got a value leaves its three cells empty.
                    if (!std::isnan(e->value)) {
                        bool red = false;
                        if (checked)
                            for (const ColumnLimit& l : q.limits) red = red || over(e->value, l.limit);
                        check(worksheet_write_number(ws, row, col, e->value, red ? fmt_.over : nullptr),
                              "cannot write a cell");
                        check(worksheet_write_string(ws, row, col + 1, env_.sources()[e->file].stem.c_str(), nullptr),
                              "cannot write a cell");
                        check(worksheet_write_number(ws, row, col + 2, e->time, nullptr), "cannot write a cell");
                    }
                    col += 3;
                }
            }
            ++row;
        }
    }

    // Every exceedance, sorted already; returns how many were left off.
    size_t exceedance_sheet(const std::vector<Exceedance>& ex) {
        lxw_worksheet* ws = add_sheet("Exceedances");
        title_block(ws, env_.options().criteria.empty() ? "Values over the criteria (no criteria were given)"
                                                        : "Values over the criteria, the farthest over first");
        const char* heads[] = {"File", "Table", "Key", "Column", "Time", "Value", "Limit", "Unit", "Over_By",
                               "Over_By_Percent"};
        const lxw_col_t m = static_cast<lxw_col_t>(std::size(heads));
        // Units are written above Time (column 4) and Over_By_Percent (column 9).
        check(worksheet_write_string(ws, 3, 4, ip_ ? "second" : "seconds", fmt_.unit), "cannot write a unit");
        check(worksheet_write_string(ws, 3, 9, "%", fmt_.unit), "cannot write a unit");
        for (lxw_col_t c = 0; c < m; ++c)
            check(worksheet_write_string(ws, 4, c, heads[c], fmt_.header), "cannot write the heading row");
        check(worksheet_autofilter(ws, 4, 0, 4, m - 1), "cannot set the autofilter");
        worksheet_freeze_panes(ws, 5, 0);
        // Five rows sit above the data, so at most MAX_ROWS - 5 exceedances fit. Because the list
        // is sorted, the ones left off are those nearest their limits.
        const size_t room = xlsx::MAX_ROWS - 5;
        const size_t shown = std::min(room, ex.size());
        lxw_row_t row = 5;
        for (size_t k = 0; k < shown; ++k, ++row) {
            const Exceedance& e = ex[k];
            const TableEnvelope& t = env_.tables()[e.table];
            const Criterion& c = env_.options().criteria[e.criterion];
            const ColumnUnit* cu = column_unit(c.column);
            const std::string unit = cu ? std::string(ip_ ? cu->ip : cu->si) : std::string();
            check(worksheet_write_string(ws, row, 0, env_.sources()[e.file].stem.c_str(), nullptr), "cannot write a cell");
            check(worksheet_write_string(ws, row, 1, t.code.c_str(), nullptr), "cannot write a cell");
            check(worksheet_write_string(ws, row, 2, key_text(t, e.key).c_str(), nullptr), "cannot write a cell");
            check(worksheet_write_string(ws, row, 3, c.column.c_str(), nullptr), "cannot write a cell");
            check(worksheet_write_number(ws, row, 4, e.time, nullptr), "cannot write a cell");
            check(worksheet_write_number(ws, row, 5, e.value, fmt_.over), "cannot write a cell");
            check(worksheet_write_number(ws, row, 6, c.limit, nullptr), "cannot write a cell");
            check(worksheet_write_string(ws, row, 7, unit.c_str(), nullptr), "cannot write a cell");
            check(worksheet_write_number(ws, row, 8, std::fabs(e.value) - c.limit, nullptr), "cannot write a cell");
            // Over_By_Percent is left empty when the limit is 0 or below.
            if (c.limit > 0)
                check(worksheet_write_number(ws, row, 9, 100.0 * (std::fabs(e.value) - c.limit) / c.limit, nullptr),
                      "cannot write a cell");
        }
        // The count left off, which write_workbook turns into a warning line.
        return ex.size() - shown;
    }

    void sources_sheet() {
        lxw_worksheet* ws = add_sheet("Sources");
        title_block(ws, "The runs of the envelope");
        std::vector<std::string> heads = {"File", "File_Time", "Units", "First_Time", "Last_Time"};
        // One Rows_ column per table, in the order of the table sheets.
        for (const auto& t : env_.tables()) heads.push_back("Rows_" + t.code);
        check(worksheet_write_string(ws, 3, 3, ip_ ? "second" : "seconds", fmt_.unit), "cannot write a unit");
        check(worksheet_write_string(ws, 3, 4, ip_ ? "second" : "seconds", fmt_.unit), "cannot write a unit");
        for (lxw_col_t c = 0; c < heads.size(); ++c)
            check(worksheet_write_string(ws, 4, c, heads[c].c_str(), fmt_.header), "cannot write the heading row");
        worksheet_freeze_panes(ws, 5, 1);
        lxw_row_t row = 5;
        for (size_t f = 0; f < env_.sources().size(); ++f, ++row) {
            const Source& s = env_.sources()[f];
            check(worksheet_write_string(ws, row, 0, s.path.c_str(), nullptr), "cannot write a cell");
            check(worksheet_write_string(ws, row, 1, s.file_time.c_str(), nullptr), "cannot write a cell");
            check(worksheet_write_string(ws, row, 2, s.units.c_str(), nullptr), "cannot write a cell");
            // A run without any time leaves First_Time and Last_Time empty.
            if (!std::isnan(s.first_time)) {
                check(worksheet_write_number(ws, row, 3, s.first_time, nullptr), "cannot write a cell");
                check(worksheet_write_number(ws, row, 4, s.last_time, nullptr), "cannot write a cell");
            }
            lxw_col_t c = 5;
            for (const auto& t : env_.tables())
                check(worksheet_write_number(ws, row, c++, static_cast<double>(t.rows_per_file[f]), nullptr),
                      "cannot write a cell");
        }
    }

private:
    // The name is validated first, so a table code that cannot name a sheet gives a BuildError
    // saying why.
    lxw_worksheet* add_sheet(const std::string& name) {
        if (lxw_error e = workbook_validate_sheet_name(wb_, name.c_str()); e != LXW_NO_ERROR)
            throw BuildError("cannot name a worksheet " + name + ": " + lxw_strerror(e));
        lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
        if (!ws) throw BuildError("cannot add the worksheet " + name);
        return ws;
    }

    // Rows 1 to 3 and the start of row 4, whose label and unit system give way
    // to units from column `units_from` on (rows are written in order).
    void title_block(lxw_worksheet* ws, const std::string& data, lxw_col_t units_from = 2) {
        // units_from decides which cells of row 4 the block may use: with 0 neither is written,
        // with 1 only the label, and with 2 or more both the label and the unit text.
        const char* what = "cannot write the title block";
        check(worksheet_write_string(ws, 0, 0, "File Name:", fmt_.title), what);
        check(worksheet_write_string(ws, 0, 1, book_name_.c_str(), nullptr), what);
        check(worksheet_write_string(ws, 1, 0, "File Time:", fmt_.title), what);
        check(worksheet_write_string(ws, 1, 1, env_.first_file_time().c_str(), nullptr), what);
        check(worksheet_write_string(ws, 2, 0, "Data:", fmt_.title), what);
        check(worksheet_write_string(ws, 2, 1, data.c_str(), nullptr), what);
        if (units_from > 0) check(worksheet_write_string(ws, 3, 0, "Units:", fmt_.title), what);
        if (units_from > 1) check(worksheet_write_string(ws, 3, 1, env_.units().text().c_str(), nullptr), what);
    }

    lxw_workbook* wb_;
    const EnvelopeBuilder& env_;
    std::string book_name_;
    bool ip_ = false;
    Formats fmt_;
};

// Writes the envelope at `path`; the workbook's failure lines go to `gui`.
ProductOutcome write_workbook(const fs::path& path, const std::vector<fs::path>& inputs, EnvelopeBuilder& env,
                              const std::vector<std::string>& made_from, StatusSink* gui) {
    // The product target is the workbook's folder and stem with the runs' inputs;
    // can_write_product checks it before anything is created.
    const std::string book_name = path.filename().string();
    const ProductTarget target{path.parent_path(), path.stem().string(), inputs};
    if (!can_write_product(path, target, gui)) return refuse_unwritable(path, gui);
    run_msg(gui, "Creating Excel file " + book_name);
    const std::string write_failed = "ERROR writing Excel file " + book_name + ". Try closing file and process again.";
    std::optional<ProductFile> product;
    try {
        product.emplace(path);
    } catch (const std::exception& e) {
        log::error("Excel file " + path.string() + ": " + e.what());
        run_failed(gui, write_failed);
        return ProductOutcome::failed(write_failed, true);
    }
    // A workbook that cannot be opened ends with a failure line, like a temporary file that cannot
    // be made.
    lxw_workbook* wb = excel_detail::open_workbook(*product);
    if (!wb) {
        log::error("Excel file " + path.string() + ": the workbook writer could not start");
        run_failed(gui, write_failed);
        return ProductOutcome::failed(write_failed, true);
    }

    // The farthest over first (by the share of the limit, then by the amount),
    // then in the order of the runs, tables and times.
    std::vector<Exceedance>& ex = env.exceedances();
    const auto& criteria = env.options().criteria;
    // Example: a limit of 10 and a value of -15 give a share of 0.5; a limit of 2 and a value of 4
    // give 1.0, which sorts first. A limit of 0 or below gives an infinite share and sorts before
    // every finite one, and two infinite shares fall back to the amount.
    auto share = [&criteria](const Exceedance& e) {
        const double limit = criteria[e.criterion].limit;
        const double by = std::fabs(e.value) - limit;
        return limit > 0 ? by / limit : INFINITY;
    };
    // stable_sort keeps the order of collection (run, then table, column, limit and row) among
    // exceedances that tie on share and amount.
    std::stable_sort(ex.begin(), ex.end(), [&](const Exceedance& a, const Exceedance& b) {
        const double sa = share(a), sb = share(b);
        if (sa != sb) return sa > sb;
        const double ba = std::fabs(a.value) - criteria[a.criterion].limit;
        const double bb = std::fabs(b.value) - criteria[b.criterion].limit;
        return ba > bb;
    });

    std::string build_error;
    size_t left_off = 0;
    // A build error is caught, so the workbook is still given its properties and finished with the
    // sheets already built. report_unbuilt_part makes the line for the part that is missing.
    try {
        WorkbookWriter w(wb, env, book_name);
        for (const auto& t : env.tables()) w.table_sheet(t);
        left_off = w.exceedance_sheet(ex);
        w.sources_sheet();
    } catch (const std::exception& e) {
        build_error = e.what();
    }
    const std::string built_in_part = report_unbuilt_part(book_name, build_error, gui);
    excel_detail::set_properties(wb, book_name, "Envelope of SES Outputs in Tarnwick Format", made_from);
    const std::string failure = excel_detail::finish_workbook(wb, *product);
    // A workbook that could not be finished fails with the unbuilt part's text when there is one,
    // else with write_failed.
    if (!failure.empty()) {
        log::error("Excel file " + path.string() + ": " + failure);
        run_failed(gui, write_failed);
        return ProductOutcome::failed(built_in_part.empty() ? write_failed : built_in_part, true);
    }
    if (left_off > 0)
        run_msg(gui, "Warning: " + std::to_string(ex.size()) + " exceedances are more than a worksheet holds; the " +
                         std::to_string(left_off) + " nearest the limits are left off the sheet Exceedances.");
    run_done(gui, "Created Excel file " + book_name);
    ProductOutcome made = ProductOutcome::made({path});
    // A workbook finished with a sheet missing counts as made and also carries that failure,
    // marked reported.
    if (!built_in_part.empty()) made.add_failure(built_in_part, true);
    return made;
}

// A warning line for each file that lacks tables another file holds.
void warn_of_missing_tables(const EnvelopeBuilder& env, StatusSink* gui) {
    // A run lacks a table when its count for that table is 0. This also covers a table the run
    // held that take left out, such as one with no time level.
    for (size_t f = 0; f < env.sources().size(); ++f) {
        std::string missing;
        size_t count = 0;
        for (const auto& t : env.tables())
            if (t.rows_per_file[f] == 0) {
                missing += (missing.empty() ? "" : ", ") + t.code;
                ++count;
            }
        if (count == 0) continue;
        run_msg(gui, "Warning: " + fs::path(env.sources()[f].path).filename().string() + " lacks the table" +
                         (count > 1 ? "s " : " ") + missing + " that other files hold; the envelope of " +
                         (count > 1 ? "those tables" : "that table") + " is of the other files.");
    }
}

// The count lines: one per file and criterion.
void report_counts(const EnvelopeBuilder& env, StatusSink* gui) {
    // The counts were gathered in add, so they include exceedances at every checked key, also
    // those left off the sheet.
    const auto& criteria = env.options().criteria;
    for (size_t f = 0; f < env.sources().size(); ++f)
        for (size_t k = 0; k < criteria.size(); ++k)
            run_msg(gui, env.sources()[f].stem + ": " + std::to_string(env.counts()[f][k]) + " exceedances of " +
                             criteria[k].column + " > " + shortest_real(criteria[k].limit));
}

// One run's results, held by `owner` (nothing when its caller holds them).
struct Reading {
    // owner keeps the results that data and meta point into alive; it is null when the caller
    // holds them.
    std::shared_ptr<const void> owner;
    const ResultSet* data = nullptr;
    const OutputMetaData* meta = nullptr;
};

// read(i) must give non-null data and meta for run i, and inputs must line up with paths. The runs
// are added in the order of the paths, which sets their numbers in every sheet.
ProductOutcome make_envelope(const std::vector<std::string>& paths, const EnvelopeOptions& options,
                             const std::function<Reading(size_t)>& read, const std::vector<fs::path>& inputs,
                             StatusSink* gui) {
    const size_t n = paths.size();
    if (n == 0) throw std::invalid_argument("there are no files for an envelope");
    run_msg(gui, "Finding the envelope of " + std::to_string(n) + " output file" + (n > 1 ? "s." : "."));
    EnvelopeBuilder env(options, gui);
    std::vector<std::string> made_from;
    // One run at a time: its tables are taken in and left before the next is
    // read. The reading stays on this thread: it reads first in a copy of the
    // process, and a copy made while another thread held a lock could wait
    // for it for ever.
    for (size_t i = 0; i < n; ++i) {
        // r is destroyed at the end of each pass, which frees the run's results unless the caller
        // holds them. The builder keeps only keys, extremes and exceedances.
        const Reading r = read(i);
        const std::string name = fs::path(paths[i]).filename().string();
        made_from.push_back(input_file_line(inputs[i], *r.meta));
        env.add(paths[i], *r.data, *r.meta);
        run_msg(gui, "Read " + name + ", " + std::to_string(i + 1) + " of " + std::to_string(n) + " output files");
    }
    warn_of_missing_tables(env, gui);
    ProductOutcome made = write_workbook(envelope_path(paths), inputs, env, made_from, gui);
    // Count lines are sent only when a workbook file was made.
    if (made.made_file()) report_counts(env, gui);
    return made;
}

// A ReportedFailure becomes a failure marked reported. Any other exception becomes an unreported
// failure carrying its message.
template <class F>
ProductOutcome guarded(F&& make) {
    try {
        return make();
    } catch (const ReportedFailure& e) {
        return ProductOutcome::failed(e.what(), true);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
}

}  // namespace

ProductOutcome envelope_outputs(const std::vector<std::string>& paths, const EnvelopeOptions& options,
                                StatusSink* gui) {
    return guarded([&] {
        std::vector<fs::path> inputs;
        // Each path is mapped to its .h5 file, which is both the file read and the input listed.
        // The paths as given still name the runs and the envelope.
        for (const auto& p : paths) inputs.push_back(get_file_path_with_suffix(p, ".h5"));
        auto read = [&inputs](size_t i) {
            // The pair is held by a shared_ptr to const, and Reading::owner shares its ownership
            // as a void pointer, so data and meta stay valid for as long as the Reading lives.
            auto held = std::make_shared<const std::pair<ResultSet, OutputMetaData>>(read_h5_file(inputs[i]));
            return Reading{held, &held->first, &held->second};
        };
        return make_envelope(paths, options, read, inputs, gui);
    });
}

// The envelope of one run already in memory. Its data and meta stay with the caller, and its path
// is both its name and its only input.
ProductOutcome envelope_of_result(const std::string& path, const ResultSet& data, const OutputMetaData& meta,
                                  const EnvelopeOptions& options, StatusSink* gui) {
    return guarded([&] {
        auto read = [&](size_t) { return Reading{nullptr, &data, &meta}; };
        return make_envelope({path}, options, read, {fs::path(path)}, gui);
    });
}

}  // namespace tw
