// Unit conversion between SI and IP.
#pragma once

#include <string_view>
#include <utility>

#include "core/status.h"
#include "table/metadata.h"
#include "table/ResultTable.h"

namespace tw {

bool conversion_is_possible(std::string_view conversion_setting, const OutputMetaData& meta);
void convert_output_units(std::string_view conversion_setting, ResultSet& data,
                          OutputMetaData& meta, StatusSink* gui);
void average_to_zero(ResultSet& data, ResultTable& st, std::string_view column);

}  // namespace tw
