// The results workbook: one worksheet per table.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/status.h"
#include "parser/metadata.h"
#include "table/ResultTable.h"

namespace tw {

struct Settings;

// Support address named in the in-memory failure message.
inline constexpr std::string_view SUPPORT_ADDRESS = "support@tarnwick.example";

std::string_view sheet_title(std::string_view table_name);  // SHEET_NAMES lookup; "" when none

void create_excel(const Settings* settings, const ResultSet& data, const OutputMetaData& meta,
                  StatusSink* gui);

// Rows of one Excel worksheet. A table with more rows than fit below the five
// heading rows continues in further worksheets named "CODE (2)", "CODE (3)", ...
inline constexpr size_t EXCEL_MAX_ROWS = 1048576;

namespace excel_detail {
// create_excel with the worksheet row limit as a parameter (tests use a small one).
void create_excel(const ResultSet& data, const OutputMetaData& meta, StatusSink* gui, size_t max_sheet_rows);
}  // namespace excel_detail

}  // namespace tw
