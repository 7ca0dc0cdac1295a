// The plots workbook: native charts of a run's results (or of several runs
// overlaid), each on a chart sheet of its own with the points it draws on a
// data sheet, and the exports of its charts as PDF and PNG pages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/TW_plot_data.h"
#include "core/product_outcome.h"
#include "core/status.h"
#include "results/TW_file_tools.h"
#include "table/ResultTable.h"
#include "table/metadata.h"

namespace tw {

// The exports of a plots workbook a run asks for ("plots_2_pdf",
// "plots_2_png").
struct PlotExports {
    bool pdf = false, png = false;
    bool any() const { return pdf || png; }
};

// The sheet that holds the points of a chart: its sheet's name + " data".
std::string plot_data_sheet(const std::string& chart_sheet);

// Writes `book` at `path` (through a temporary file; the previous file stays
// when anything fails): the sheet About (the rows of book.about, then one
// row per chart naming its sheet and title), then one chart sheet per chart
// (a scatter chart with straight lines, its axis titles and one series per
// line), then one data sheet per chart: row 1 the axis title over each x
// column and the line's name over each y column, the points below; lines
// with the same x values share one x column. `charts_only`: the About and
// data sheets are hidden and the first chart sheet is the active one (the
// workbook the PDF export renders). Returns "" or what went wrong.
std::string write_plots_workbook(const std::filesystem::path& path, const PlotBook& book, const std::string& title,
                                 bool charts_only = false);

// The plots of one result (the output item "Plots"): target's stem with
// "-Plots.xlsx" in target's folder, and the exports asked for
// (STEM-Plots.pdf with one chart per page, STEM-Plots-NN.png per page).
// Sends "Created Plots workbook ..." once it is in place, and a line for
// each export. Made: the workbook and its exports; failed (reported) with
// the failure line's text.
ProductOutcome create_plots(const ProductTarget& target, const ResultSet& data, const OutputMetaData& meta,
                            const PlotRequest& request, const PlotExports& exports, StatusSink* gui);

// The plots of several stored results (H5 files, in the order given), one
// line per run: "Plots of FIRST and N others.xlsx" in the first file's
// folder. Results in another unit system than the first's are refused with
// a status line. Made: the workbook; failed with the reason.
ProductOutcome plots_of_outputs(const std::vector<std::string>& paths, const PlotRequest& request, StatusSink* gui);

// The path of the several-files workbook for these paths.
std::filesystem::path plots_of_outputs_path(const std::vector<std::string>& paths);

}  // namespace tw
