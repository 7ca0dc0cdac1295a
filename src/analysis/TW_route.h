// The route data workbook: train routes with segment midpoints.
#pragma once

#include <string>

#include "core/product_outcome.h"
#include "core/status.h"
#include "table/metadata.h"
#include "results/TW_file_tools.h"
#include "table/ResultTable.h"

namespace tw {

// Writes the route data workbook of one result beside its printout
// (products_beside_printout). Made: the workbook; an output without trains is
// skipped with a status line and made nothing, which is no failure. Failed
// when it was not written ("the route data workbook was not written" after
// the workbook writer's failure line), or with the reason when the route
// tables could not be made.
ProductOutcome create_route_excel(const ResultSet& data, const OutputMetaData& output_meta_data, StatusSink* gui);
// The same with the products' folder and stem given: the workbook is
// target's stem with "-Routes" added, in target's folder.
ProductOutcome create_route_excel(const ProductTarget& target, const ResultSet& data,
                                  const OutputMetaData& output_meta_data, StatusSink* gui);

// The route tables, named CODE-RTn, by code (SST, SSP, ST, SA, HSA) and then
// by route in the order of form 8F. Throws when form 8F is missing or a
// route segment has no subsegments in SST at its last time.
ResultSet create_route_data(const ResultSet& data, const OutputMetaData& output_meta_data);

// A joined table in its final form: every row level but Time becomes a
// leading column, the index becomes (Time, Mid_Point), rows sorted; named
// code + "-RT" + route number.
ResultTable format_df(long long route_num, ResultTable table, const std::string& code);

}  // namespace tw
