// Mean, maximum and minimum of several stored results.
#pragma once

#include <string>
#include <vector>

#include "core/product_outcome.h"
#include "core/status.h"
#include "table/ResultTable.h"

namespace tw {

// Reads the H5 results of every path and writes the mean, maximum and
// minimum workbooks ("Mean of FIRST and N-1 others.xlsx" and so on, in the
// first file's folder), each listing its inputs (the H5 files, the printouts
// and their file times) in the comments of its document properties. A
// result that lacks times another holds (a run cut short) gets a warning
// line naming it and those times. Made: the three workbooks. Failed when they were not
// all made: a file that cannot be read, a table that the first file lacks,
// results in another unit system than the first file's (refused with a
// status line), or a workbook that was not written (reported by the workbook
// writer; the others are still written).
ProductOutcome average_outputs(const std::vector<std::string>& paths, StatusSink* gui);

// The mean, maximum and minimum of one table code over the runs' tables:
// rows grouped by the whole row index (ascending), empty cells ignored, text
// columns dropped except for SSA and SST, whose text columns are taken from
// the first table (empty where it lacks the row) and put first.
struct AverageTables {
    ResultTable mean, max, min;
};
AverageTables average_tables(const std::vector<const ResultTable*>& tables);

}  // namespace tw
