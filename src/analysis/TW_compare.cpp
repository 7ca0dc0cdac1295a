/*
 * Reads two stored H5 results, requires them to hold the same table codes and the same unit
 * system, and writes one workbook that compares them table by table. Text columns are dropped
 * first. For each code, compare_tables produces a difference and a percent error over both tables'
 * rows and columns. A ComparisonSheet lays each pair out as four blocks side by side (percent
 * error, difference, second run, base run) under a summary of statistics. The sheets are streamed
 * through xlsx::write_workbook into a temporary ProductFile, which finish_package puts in place
 * only when the whole workbook was written. compare_outputs turns every failure into a
 * ProductOutcome and marks it reported when a status line already named it.
 */
#include "analysis/TW_compare.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/TW_analysis_util.h"
#include "core/path_text.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"
#include "results/xlsx_stream.h"

namespace tw {

namespace fs = std::filesystem;

// Copies each table into the list, in the set's iteration order; the set itself is not changed.
std::vector<ResultTable> dictionary_to_list(const ResultSet& result_set) {
    std::vector<ResultTable> out;
    for (const auto& [code, table] : result_set) out.push_back(table);
    return out;
}

// The same vector is returned so the call can be chained; write_comparison calls it only for its
// effect.
std::vector<ResultTable>& remove_columns(std::vector<ResultTable>& tables) {
    for (auto& t : tables)
        t.columns.erase(std::remove_if(t.columns.begin(), t.columns.end(), [](const Column& c) { return c.is_text(); }),
                        t.columns.end());
    return tables;
}

// Rows are the union of both indexes: for each union row, outer_rows gives its position in each
// table, or npos. Columns are the base's numeric columns, then the second's numeric columns the
// base lacks. A row or column missing from either table reads as NaN, so its difference and
// percent error are NaN. Example: base 2 and second 3 give difference 1 and percent error 0.5;
// base -4 and second -2 give 2 and 0.5.
Comparison compare_tables(const ResultTable& base, const ResultTable& second) {
    ResultTable::OuterRows rows = base.outer_rows(second);
    std::vector<std::string> names;
    for (const auto& c : base.columns)
        if (!c.is_text()) names.push_back(c.name);
    for (const auto& c : second.columns)
        if (!c.is_text() && std::find(names.begin(), names.end(), c.name) == names.end()) names.push_back(c.name);
    Comparison out;
    out.difference.name = out.percent_error.name = base.name;
    // The index is copied into the difference before it is moved into the percent error; in the
    // other order the difference would get an empty index.
    out.difference.index = rows.index;
    out.percent_error.index = std::move(rows.index);
    // n is the number of union rows; left and right each hold one position per union row.
    const size_t n = rows.left.size();
    for (const auto& name : names) {
        const size_t kb = base.col_pos(name), ks = second.col_pos(name);
        const Column* b = kb == npos ? nullptr : &base.columns[kb];
        const Column* s = ks == npos ? nullptr : &second.columns[ks];
        std::vector<double> d(n), p(n);
        for (size_t r = 0; r < n; ++r) {
            const double x = b && rows.left[r] != npos ? b->as_double(rows.left[r]) : NaN;
            const double y = s && rows.right[r] != npos ? s->as_double(rows.right[r]) : NaN;
            d[r] = y - x;
            p[r] = std::fabs(d[r] / x);  // a zero base gives inf, and 0/0 an empty cell
        }
        out.difference.columns.push_back(Column::real(name, std::move(d)));
        out.percent_error.columns.push_back(Column::real(name, std::move(p)));
    }
    return out;
}

std::string comparison_name(const std::string& base_name, const std::string& second_name) {
    // Example: "runs/base.h5" and "runs/alt.h5" give "base_to_alt"; the folders and extensions are
    // dropped.
    const std::string whole = fs::path(base_name).stem().string() + "_to_" + fs::path(second_name).stem().string();
    // The first 250 characters (a UTF-8 sequence is one character).
    size_t chars = 0, k = 0;
    // Continuation bytes (10xxxxxx) are passed over without being counted, so a multibyte
    // character is never split. The loop stops at the lead byte of the 251st character, which
    // keeps every byte of the 250th. A 300-character ASCII name is cut to 250 bytes.
    for (; k < whole.size(); ++k) {
        if ((static_cast<unsigned char>(whole[k]) & 0xC0) == 0x80) continue;
        if (chars == 250) break;
        ++chars;
    }
    return whole.substr(0, k);
}

namespace {

using xlsx::RowCells;
using xlsx::Style;

// A cell: numbers as numbers, an empty cell left empty, infinities as text.
void put_cell(RowCells& row, uint32_t col, const Column& c, size_t r) {
    // A text cell marked in s_null is left empty.
    if (c.is_text()) {
        if (!c.s_null[r]) row.text(col, c.s[r]);
        return;
    }
    const double v = c.as_double(r);
    // The percent error of a zero base is infinite, and a number cell cannot hold it, so it is
    // written as the text "inf" or "-inf".
    if (std::isinf(v)) row.text(col, v > 0 ? "inf" : "-inf");
    else row.number(col, v);  // NaN: empty
}

// One table's header row: its level names, then its column names.
void put_header(RowCells& row, uint32_t first, const ResultTable& t) {
    // Levels and columns take consecutive columns from `first`, in the same order put_row writes
    // the cells beneath them.
    uint32_t c = first;
    for (const auto& lv : t.index) row.text(c++, lv.name);
    for (const auto& col : t.columns) row.text(c++, col.name);
}

// One data row of a table (levels repeated in every row).
void put_row(RowCells& row, uint32_t first, const ResultTable& t, size_t r) {
    uint32_t c = first;
    for (const auto& lv : t.index) put_cell(row, c++, lv, r);
    for (const auto& col : t.columns) put_cell(row, c++, col, r);
}

// The two run names, as they appear in each sheet's notes and block titles.
struct SheetTexts {
    std::string base_name, second_name;
};

// One sheet: the percent-error, difference, second-run and base-run blocks
// side by side. Its rows are made on demand, from several threads.
class ComparisonSheet {
public:
    // Columns are laid out from the tables' widths. Example: 2 levels and 3 compared columns give
    // L_ = 2 and W = 5. The percent-error block then takes columns 0 to 4 and the difference block
    // starts at A_ = 6. The second run starts at Bc_ = 12, and with 3 columns the base run starts
    // at E_ = 18. One blank column separates each pair of blocks.
    ComparisonSheet(const SheetTexts& names, const std::string& code, const Comparison& cmp, const ResultTable& second,
                    const ResultTable& base)
        : code_(code), P_(cmp.percent_error), D_(cmp.difference), second_(second), base_(base),
          p_stats_(P_.describe()), d_stats_(D_.describe()) {
        // Columns counted from 0 here (from 1 in the sheet).
        L_ = static_cast<uint32_t>(D_.index.size());
        // W is the width of the percent-error block and also of the difference block, which has
        // the same levels and columns.
        const uint32_t W = L_ + static_cast<uint32_t>(D_.columns.size());
        A_ = W + 1;                                                         // difference block
        Bc_ = A_ + W + 1;                                                   // second run
        // The second-run block is taken as L_ level columns plus the second table's own columns,
        // followed by one blank column.
        E_ = Bc_ + L_ + static_cast<uint32_t>(second.columns.size()) + 1;  // base run, after the second
        p_note_ = "Percent Error = Absolute value of [(Difference) / (" + names.base_name + ")]";
        d_note_ = "Difference = (" + names.second_name + ") - (" + names.base_name + ")";
        second_name_ = names.second_name;
        base_name_ = names.base_name;
        // Statistic labels go in the last level column, so each statistic's values, which start at
        // column L_, sit under the matching data columns. With no levels the label takes column 0.
        p_label_ = L_ > 0 ? L_ - 1 : 0;  // label column at sheet column L
        d_label_ = A_ + L_ - 1;          // at sheet column A + L - 1 (A 1-based)
        // The blocks can differ in length: the percent error spans the union of rows, and each run
        // has only its own rows. The sheet is as long as the longest block.
        data_rows_ = std::max({P_.rows(), second.rows(), base.rows()});
    }

    // The row callback captures `this`, so the ComparisonSheet must outlive the writing of the
    // workbook.
    xlsx::Sheet sheet() const {
        xlsx::Sheet s;
        s.name = code_;
        const size_t rows = HEAD_ROWS + data_rows_;
        // A count beyond the sheet's limit becomes MAX_ROWS + 1. This keeps the value within
        // uint32_t while it still exceeds the limit.
        s.rows = rows > xlsx::MAX_ROWS ? xlsx::MAX_ROWS + 1 : static_cast<uint32_t>(rows);
        s.row = [this](uint32_t r, RowCells& cells) { row(r, cells); };
        // The 15 heading rows stay frozen, and so do the first L_ + 1 columns.
        s.freeze_row = HEAD_ROWS;
        s.freeze_col = L_ + 1;
        return s;
    }

private:
    // Rows 0 to 14 hold the title, the summary and the data headings; data starts at row 15.
    static constexpr uint32_t HEAD_ROWS = 15;

    // Reads only members and writes only into `cells`, so calls for different rows from several
    // threads share no mutable state. Data row r shows row r - 15 of each block, and each block
    // stops where its own table ends.
    void row(uint32_t r, RowCells& cells) const {
        if (r >= HEAD_ROWS) {
            const size_t k = r - HEAD_ROWS;
            // The difference and percent error share one index, so one bound serves both.
            if (k < P_.rows()) {
                put_row(cells, 0, P_, k);
                put_row(cells, A_, D_, k);
            }
            if (k < second_.rows()) put_row(cells, Bc_, second_, k);
            if (k < base_.rows()) put_row(cells, E_, base_, k);
            return;
        }
        switch (r) {
        case 0: cells.text(0, "Tarnwick Sheet: " + code_, Style::bold); break;
        case 1: cells.text(0, "Summary", Style::underline); break;
        case 2:
            cells.text(p_label_, p_note_);
            cells.text(A_ + 1, d_note_);
            break;
        case 3:  // the statistics' headers (empty above the labels)
            for (size_t k = 0; k < p_stats_.columns.size(); ++k) cells.text(L_ + static_cast<uint32_t>(k), p_stats_.columns[k].name);
            for (size_t k = 0; k < d_stats_.columns.size(); ++k)
                cells.text(d_label_ + 1 + static_cast<uint32_t>(k), d_stats_.columns[k].name);
            break;
        case 12: cells.text(0, "Data", Style::underline); break;
        case 13:
            cells.text(0, p_note_);
            cells.text(A_ + 1, d_note_);
            cells.text(Bc_ + 1, second_name_);
            cells.text(E_ + 1, base_name_);
            break;
        case 14:
            put_header(cells, 0, P_);
            put_header(cells, A_, D_);
            put_header(cells, Bc_, second_);
            put_header(cells, E_, base_);
            break;
        default: {  // rows 5 to 12: the eight statistics
            // Rows 4 to 11 show statistics 0 to 7 of describe(). Each is labelled from the first
            // index level of the statistics table.
            const size_t s = r - 4;
            const std::string& label = p_stats_.index[0].s[s];
            cells.text(p_label_, label);
            for (size_t k = 0; k < p_stats_.columns.size(); ++k) put_cell(cells, L_ + static_cast<uint32_t>(k), p_stats_.columns[k], s);
            cells.text(d_label_, label);
            for (size_t k = 0; k < d_stats_.columns.size(); ++k)
                put_cell(cells, d_label_ + 1 + static_cast<uint32_t>(k), d_stats_.columns[k], s);
        }
        }
    }

    std::string code_;
    // These four refer to tables the caller keeps (pairs, seconds and bases in write_comparison),
    // and those tables must stay alive until the workbook is written.
    const ResultTable& P_;
    const ResultTable& D_;
    const ResultTable& second_;
    const ResultTable& base_;
    // The statistics are computed once, in the constructor, so the row callbacks only read them.
    ResultTable p_stats_, d_stats_;
    uint32_t L_ = 0, A_ = 0, Bc_ = 0, E_ = 0, p_label_ = 0, d_label_ = 0;
    std::string p_note_, d_note_, second_name_, base_name_;
    size_t data_rows_ = 0;
};

// Uses the printout's file name when the metadata records a path with a file name; otherwise uses
// the H5 path's file name.
std::string result_name(const OutputMetaData& meta, const std::string& path) {
    if (meta.has_file_path()) {
        const fs::path p = meta.file_path();
        if (!p.filename().empty()) return p.filename().string();
    }
    return fs::path(path).filename().string();
}

}  // namespace

namespace {

ProductOutcome write_comparison(const std::vector<std::string>& paths, StatusSink* gui) {
    if (paths.size() != 2) throw std::invalid_argument("a comparison needs exactly two files");
    // 1. Both runs.
    auto [base_set, base_meta] = read_h5_file(paths[0]);
    auto [second_set, second_meta] = read_h5_file(paths[1]);
    const std::string base_name = result_name(base_meta, paths[0]);
    const std::string second_name = result_name(second_meta, paths[1]);

    // 2. The same tables (by code) and the same unit system.
    std::vector<std::string> base_codes = base_set.codes(), second_codes = second_set.codes();
    // The codes are compared sorted, so the files may list their tables in different orders. The
    // sheets follow the base's order.
    std::vector<std::string> a = base_codes, b = second_codes;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // The status line names both files, while the thrown reason is shorter. ReportedFailure lets
    // compare_outputs mark the failure as already reported.
    if (a != b) {
        const std::string text = "Error in Comparing two output files! " + base_name + " and " + second_name +
                                 " have different structures.";
        run_failed(gui, text);
        throw ReportedFailure("the two results hold different tables");
    }
    const SesVersion base_units = base_meta.ses_version(), second_units = second_meta.ses_version();
    // Only the unit system is compared: two unit states with different texts but the same
    // holds_ip_units pass.
    if (base_units.holds_ip_units() != second_units.holds_ip_units()) {
        const std::string text = "Error in Comparing two output files! " + base_name + " is in " +
                                 unit_system_text(base_units) + " units and " + second_name + " in " +
                                 unit_system_text(second_units) + " units.";
        run_failed(gui, text);
        throw ReportedFailure("the two results are in different unit systems");
    }

    // 3-4.
    run_msg(gui, "Comparing " + base_name + " and " + second_name + ".");
    std::vector<ResultTable> bases, seconds;
    for (const auto& code : base_codes) {
        // Tables are moved out of both sets, in the base's code order, so bases[k] and seconds[k]
        // always share a code.
        bases.push_back(std::move(base_set.at(code)));
        seconds.push_back(std::move(second_set.at(code)));
    }
    // The text columns are gone before comparing, so compare_tables and the sheets see numeric
    // columns only.
    remove_columns(bases);
    remove_columns(seconds);
    std::vector<Comparison> pairs;
    for (size_t k = 0; k < bases.size(); ++k) pairs.push_back(compare_tables(bases[k], seconds[k]));

    // 5. The workbook's path.
    const std::string name = comparison_name(base_name, second_name);
    const fs::path folder = fs::path(paths[0]).parent_path();
    // The target names the workbook (the first path's folder and the comparison name) and its two
    // H5 inputs; can_write_product checks it together with the path.
    const ProductTarget target{folder, name,
                               {get_file_path_with_suffix(paths[0], ".h5"), get_file_path_with_suffix(paths[1], ".h5")}};
    const fs::path path = target.path(".xlsx");
    const std::string critical =
        "CRITICAL ERROR! Constructing (not saving) Excel File " + name + ".xlsx. Close the file if opened.";
    const std::string write_failed = "Error writing " + shown_path(path.native()) + ". Try closing file and trying again.";

    // 6-8. Built into a temporary file beside the workbook, put in place when complete.
    if (!can_write_product(path, target, gui)) {
        run_failed(gui, critical);
        throw ReportedFailure("the comparison workbook cannot be written");
    }
    std::optional<ProductFile> product;
    try {
        // The ProductFile supplies the temporary file the workbook is written into; finish_package
        // later puts that file in place.
        product.emplace(path);
    } catch (const std::exception& e) {
        run_failed(gui, critical);
        throw ReportedFailure(std::string("the comparison workbook cannot be written: ") + e.what());
    }
    std::string failure;
    try {
        const SheetTexts texts{base_name, second_name};
        // Each layout sits behind a unique_ptr so its address stays fixed while the vector grows,
        // because each Sheet's row callback points at it.
        std::vector<std::unique_ptr<ComparisonSheet>> layouts;
        std::vector<xlsx::Sheet> sheets;
        for (size_t k = 0; k < pairs.size(); ++k) {
            layouts.push_back(std::make_unique<ComparisonSheet>(texts, base_codes[k], pairs[k], seconds[k], bases[k]));
            sheets.push_back(layouts.back()->sheet());
        }
        const std::vector<std::string> made_from = {input_file_line(target.inputs[0], base_meta),
                                                    input_file_line(target.inputs[1], second_meta)};
        // An empty result means success. finish_package is tried only then, so a half-written
        // temporary file is never put in place.
        failure = xlsx::write_workbook(product->temp(), name, sheets, workbook_comments(made_from));
    } catch (const std::exception& e) {
        run_failed(gui, critical);
        throw ReportedFailure(std::string("the comparison workbook could not be built: ") + e.what());
    }
    if (failure.empty()) failure = excel_detail::finish_package(*product);
    if (!failure.empty()) {
        run_failed(gui, write_failed);
        throw ReportedFailure("the comparison workbook was not written: " + failure);
    }
    run_done(gui, "Created " + shown_path(path.native()));
    return ProductOutcome::made({path});
}

}  // namespace

// A ReportedFailure becomes a failure marked reported, since a status line already gave it. Any
// other exception becomes an unreported failure carrying its message.
ProductOutcome compare_outputs(const std::vector<std::string>& paths, StatusSink* gui) {
    try {
        return write_comparison(paths, gui);
    } catch (const ReportedFailure& e) {
        return ProductOutcome::failed(e.what(), true);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
}

}  // namespace tw
