// The summary workbook: chosen segments of several stored results side by side.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/product_outcome.h"
#include "core/request.h"
#include "core/status.h"
#include "table/ResultTable.h"

struct lxw_worksheet;

namespace tw {

// Writes Summary.xlsx into the folder of the first listed file from the H5
// result files of `paths`. Made: the workbook, or nothing when there are no
// summary options or nothing was found (a status line says which). Failed:
// reported when the write test refused the workbook; otherwise with the
// reason (no paths, an option that could not be read from the record, a
// workbook that could not be built or written, or a listed file that could
// not be read and was left out: the summary is then made from the others,
// and the reason names every file left out).
ProductOutcome create_excel_summary(const std::vector<std::string>& paths, const SummaryOptions& options,
                                    StatusSink* gui);

// The sheets of the summary ("Segments", "Fire", "Sub_Segments", "Train"; a
// sheet without rows is left out), each indexed by File_Name and the row's
// own levels, and the "Files_info" rows (File_Name, File_Time, File_Path,
// Conversion; no index).
struct SummaryData {
    std::vector<ResultTable> sheets;
    ResultTable files_info;
    // The listed files that could not be read, each with its reason.
    std::vector<std::pair<std::string, std::string>> left_out;
};
SummaryData summarize_segment_data(const std::vector<std::string>& paths, const SummaryOptions& options,
                                   StatusSink* gui);

// True when the options name segments (an empty sequence too) or ask for the
// fire segment.
bool valid_summary_option(const SummaryOptions& options);

// The width of every column of a written sheet (its columns in order; row
// levels are not columns): 2 more than the longest of the title and the
// values' texts, in characters.
std::vector<double> column_widths(const ResultTable& table);
void auto_adjust_column_widths(lxw_worksheet* worksheet, const ResultTable& table);

}  // namespace tw
