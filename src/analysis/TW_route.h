// The route data workbook: train routes with segment midpoints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A midpoint along a train route in the results' units (rounded to 0.1):
// a subsegment's (sub from 1) or a whole segment's or section's (sub 0).
struct RouteMidpoint {
    int64_t route;
    int64_t segment;
    int64_t sub;
    double point;
};
// The subsegment midpoints of every route, in form 8F's order, as the route
// tables place them; throws as create_route_data does.
std::vector<RouteMidpoint> route_subsegment_midpoints(const ResultSet& data, const OutputMetaData& output_meta_data);
// The midpoint of each segment of every route (half way between its backward
// and forward ends in form 8F's segment table), in form 8F's order; throws
// when that table is missing.
std::vector<RouteMidpoint> route_segment_midpoints(const OutputMetaData& output_meta_data);

// A joined table in its final form: every row level but Time becomes a
// leading column, the index becomes (Time, Mid_Point), rows sorted; named
// code + "-RT" + route number.
ResultTable format_df(long long route_num, ResultTable table, const std::string& code);

}  // namespace tw
