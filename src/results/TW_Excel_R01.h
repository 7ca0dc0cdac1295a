// The results workbook: one worksheet per table.
#pragma once

#include <string_view>

#include "app/status.h"
#include "parser/metadata.h"
#include "table/ResultTable.h"

namespace tw {

struct Settings;

// Support address named in the in-memory failure message.
inline constexpr std::string_view SUPPORT_ADDRESS = "support@tarnwick.example";

std::string_view sheet_title(std::string_view table_name);  // SHEET_NAMES lookup; "" when none

void create_excel(const Settings* settings, const ResultSet& data, const OutputMetaData& meta,
                  StatusSink* gui);

}  // namespace tw
