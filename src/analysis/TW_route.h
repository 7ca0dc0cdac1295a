// The route data workbook: train routes with segment midpoints.
#pragma once

#include "core/settings.h"
#include "core/status.h"
#include "parser/metadata.h"
#include "table/ResultTable.h"

namespace tw {

// Writes the route data workbook of one result beside its printout.
// Throws when it was not written.
void create_route_excel(const Settings& settings, const ResultSet& data, const OutputMetaData& output_meta_data,
                        StatusSink* gui);

}  // namespace tw
