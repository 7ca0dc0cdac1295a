#include "analysis/TW_compare.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/TW_analysis_util.h"
#include "core/path_text.h"
#include "platform/package_compression.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"

namespace tw {

namespace fs = std::filesystem;

std::vector<ResultTable> dictionary_to_list(const ResultSet& result_set) {
    std::vector<ResultTable> out;
    for (const auto& [code, table] : result_set) out.push_back(table);
    return out;
}

std::vector<ResultTable>& remove_columns(std::vector<ResultTable>& tables) {
    for (auto& t : tables)
        t.columns.erase(std::remove_if(t.columns.begin(), t.columns.end(), [](const Column& c) { return c.is_text(); }),
                        t.columns.end());
    return tables;
}

Comparison compare_tables(const ResultTable& base, const ResultTable& second) {
    ResultTable::OuterRows rows = base.outer_rows(second);
    std::vector<std::string> names;
    for (const auto& c : base.columns)
        if (!c.is_text()) names.push_back(c.name);
    for (const auto& c : second.columns)
        if (!c.is_text() && std::find(names.begin(), names.end(), c.name) == names.end()) names.push_back(c.name);
    Comparison out;
    out.difference.name = out.percent_error.name = base.name;
    out.difference.index = rows.index;
    out.percent_error.index = std::move(rows.index);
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
    const std::string whole = fs::path(base_name).stem().string() + "_to_" + fs::path(second_name).stem().string();
    // The first 250 characters (a UTF-8 sequence is one character).
    size_t chars = 0, k = 0;
    for (; k < whole.size(); ++k) {
        if ((static_cast<unsigned char>(whole[k]) & 0xC0) == 0x80) continue;
        if (chars == 250) break;
        ++chars;
    }
    return whole.substr(0, k);
}

namespace {

struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void check(lxw_error e) {
    if (e != LXW_NO_ERROR) throw BuildError(std::string("cannot write a cell: ") + lxw_strerror(e));
}

// A cell: numbers as numbers, an empty cell left empty, infinities as text.
void put_cell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const Column& c, size_t r) {
    if (c.is_text()) {
        if (!c.s_null[r]) check(worksheet_write_string(ws, row, col, c.s[r].c_str(), nullptr));
        return;
    }
    const double v = c.as_double(r);
    if (std::isnan(v)) return;
    if (std::isinf(v)) check(worksheet_write_string(ws, row, col, v > 0 ? "inf" : "-inf", nullptr));
    else check(worksheet_write_number(ws, row, col, v, nullptr));
}

void put_text(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const std::string& s, lxw_format* f = nullptr) {
    check(worksheet_write_string(ws, row, col, s.c_str(), f));
}

// One table's header row: its level names, then its column names.
void put_header(lxw_worksheet* ws, lxw_row_t row, lxw_col_t first, const ResultTable& t) {
    lxw_col_t c = first;
    for (const auto& lv : t.index) put_text(ws, row, c++, lv.name);
    for (const auto& col : t.columns) put_text(ws, row, c++, col.name);
}

// One data row of a table (levels repeated in every row).
void put_row(lxw_worksheet* ws, lxw_row_t row, lxw_col_t first, const ResultTable& t, size_t r) {
    lxw_col_t c = first;
    for (const auto& lv : t.index) put_cell(ws, row, c++, lv, r);
    for (const auto& col : t.columns) put_cell(ws, row, c++, col, r);
}

struct SheetTexts {
    std::string base_name, second_name;
};

// One sheet: the percent-error, difference, second-run and base-run blocks
// side by side, written row by row (the writer streams its rows).
void write_sheet(lxw_workbook* wb, lxw_format* bold, lxw_format* underline, const SheetTexts& names,
                 const std::string& code, const Comparison& cmp, const ResultTable& second, const ResultTable& base) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, code.c_str());
    if (!ws) throw BuildError("cannot add the worksheet " + code);
    const ResultTable& P = cmp.percent_error;
    const ResultTable& D = cmp.difference;
    const ResultTable p_stats = P.describe();
    const ResultTable d_stats = D.describe();
    // Columns counted from 0 here (from 1 in the sheet).
    const lxw_col_t L = static_cast<lxw_col_t>(D.index.size());
    const lxw_col_t W = L + static_cast<lxw_col_t>(D.columns.size());
    const lxw_col_t A = W + 1;                                        // difference block
    const lxw_col_t Bc = A + W + 1;                                   // second run
    const lxw_col_t E = Bc + L + static_cast<lxw_col_t>(second.columns.size()) + 1;  // base run, after the second
    const std::string p_note = "Percent Error = Absolute value of [(Difference) / (" + names.base_name + ")]";
    const std::string d_note = "Difference = (" + names.second_name + ") - (" + names.base_name + ")";
    const lxw_col_t p_label = L > 0 ? L - 1 : 0;  // label column at sheet column L
    const lxw_col_t d_label = A + L - 1;          // at sheet column A + L - 1 (A 1-based)

    put_text(ws, 0, 0, "Tarnwick Sheet: " + code, bold);
    put_text(ws, 1, 0, "Summary", underline);
    put_text(ws, 2, p_label, p_note);
    put_text(ws, 2, A + 1, d_note);
    // Row 4: the statistics' headers (empty above the labels).
    for (size_t k = 0; k < p_stats.columns.size(); ++k) put_text(ws, 3, L + static_cast<lxw_col_t>(k), p_stats.columns[k].name);
    for (size_t k = 0; k < d_stats.columns.size(); ++k)
        put_text(ws, 3, d_label + 1 + static_cast<lxw_col_t>(k), d_stats.columns[k].name);
    // Rows 5 to 12: the eight statistics.
    for (size_t s = 0; s < 8; ++s) {
        const lxw_row_t row = static_cast<lxw_row_t>(4 + s);
        const std::string& label = p_stats.index[0].s[s];
        put_text(ws, row, p_label, label);
        for (size_t k = 0; k < p_stats.columns.size(); ++k) put_cell(ws, row, L + static_cast<lxw_col_t>(k), p_stats.columns[k], s);
        put_text(ws, row, d_label, label);
        for (size_t k = 0; k < d_stats.columns.size(); ++k)
            put_cell(ws, row, d_label + 1 + static_cast<lxw_col_t>(k), d_stats.columns[k], s);
    }
    put_text(ws, 12, 0, "Data", underline);
    put_text(ws, 13, 0, p_note);
    put_text(ws, 13, A + 1, d_note);
    put_text(ws, 13, Bc + 1, names.second_name);
    put_text(ws, 13, E + 1, names.base_name);
    put_header(ws, 14, 0, P);
    put_header(ws, 14, A, D);
    put_header(ws, 14, Bc, second);
    put_header(ws, 14, E, base);
    const size_t rows = std::max({P.rows(), second.rows(), base.rows()});
    for (size_t r = 0; r < rows; ++r) {
        const lxw_row_t row = static_cast<lxw_row_t>(15 + r);
        if (r < P.rows()) {
            put_row(ws, row, 0, P, r);
            put_row(ws, row, A, D, r);
        }
        if (r < second.rows()) put_row(ws, row, Bc, second, r);
        if (r < base.rows()) put_row(ws, row, E, base, r);
    }
    worksheet_freeze_panes(ws, 15, L + 1);
}

std::string result_name(const OutputMetaData& meta, const std::string& path) {
    if (meta.has_file_path()) {
        const fs::path p = meta.file_path();
        if (!p.filename().empty()) return p.filename().string();
    }
    return fs::path(path).filename().string();
}

}  // namespace

void compare_outputs(const Settings& settings, StatusSink* gui) {
    const std::vector<std::string> paths = settings.paths();
    if (paths.size() != 2) throw std::invalid_argument("a comparison needs exactly two files");
    // 1. Both runs.
    auto [base_set, base_meta] = read_h5_file(paths[0]);
    auto [second_set, second_meta] = read_h5_file(paths[1]);
    const std::string base_name = result_name(base_meta, paths[0]);
    const std::string second_name = result_name(second_meta, paths[1]);

    // 2. The same tables (by code) and the same unit system.
    std::vector<std::string> base_codes = base_set.codes(), second_codes = second_set.codes();
    std::vector<std::string> a = base_codes, b = second_codes;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a != b) {
        const std::string text = "Error in Comparing two output files! " + base_name + " and " + second_name +
                                 " have different structures.";
        run_failed(gui, text);
        throw std::runtime_error("the two results hold different tables");
    }
    const SesVersion base_units = base_meta.ses_version(), second_units = second_meta.ses_version();
    if (base_units.holds_ip_units() != second_units.holds_ip_units()) {
        const std::string text = "Error in Comparing two output files! " + base_name + " is in " +
                                 unit_system_text(base_units) + " units and " + second_name + " in " +
                                 unit_system_text(second_units) + " units.";
        run_failed(gui, text);
        throw std::runtime_error("the two results are in different unit systems");
    }

    // 3-4.
    run_msg(gui, "Comparing " + base_name + " and " + second_name + ".");
    std::vector<ResultTable> bases, seconds;
    for (const auto& code : base_codes) {
        bases.push_back(std::move(base_set.at(code)));
        seconds.push_back(std::move(second_set.at(code)));
    }
    remove_columns(bases);
    remove_columns(seconds);
    std::vector<Comparison> pairs;
    for (size_t k = 0; k < bases.size(); ++k) pairs.push_back(compare_tables(bases[k], seconds[k]));

    // 5. The workbook's path.
    const std::string name = comparison_name(base_name, second_name);
    const fs::path folder = fs::path(paths[0]).parent_path();
    const ProductTarget target{folder, name,
                               {get_file_path_with_suffix(paths[0], ".h5"), get_file_path_with_suffix(paths[1], ".h5")}};
    const fs::path path = target.path(".xlsx");
    const std::string critical =
        "CRITICAL ERROR! Constructing (not saving) Excel File " + name + ".xlsx. Close the file if opened.";
    const std::string write_failed = "Error writing " + shown_path(path.native()) + ". Try closing file and trying again.";

    // 6-8. Built into a temporary file beside the workbook, put in place when complete.
    if (!can_write_product(path, target, gui)) {
        run_failed(gui, critical);
        throw std::runtime_error("the comparison workbook cannot be written");
    }
    std::optional<ProductFile> product;
    try {
        product.emplace(path);
    } catch (const std::exception& e) {
        run_failed(gui, critical);
        throw std::runtime_error(std::string("the comparison workbook cannot be written: ") + e.what());
    }
    lxw_workbook_options opts{};
    opts.constant_memory = LXW_TRUE;
    std::string scratch = product->temp().parent_path().string();
    if (scratch.empty()) scratch = ".";
    opts.tmpdir = scratch.data();
    platform::use_fast_package_compression();
    lxw_workbook* wb = workbook_new_opt(product->temp().string().c_str(), &opts);
    if (!wb) {
        run_failed(gui, critical);
        throw std::runtime_error("the workbook writer could not start");
    }
    try {
        lxw_format* bold = workbook_add_format(wb);
        lxw_format* underline = workbook_add_format(wb);
        if (!bold || !underline) throw BuildError("cannot define the cell formats");
        format_set_bold(bold);
        format_set_underline(underline, LXW_UNDERLINE_SINGLE);
        const SheetTexts texts{base_name, second_name};
        for (size_t k = 0; k < pairs.size(); ++k)
            write_sheet(wb, bold, underline, texts, base_codes[k], pairs[k], seconds[k], bases[k]);
        lxw_doc_properties props{};
        props.title = const_cast<char*>(name.c_str());
        workbook_set_properties(wb, &props);
    } catch (const std::exception& e) {
        workbook_close(wb);
        run_failed(gui, critical);
        throw std::runtime_error(std::string("the comparison workbook could not be built: ") + e.what());
    }
    const std::string failure = excel_detail::finish_workbook(wb, *product);
    if (!failure.empty()) {
        run_failed(gui, write_failed);
        throw std::runtime_error("the comparison workbook was not written: " + failure);
    }
    run_done(gui, "Created " + shown_path(path.native()));
}

}  // namespace tw
