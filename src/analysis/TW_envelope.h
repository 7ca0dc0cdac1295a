// The envelope of several results: for every key of every table with time
// rows, the largest, the smallest and the largest-magnitude value of each
// quantity, with the run and the moment that made it, checked against the
// engineer's limits.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/product_outcome.h"
#include "core/request.h"
#include "core/status.h"
#include "table/metadata.h"
#include "table/ResultTable.h"

namespace tw {

// A column the envelope takes: a column of the catalogue that holds a
// quantity, not a time of an event (Max_Airflow_Time), a number of a
// segment, train or sector, nor a code (Mode, Route_Number). Criteria may
// name only these.
bool envelope_quantity(std::string_view column);

// The refusal line of a criterion naming a column the envelope does not
// take: "Unknown criteria column 'Air_Velocty'; criteria name a quantity of
// the results, such as Air_Velocity or Air_Temp."
std::string unknown_criteria_column_line(std::string_view column);

// The workbook's path for the results at `paths` (the first one names it):
// "Envelope of FIRST and N others.xlsx" beside the first file, or
// "STEM-Envelope.xlsx" for one file.
std::filesystem::path envelope_path(const std::vector<std::string>& paths);

// Reads the H5 results of every path in turn (each run's tables taken in and
// left before the next is read) and writes the envelope workbook (envelope_path): one
// sheet per table with time rows, the sheet "Exceedances" (every value over a
// limit of `options`, in every run, sorted by how far over) and the sheet
// "Sources" (every input with its file time, units, time range and rows per
// table). Cells of the envelope over a limit are filled red. A file lacking a
// table another holds gets a warning line; the status lines end with each
// file's count of exceedances per criterion ("stag-d40: 3 exceedances of
// Air_Velocity > 11.0"). Failed: a file that cannot be read, results in
// another unit system than the first file's (refused with a status line), or
// a workbook that was not written (reported by its failure line).
ProductOutcome envelope_outputs(const std::vector<std::string>& paths, const EnvelopeOptions& options,
                                StatusSink* gui);

// The same for one result already read (the single-file pipeline): the
// workbook "STEM-Envelope.xlsx" beside `path`, whose file names the runs.
ProductOutcome envelope_of_result(const std::string& path, const ResultSet& data, const OutputMetaData& meta,
                                  const EnvelopeOptions& options, StatusSink* gui);

}  // namespace tw
