// The comparison of two stored results.
#pragma once

#include <string>
#include <vector>

#include "core/product_outcome.h"
#include "core/status.h"
#include "table/ResultTable.h"

namespace tw {

// Reads the H5 results of the two paths (the first is the base) and writes
// the comparison workbook into the first file's folder, listing both inputs
// (the H5 files, the printouts and their file times) in the comments of its
// document properties. Tables are paired by code. Made: the workbook. Failed with the reason when it was not written
// (also when there are not exactly two paths or a result cannot be read);
// reported when a failure line said so (different tables, different unit
// systems, the workbook's own failures).
ProductOutcome compare_outputs(const std::vector<std::string>& paths, StatusSink* gui);

// The tables of a result set, in its order.
std::vector<ResultTable> dictionary_to_list(const ResultSet& result_set);
// Removes the text columns of every table, in place; returns the tables.
std::vector<ResultTable>& remove_columns(std::vector<ResultTable>& tables);

// One compared pair: the difference (second - base) and the percent error
// |difference / base|, over the union of rows and columns, both named as
// the base table.
struct Comparison {
    ResultTable difference, percent_error;
};
Comparison compare_tables(const ResultTable& base, const ResultTable& second);

// The comparison's name: the two stems joined by "_to_", cut to its first
// 250 characters.
std::string comparison_name(const std::string& base_name, const std::string& second_name);

}  // namespace tw
