// Unit conversion between SI and IP.
#pragma once

#include <string_view>
#include <utility>

#include "core/request.h"
#include "core/status.h"
#include "table/metadata.h"
#include "table/ResultTable.h"

namespace tw {

// True when `conversion` turns the printout's units into the other system:
// IP_TO_SI of an IP printout, SI_TO_IP of an SI one.
bool conversion_is_possible(Conversion conversion, const OutputMetaData& meta);
// Converts every catalogued column of the result tables and records the new
// unit state in meta.
void convert_output_units(Conversion conversion, ResultSet& data, OutputMetaData& meta, StatusSink* gui);
// Converts every catalogued column of the input tables, when `conversion` is
// possible for the printout of meta; meta is left as it is, so that
// convert_output_units, called after it, converts the result tables.
void convert_input_units(Conversion conversion, const OutputMetaData& meta, ResultSet& inputs);
void average_to_zero(ResultSet& data, ResultTable& st, std::string_view column);

}  // namespace tw
