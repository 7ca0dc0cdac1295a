// The summary workbook: chosen segments of several stored results side by side.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/request.h"
#include "core/status.h"
#include "table/ResultTable.h"

struct lxw_worksheet;

namespace tw {

// Writes Summary.xlsx into the folder of the first listed file from the H5
// result files of `paths`. Returns its path, or nothing when no workbook was
// written (a refused target, no summary options, nothing found). Throws when
// writing the workbook fails, and with the reading's reason when an option
// that is read could not be read from the record.
std::optional<std::filesystem::path> create_excel_summary(const std::vector<std::string>& paths,
                                                          const SummaryOptions& options, StatusSink* gui);

// The sheets of the summary ("Segments", "Fire", "Sub_Segments", "Train"; a
// sheet without rows is left out), each indexed by File_Name and the row's
// own levels, and the "Files_info" rows (File_Name, File_Time, File_Path,
// Conversion; no index).
struct SummaryData {
    std::vector<ResultTable> sheets;
    ResultTable files_info;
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
