// Unit conversion between SI and IP.
#pragma once

#include <string_view>
#include <utility>

#include "core/status.h"
#include "table/metadata.h"
#include "table/ResultTable.h"

namespace tw {

struct UnitFactor {
    std::string_view ip_unit;
    double factor;  // IP value * factor = SI value
};
extern const UnitFactor IP_TO_SI[12];
const UnitFactor* ip_to_si(std::string_view ip_unit);  // nullptr when not a key

bool conversion_is_possible(std::string_view conversion_setting, const OutputMetaData& meta);
void convert_output_units(std::string_view conversion_setting, ResultSet& data,
                          OutputMetaData& meta, StatusSink* gui);
void average_to_zero(ResultSet& data, ResultTable& st, std::string_view column);

}  // namespace tw
