/*
 * Writes a PlotBook to an .xlsx workbook with libxlsxwriter and, when asked, exports its charts to
 * a PDF and PNG pages. write_plots_workbook lays out an optional About sheet, then one scatter
 * chart sheet per chart, then one data sheet per chart; each chart's lines refer to that data
 * sheet's columns by cell range. create_plots builds one run's book and writes it, then runs the
 * exports, which render a second, charts-only copy of the workbook in a scratch folder.
 * plots_of_outputs reads several HDF5 outputs, checks that they share a unit system and writes one
 * combined book. Failures are reported through ProductOutcome values and status lines.
 */
#include "analysis/TW_plots.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

#include <xlsxwriter.h>

#include "core/path_text.h"
#include "platform/diagram_export.h"
#include "platform/log.h"
#include "platform/process_id.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_h5.h"
#include "table/TW_constants.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// The most series a chart takes.
constexpr size_t MAX_SERIES = 255;

// The sheet writers throw this on a libxlsxwriter failure; write_plots_workbook catches it and
// returns its text.
struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns a libxlsxwriter error code into a WriteError and appends the library's own text for that
// code.
void check(lxw_error e, const std::string& what) {
    if (e != LXW_NO_ERROR) throw WriteError(what + ": " + lxw_strerror(e));
}

// The columns of a chart's data sheet and where each line's points stand.
struct DataColumns {
    // Holds a column's heading and the values under it. The values point into the chart's series,
    // so a DataColumns must not outlive the PlotChart it came from.
    struct Col {
        std::string head;
        const std::vector<double>* values;
    };
    std::vector<Col> cols;
    // Records where a line stands: its x and y column numbers and its last data row.
    struct Ref {
        lxw_col_t x, y;
        lxw_row_t last;  // the last row of the points (1-based rows below the heading)
    };
    std::vector<Ref> refs;
};

// Series beyond MAX_SERIES get no columns and no line on the chart.
DataColumns data_columns(const PlotChart& chart) {
    DataColumns d;
    const size_t n = std::min(chart.series.size(), MAX_SERIES);
    for (size_t k = 0; k < n; ++k) {
        const PlotSeries& s = chart.series[k];
        // Lines with the same x values share the x column of the first.
        std::optional<lxw_col_t> x;
        // Example of sharing: series A and B that both have x {0, 10, 20} give columns x, A, B
        // with refs (0, 1, 3) and (0, 2, 3). A third series with x {0, 5} adds its own x column 3
        // and then its y column 4.
        for (size_t c = 0; c < d.cols.size() && !x; ++c)
            if (d.cols[c].head == chart.x_title && *d.cols[c].values == s.x) x = static_cast<lxw_col_t>(c);
        if (!x) {
            x = static_cast<lxw_col_t>(d.cols.size());
            d.cols.push_back({chart.x_title, &s.x});
        }
        const lxw_col_t y = static_cast<lxw_col_t>(d.cols.size());
        d.cols.push_back({s.name, &s.y});
        // `last` is the point count. Because the headings sit in row 0, it is also the zero-based
        // row of the last point.
        d.refs.push_back({*x, y, static_cast<lxw_row_t>(s.y.size())});
    }
    return d;
}

void write_data_sheet(lxw_workbook* wb, const std::string& name, const DataColumns& d, bool hidden) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (!ws) throw WriteError("cannot add the worksheet " + name);
    if (hidden) worksheet_hide(ws);
    size_t rows = 0;
    // Rows run to the length of the longest column; shorter columns leave blank cells below their
    // last value.
    for (const auto& c : d.cols) rows = std::max(rows, c.values->size());
    for (lxw_col_t c = 0; c < d.cols.size(); ++c)
        check(worksheet_write_string(ws, 0, c, d.cols[c].head.c_str(), nullptr), "cannot write a heading");
    for (size_t r = 0; r < rows; ++r)
        for (lxw_col_t c = 0; c < d.cols.size(); ++c) {
            const std::vector<double>& v = *d.cols[c].values;
            if (r < v.size())
                check(worksheet_write_number(ws, static_cast<lxw_row_t>(r + 1), c, v[r], nullptr),
                      "cannot write a point");
        }
    if (!d.cols.empty()) check(worksheet_set_column(ws, 0, static_cast<lxw_col_t>(d.cols.size() - 1), 16, nullptr),
                               "cannot size the columns");
}

void add_chart_sheet(lxw_workbook* wb, const PlotChart& chart, const DataColumns& d, bool active) {
    lxw_chartsheet* cs = workbook_add_chartsheet(wb, chart.sheet.c_str());
    if (!cs) throw WriteError("cannot add the chart sheet " + chart.sheet);
    lxw_chart* ch = workbook_add_chart(wb, LXW_CHART_SCATTER_STRAIGHT);
    if (!ch) throw WriteError("cannot add the chart " + chart.sheet);
    // The data sheet's name is built from the chart sheet's name. The ranges below therefore refer
    // to the sheet that write_plots_workbook adds later under the same name.
    const std::string data = plot_data_sheet(chart.sheet);
    for (const auto& ref : d.refs) {
        lxw_chart_series* s = chart_add_series(ch, nullptr, nullptr);
        if (!s) throw WriteError("cannot add a line to the chart " + chart.sheet);
        // Rows 1 to `last` of the x column are the categories, and the same rows of the y column
        // are the values. The line's name is the heading cell in row 0 of its y column.
        chart_series_set_categories(s, data.c_str(), 1, ref.x, ref.last, ref.x);
        chart_series_set_values(s, data.c_str(), 1, ref.y, ref.last, ref.y);
        chart_series_set_name_range(s, data.c_str(), 0, ref.y);
    }
    chart_title_set_name(ch, chart.title.c_str());
    chart_axis_set_name(ch->x_axis, chart.x_title.c_str());
    chart_axis_set_name(ch->y_axis, chart.y_title.c_str());
    // The numbers of each axis stay at the plot's edge where the other axis
    // takes negative values.
    chart_axis_set_label_position(ch->x_axis, LXW_CHART_AXIS_LABEL_POSITION_LOW);
    chart_axis_set_label_position(ch->y_axis, LXW_CHART_AXIS_LABEL_POSITION_LOW);
    chart_legend_set_position(ch, LXW_CHART_LEGEND_BOTTOM);
    check(chartsheet_set_chart(cs, ch), "cannot place the chart " + chart.sheet);
    chartsheet_set_landscape(cs);
    // Only the sheet flagged active opens first.
    if (active) chartsheet_activate(cs);
}

// Writes the label rows first, then a blank row, then a heading and one row per chart giving its
// sheet, title and data sheet.
void write_about(lxw_workbook* wb, const PlotBook& book) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, "About");
    if (!ws) throw WriteError("cannot add the worksheet About");
    lxw_format* bold = workbook_add_format(wb);
    if (!bold) throw WriteError("cannot define the cell formats");
    format_set_bold(bold);
    lxw_row_t row = 0;
    for (const auto& [label, text] : book.about) {
        check(worksheet_write_string(ws, row, 0, label.c_str(), bold), "cannot write About");
        check(worksheet_write_string(ws, row, 1, text.c_str(), nullptr), "cannot write About");
        ++row;
    }
    ++row;
    check(worksheet_write_string(ws, row, 0, "Chart sheet", bold), "cannot write About");
    check(worksheet_write_string(ws, row, 1, "Chart", bold), "cannot write About");
    check(worksheet_write_string(ws, row, 2, "Data sheet", bold), "cannot write About");
    ++row;
    for (const PlotChart& c : book.charts) {
        check(worksheet_write_string(ws, row, 0, c.sheet.c_str(), nullptr), "cannot write About");
        check(worksheet_write_string(ws, row, 1, c.title.c_str(), nullptr), "cannot write About");
        check(worksheet_write_string(ws, row, 2, plot_data_sheet(c.sheet).c_str(), nullptr), "cannot write About");
        ++row;
    }
    check(worksheet_set_column(ws, 0, 0, 18, nullptr), "cannot size the columns");
    check(worksheet_set_column(ws, 1, 1, 90, nullptr), "cannot size the columns");
    check(worksheet_set_column(ws, 2, 2, 24, nullptr), "cannot size the columns");
}

// A folder of this process in the system's temporary folder, removed with
// the object.
struct ScratchFolder {
    fs::path path;
    // Up to 100 folder names built from the process id and a random number are tried.
    // create_directory returns false for a folder that already exists, so a clash just moves on to
    // the next try.
    ScratchFolder() {
        std::random_device rd;
        const fs::path base = fs::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path p = base / ("tw-plots-" + std::to_string(platform::current_process_id()) + "-" +
                                       std::to_string(rd()));
            std::error_code ec;
            if (fs::create_directory(p, ec)) {
                path = p;
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary folder in " + base.string());
    }
    // Removal errors are caught in the error code, so the destructor does not throw.
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Pads the number with zeros to two digits; for example, page 3 gives "03", and numbers from 100
// on are written in full.
std::string two_digits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// The exports of a written plots book: the charts alone rendered to a PDF,
// then its pages as PNG images. Reports through run_msg.
void export_plots(const ProductTarget& target, const PlotBook& book, const PlotExports& exports,
                  const std::string& name, ProductOutcome& outcome, StatusSink* gui) {
    // Nothing is done when no export is asked for; a book with no charts is reported and skipped.
    if (!exports.any()) return;
    if (book.charts.empty()) {
        run_msg(gui, "INFO: Plots of " + name + " have no chart to export.");
        return;
    }
    const fs::path pdf = target.path("-Plots.pdf");
    try {
        ScratchFolder scratch;
        const fs::path pages = scratch.path / "plots.xlsx";
        // A charts-only copy is written to the scratch folder, with its data sheets hidden and its
        // first chart active, so that the rendered pages come from the chart sheets.
        const std::string written = write_plots_workbook(pages, book, name, true);
        if (!written.empty()) throw std::runtime_error(written);
        // The PDF goes to the target when a PDF is asked for. Otherwise it goes into the scratch
        // folder only to feed the PNG pages and is removed with the folder.
        const fs::path rendered = exports.pdf ? pdf : scratch.path / "plots.pdf";
        if (exports.pdf) run_msg(gui, "Creating PDF of the plots of " + name);
        platform::document_to_pdf(pages, rendered);
        if (exports.pdf) {
            outcome.add_file(pdf);
            run_done(gui, "Created PDF of the plots of " + name);
        }
        if (exports.png) {
            const int n = platform::pdf_page_count(rendered);
            // Pages are numbered from 1, and each page becomes a "-Plots-NN.png" file that is
            // added to the outcome.
            for (int page = 1; page <= n; ++page) {
                const fs::path png = target.path("-Plots-" + two_digits(page) + ".png");
                platform::pdf_page_to_image(rendered, page, platform::ImageKind::Png, png);
                outcome.add_file(png);
            }
            run_done(gui, "Created " + std::to_string(n) + " PNG page(s) of the plots of " + name);
        }
    } catch (const std::exception& e) {
        const std::string failed = "ERROR exporting the plots of " + name + ": " + e.what();
        log::error(failed);
        run_failed(gui, failed);
        outcome.add_failure(failed, true);
    }
}

bool holds_ip(const OutputMetaData& meta) {
    const auto v = meta.find_ses_version();
    return v && v->holds_ip_units();
}

}  // namespace

// Names a chart's data sheet; for example, "RT2 Air_Temp" gives "RT2 Air_Temp data".
std::string plot_data_sheet(const std::string& chart_sheet) { return chart_sheet + " data"; }

std::string write_plots_workbook(const fs::path& path, const PlotBook& book, const std::string& title,
                                 bool charts_only) {
    std::optional<ProductFile> product;
    try {
        // Failures come back as a non-empty string, so an exception from ProductFile becomes the
        // returned text.
        product.emplace(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    lxw_workbook* wb = excel_detail::open_workbook(*product);
    if (!wb) return "the workbook writer could not start";
    std::string failure;
    try {
        std::vector<DataColumns> data;
        data.reserve(book.charts.size());
        // All column layouts are built first. add_chart_sheet and write_data_sheet read the same
        // layout for each chart, so the chart ranges match the written cells.
        for (const PlotChart& c : book.charts) data.push_back(data_columns(c));
        if (!charts_only) write_about(wb, book);
        // Chart sheets are added before the data sheets. With charts_only, the first chart is
        // active and the data sheets are hidden.
        for (size_t k = 0; k < book.charts.size(); ++k) add_chart_sheet(wb, book.charts[k], data[k], charts_only && k == 0);
        for (size_t k = 0; k < book.charts.size(); ++k)
            write_data_sheet(wb, plot_data_sheet(book.charts[k].sheet), data[k], charts_only);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Properties are set on both the failure path and the success path, before the workbook is
    // closed.
    excel_detail::set_properties(wb, title, "Plots of SES Output");
    if (!failure.empty()) {
        workbook_close(wb);  // the temporary file goes with `product`
        return failure;
    }
    // On success the result is the text from finish_workbook; callers treat an empty string as
    // success.
    return excel_detail::finish_workbook(wb, *product);
}

namespace {

// Sends the book's notes, writes it at `path` and sends its status line.
ProductOutcome write_and_report(const fs::path& path, const PlotBook& book, const std::string& title,
                                StatusSink* gui) {
    const std::string name = path.filename().string();
    // Notes are sent before the workbook is written, so they appear even when the write fails.
    for (const std::string& note : book.notes) run_msg(gui, note);
    const std::string written = write_plots_workbook(path, book, title);
    // The detailed reason goes to the log, while the user sees a short line suggesting the file
    // may be open.
    if (!written.empty()) {
        log::error("Plots workbook " + path.string() + ": " + written);
        const std::string failed = "ERROR writing Plots workbook " + name + ". Try closing file and process again.";
        run_failed(gui, failed);
        return ProductOutcome::failed(failed, true);
    }
    run_done(gui, "Created Plots workbook " + name + " with " + std::to_string(book.charts.size()) + " chart(s)");
    return ProductOutcome::made({path});
}

}  // namespace

ProductOutcome create_plots(const ProductTarget& target, const ResultSet& data, const OutputMetaData& meta,
                            const PlotRequest& request, const PlotExports& exports, StatusSink* gui) {
    const fs::path path = target.path("-Plots.xlsx");
    const std::string name = path.filename().string();
    if (!can_write_product(path, target, gui)) return refuse_unwritable(path, gui);
    run_msg(gui, "Creating Plots workbook " + name);
    PlotBook book;
    try {
        // Any exception while building the book becomes a failed outcome before any file is
        // written.
        book = plot_book(data, meta, request, gui);
    } catch (const std::exception& e) {
        const std::string failed = "ERROR creating Plots workbook " + name + ": " + e.what();
        run_failed(gui, failed);
        return ProductOutcome::failed(failed, true);
    }
    // The title is the source file's name when the metadata has one, otherwise the target's stem.
    const std::string title = meta.has_file_path() ? meta.file_path().filename().string() : target.stem;
    ProductOutcome outcome = write_and_report(path, book, title, gui);
    if (!outcome.ok()) return outcome;
    // Exports run only after the workbook is written, and they add their files or their failure to
    // the same outcome.
    export_plots(target, book, exports, name, outcome, gui);
    return outcome;
}

fs::path plots_of_outputs_path(const std::vector<std::string>& paths) {
    if (paths.empty()) throw std::invalid_argument("there are no files to plot");
    const fs::path first(paths.front());
    // For example, paths dir/r1.h5, dir/r2.h5 and dir/r3.h5 give "dir/Plots of r1 and 2
    // others.xlsx".
    return first.parent_path() /
           ("Plots of " + first.stem().string() + " and " + std::to_string(paths.size() - 1) + " others.xlsx");
}

ProductOutcome plots_of_outputs(const std::vector<std::string>& paths, const PlotRequest& request, StatusSink* gui) {
    try {
        const fs::path path = plots_of_outputs_path(paths);
        const std::string name = path.filename().string();
        run_msg(gui, "Plotting " + std::to_string(paths.size()) + " output files.");
        std::vector<std::pair<ResultSet, OutputMetaData>> read;
        // reserve keeps `read` from reallocating, so the ResultSet and metadata pointers held by
        // `runs` stay valid.
        read.reserve(paths.size());
        std::vector<PlotRun> runs;
        ProductTarget target{path.parent_path(), path.stem().string(), {}};
        for (const std::string& p : paths) {
            read.push_back(read_h5_file(p));
            target.inputs.push_back(get_file_path_with_suffix(p, ".h5"));
            // Each file is compared with the first, so the first mismatch stops the whole job
            // before any workbook is written.
            if (holds_ip(read.back().second) != holds_ip(read.front().second)) {
                const std::string text = "Error plotting output files! " + fs::path(paths.front()).filename().string() +
                                         " and " + fs::path(p).filename().string() +
                                         " are in different unit systems.";
                run_failed(gui, text);
                return ProductOutcome::failed(text, true);
            }
        }
        for (size_t k = 0; k < paths.size(); ++k) {
            const OutputMetaData& meta = read[k].second;
            // A run is named by the stem of the source file held in its metadata, or else by the
            // stem of the .h5 path.
            const std::string stem = meta.has_file_path() ? meta.file_path().stem().string() : fs::path(paths[k]).stem().string();
            runs.push_back({stem, &read[k].first, &meta});
        }
        if (!can_write_product(path, target, gui)) return refuse_unwritable(path, gui);
        const PlotBook book = plot_book_of_runs(runs, request, gui);
        // The book's title is the workbook's own file name.
        return write_and_report(path, book, name, gui);
    } catch (const std::exception& e) {
        // Any exception, from reading a file through to writing the book, becomes a failed outcome
        // carrying its text.
        return ProductOutcome::failed(e.what());
    }
}

}  // namespace tw
