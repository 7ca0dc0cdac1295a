/*
 * Gathers chosen rows of several stored results into one Summary.xlsx workbook, written beside the
 * first file. Each file is read and each of its tables is cut at the requested simulation time.
 * SSA and SA rows of the requested segments are joined side by side for the Segments sheet, SST,
 * ST and HSA rows for Sub_Segments, TRA for Train, and SSA's row at form 4's segment for Fire.
 * Every piece gets a leading File_Name level, is concatenated across files, and is flattened to
 * columns before libxlsxwriter writes it. A Files_info sheet describes the inputs.
 */
#include "analysis/TW_summary.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/numtext.h"
#include "core/path_text.h"
#include "core/utf8.h"
#include "table/TW_constants.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"
#include "results/valid_simtime.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// Without segments given, the list is empty, so the segment sheets match no rows. Only the Fire
// row can still appear.
std::vector<int64_t> requested_segments(const SummaryOptions& o) {
    return o.segments_given ? o.segments.get() : std::vector<int64_t>{};
}

// The rows of `t` whose Segment level is one of `segments`, in t's order.
std::vector<size_t> rows_of_segments(const ResultTable& t, const std::vector<int64_t>& segments) {
    const Column& seg = t.level("Segment");
    std::vector<size_t> rows;
    for (size_t r = 0; r < t.rows(); ++r) {
        const double v = seg.as_double(r);
        if (std::find_if(segments.begin(), segments.end(), [&](int64_t s) { return static_cast<double>(s) == v; }) !=
            segments.end())
            rows.push_back(r);
    }
    return rows;
}

// Pieces of one group placed side by side, matched on the index.
ResultTable side_by_side(std::vector<ResultTable>& pieces) {
    ResultTable out = std::move(pieces.front());
    for (size_t k = 1; k < pieces.size(); ++k) out = out.outer_join(pieces[k]);
    return out;
}

// Puts the file stem in front as the outer row level File_Name.
void with_file_level(ResultTable& t, const std::string& stem) {
    Column c = Column::text("File_Name", std::vector<std::string>(t.rows(), stem));
    t.index.insert(t.index.begin(), std::move(c));
}

// The plain text of a cell as the widths measure it; "" for an empty cell.
std::string cell_text(const Column& c, size_t r) {
    if (c.is_empty(r)) return "";
    if (c.is_real()) return shortest_real(c.f[r]);
    return c.as_text(r);
}

// The sheet as written: the row levels as leading columns, then the key
// column joining their texts with "_", then the table's columns.
ResultTable flatten(const ResultTable& t, const std::string& key_name) {
    ResultTable out;
    out.name = t.name;
    std::vector<std::string> key(t.rows());
    for (size_t k = 0; k < t.index.size(); ++k) {
        out.columns.push_back(t.index[k]);
        for (size_t r = 0; r < t.rows(); ++r) key[r] += (k ? "_" : "") + t.index[k].as_text(r);
    }
    out.columns.push_back(Column::text(key_name, std::move(key)));
    for (const auto& c : t.columns) out.columns.push_back(c);
    return out;
}

// Raised by the writer's calls and caught, like any other exception, where the workbook is built.
struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns a libxlsxwriter error code into a thrown WriteError that carries the library's own text.
void check(lxw_error e, const char* what) {
    if (e != LXW_NO_ERROR) throw WriteError(std::string(what) + ": " + lxw_strerror(e));
}

// Widths are set before any cell is written. Row 1 holds the column names in the header format,
// and the data starts on row 2 without a cell format.
void write_sheet(lxw_workbook* wb, lxw_format* header, const std::string& name, const ResultTable& t) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (!ws) throw WriteError("cannot add the worksheet " + name);
    auto_adjust_column_widths(ws, t);
    const lxw_col_t m = static_cast<lxw_col_t>(t.columns.size());
    // Before the rows: the writer streams them and cannot go back to row 1.
    if (m > 0) check(worksheet_autofilter(ws, 0, 0, 0, m - 1), "cannot set the filter");
    for (lxw_col_t c = 0; c < m; ++c)
        check(worksheet_write_string(ws, 0, c, t.columns[c].name.c_str(), header), "cannot write the header row");
    for (size_t r = 0; r < t.rows(); ++r) {
        const lxw_row_t row = static_cast<lxw_row_t>(r + 1);
        for (lxw_col_t c = 0; c < m; ++c) excel_detail::write_cell(ws, row, c, t.columns[c], r, nullptr);
    }
}

}  // namespace

// Without segments or fire requested, write_summary reports this and makes nothing.
bool valid_summary_option(const SummaryOptions& options) { return options.segments_given || options.fire.get(); }

// Each width is the longest text in characters, across the column name and its cells, plus 2.
// Example: name "Time" (4) with widest cell "1234.5" (6) gives 8.
std::vector<double> column_widths(const ResultTable& t) {
    std::vector<double> out;
    for (const auto& c : t.columns) {
        size_t w = utf8_length(c.name);
        for (size_t r = 0; r < c.size(); ++r) w = std::max(w, utf8_length(cell_text(c, r)));
        out.push_back(static_cast<double>(w + 2));
    }
    return out;
}

void auto_adjust_column_widths(lxw_worksheet* worksheet, const ResultTable& table) {
    const std::vector<double> widths = column_widths(table);
    for (size_t c = 0; c < widths.size(); ++c)
        check(worksheet_set_column(worksheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr),
              "cannot set a column width");
}

// Errors in one table are reported and only that table is skipped. An error outside those
// per-table blocks, such as failing to read the file, records the path and reason in left_out. A
// file whose read fails adds no Files_info row.
SummaryData summarize_segment_data(const std::vector<std::string>& paths, const SummaryOptions& options,
                                   StatusSink* gui) {
    run_msg(gui, "Creating Summary file");
    const std::vector<int64_t> segments = requested_segments(options);
    const bool fire = options.fire.get();
    const double time = options.sim_time.get();
    std::vector<ResultTable> seg_parts, fire_parts, sub_parts, train_parts;
    SummaryData out;
    out.files_info.name = "Files_info";
    Column names = Column::text("File_Name"), file_times = Column::text("File_Time"),
           file_paths = Column::text("File_Path"), conversions = Column::text("Conversion");

    for (const std::string& path : paths) {
        try {
            auto [data, meta] = read_h5_file(path);
            const std::string stem = fs::path(path).stem().string();
            names.push_text(stem);
            if (meta.contains("file_time")) file_times.push_text(meta.file_time());
            else file_times.push_empty();
            file_paths.push_text(meta.has_file_path() ? meta.file_path().string() : path);
            if (auto v = meta.find_ses_version()) conversions.push_text(v->text());
            else conversions.push_empty();

            std::vector<ResultTable> seg_group;
            std::optional<ResultTable> train, fire_row;
            for (const char* code : {"SSA", "SA", "TRA"}) {
                const ResultTable* t = data.find(code);
                if (!t) continue;
                try {
                    // valid_simtime chooses the time used for the cut. It is passed `gui` and may
                    // report through it.
                    const ResultTable at = t->xs(valid_simtime(time, *t, gui));
                    const std::string c = code;
                    if (c == "TRA") {
                        if (at.rows() > 0) train = at;
                        else run_msg(gui, "  No requested segments found in TRA");
                    } else {
                        const std::vector<size_t> rows = rows_of_segments(at, segments);
                        if (!rows.empty()) seg_group.push_back(at.take(rows));
                        else run_msg(gui, "  No requested segments found in " + c);
                    }
                    // Only while handling SSA: the fire segment is form 4's Segment on its first
                    // row. Only the first SSA row of that segment is kept.
                    const ResultTable* form4 = meta.table("form4_df");
                    if (c == "SSA" && fire && form4 && form4->rows() > 0) {
                        const int64_t fire_segment = static_cast<int64_t>(form4->level("Segment").as_double(0));
                        const std::vector<size_t> rows = rows_of_segments(at, {fire_segment});
                        if (!rows.empty()) fire_row = at.take({rows.front()});
                    }
                } catch (const std::exception& e) {
                    run_msg(gui, "  Error processing data from " + std::string(code) + ": " + e.what());
                }
            }
            if (!seg_group.empty()) {
                ResultTable t = side_by_side(seg_group);
                with_file_level(t, stem);
                seg_parts.push_back(std::move(t));
            }
            if (train) {
                with_file_level(*train, stem);
                train_parts.push_back(std::move(*train));
            }
            if (fire_row) {
                with_file_level(*fire_row, stem);
                fire_parts.push_back(std::move(*fire_row));
            }

            std::vector<ResultTable> sub_group;
            for (const char* code : {"SST", "ST", "HSA"}) {
                const ResultTable* t = data.find(code);
                if (!t) continue;
                try {
                    ResultTable at = t->xs(valid_simtime(time, *t, gui));
                    // The ZN level is dropped when present; tables without one pass through
                    // unchanged.
                    if (at.level_pos("ZN") != npos) at.drop_level("ZN");
                    const std::vector<size_t> rows = rows_of_segments(at, segments);
                    if (!rows.empty()) sub_group.push_back(at.take(rows));
                    else run_msg(gui, "No requested segments found in " + std::string(code));
                } catch (const std::exception& e) {
                    run_msg(gui, "  Error processing data from " + std::string(code) + ": " + e.what());
                }
            }
            if (!sub_group.empty()) {
                ResultTable t = side_by_side(sub_group);
                with_file_level(t, stem);
                sub_parts.push_back(std::move(t));
            }
        } catch (const std::exception& e) {
            run_msg(gui, "Error processing file " + path + ": " + e.what());
            out.left_out.emplace_back(path, e.what());
        }
    }

    // Sheets come in this order. A sheet with no pieces from any file is left out of the workbook.
    const std::pair<const char*, std::vector<ResultTable>*> sheets[] = {
        {"Segments", &seg_parts}, {"Fire", &fire_parts}, {"Sub_Segments", &sub_parts}, {"Train", &train_parts}};
    for (const auto& [name, parts] : sheets) {
        if (parts->empty()) continue;
        std::vector<const ResultTable*> ptrs;
        for (const auto& p : *parts) ptrs.push_back(&p);
        ResultTable t = ResultTable::concat(ptrs);
        t.name = name;
        out.sheets.push_back(std::move(t));
    }
    out.files_info.columns = {std::move(names), std::move(file_times), std::move(file_paths), std::move(conversions)};
    return out;
}

namespace {

// The destination is refused as unwritable before the options are checked. Without options, the
// result is made with nothing written. An empty path list throws, which create_excel_summary turns
// into a failure.
ProductOutcome write_summary(const std::vector<std::string>& paths, const SummaryOptions& options, StatusSink* gui) {
    if (paths.empty()) throw std::invalid_argument("there are no files to summarise");
    // 1-2.
    const fs::path path = fs::path(paths.front()).parent_path() / "Summary.xlsx";
    if (!can_write_file(path, gui)) return refuse_unwritable(path, gui);
    if (!valid_summary_option(options)) {
        run_msg(gui, "No summary options provided.");
        return ProductOutcome::made();
    }
    // 3. A file left out fails the summary, which is still made from the others.
    SummaryData data = summarize_segment_data(paths, options, gui);
    std::optional<std::string> left_out;
    for (const auto& [file, why] : data.left_out)
        left_out = (left_out ? *left_out + "; " : "the summary leaves out ") + file + " (" + why + ")";
    auto with_left_out = [&](ProductOutcome made) {
        if (left_out) made.add_failure(*left_out, false);
        return made;
    };
    // With no sheets at all, nothing is written, not even Files_info, but the left-out failure is
    // still attached.
    if (data.sheets.empty()) return with_left_out(ProductOutcome::made());

    // 4-6. Built in a temporary file beside the workbook, put in place when complete.
    ProductFile product(path);
    lxw_workbook* wb = excel_detail::open_workbook(product);
    if (!wb) throw std::runtime_error("the workbook writer could not start");
    try {
        lxw_format* header = workbook_add_format(wb);
        if (!header) throw WriteError("cannot define the header format");
        format_set_bold(header);
        format_set_pattern(header, LXW_PATTERN_SOLID);
        format_set_bg_color(header, 0xF07F09);
        excel_detail::set_properties(wb, "Summary", "Summary of SES Outputs");
        for (const ResultTable& t : data.sheets) {
            // The key column is named after every index level, starting with File_Name, e.g.
            // File_Name_Segment_Sub.
            std::string key = "File_Name";
            for (size_t k = 1; k < t.index.size(); ++k) key += "_" + t.index[k].name;
            write_sheet(wb, header, t.name, flatten(t, key));
        }
        // Files_info has no index levels, so it is written as it is, without flattening.
        write_sheet(wb, header, "Files_info", data.files_info);
    } catch (const std::exception& e) {
        // The workbook handle is closed here. finish_workbook is never reached, so the unfinished
        // file is not put in place.
        workbook_close(wb);
        throw std::runtime_error(std::string("the summary workbook could not be built: ") + e.what());
    }
    // finish_workbook returns an empty string on success and the reason otherwise.
    const std::string failure = excel_detail::finish_workbook(wb, product);
    if (!failure.empty()) throw std::runtime_error("the summary workbook was not written: " + failure);
    run_done(gui, "Summary saved to " + shown_path(path.native()));
    return with_left_out(ProductOutcome::made({path}));
}

}  // namespace

// Every exception from building or writing the summary, including an empty path list, becomes a
// failed outcome carrying its message.
ProductOutcome create_excel_summary(const std::vector<std::string>& paths, const SummaryOptions& options,
                                    StatusSink* gui) {
    try {
        return write_summary(paths, options, gui);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
}

}  // namespace tw
