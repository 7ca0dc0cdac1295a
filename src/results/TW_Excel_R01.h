// The results workbook: one worksheet per table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/product_outcome.h"
#include "core/status.h"
#include "table/metadata.h"
#include "results/TW_file_tools.h"
#include "results/xlsx_stream.h"
#include "table/ResultTable.h"

typedef struct lxw_workbook lxw_workbook;
typedef struct lxw_worksheet lxw_worksheet;
typedef struct lxw_format lxw_format;

namespace tw {

// Support address named in the in-memory failure message.
inline constexpr std::string_view SUPPORT_ADDRESS = "support@tarnwick.example";

std::string_view sheet_title(std::string_view table_name);  // SHEET_NAMES lookup; "" when none

// The comments of a workbook's document properties: "Created by Tarnwick
// <version>", then, for a workbook made from several results, a line
// "Made from N files:" and the lines of `made_from`, one per input.
std::string workbook_comments(const std::vector<std::string>& made_from = {});

// The failure line of workbook parts that could not be built in memory (the
// rest of the workbook is still written), sent to `gui`; empty, and nothing
// sent, when `build_error` is empty.
std::string report_unbuilt_part(const std::string& book_name, const std::string& build_error, StatusSink* gui);

// Writes the results workbook at target.path(".xlsx"). Sends "Created Excel
// file ..." (as a product-complete line) only when the workbook is in place;
// every failure is sent as a failure line and the previous workbook stays.
// Made: the workbook (with a failure too when a table could not be built and
// the rest was written). Failed: with the failure line's text, reported; or,
// when meta lacks file_path, file_time or ses_version, with that reason,
// before anything is sent. `made_from` lists the inputs of a workbook made
// from several results in its comments (workbook_comments); the sheets are
// the same either way.
ProductOutcome create_excel(const ProductTarget& target, const ResultSet& data, const OutputMetaData& meta,
                            StatusSink* gui, const std::vector<std::string>& made_from = {});
// The same with the printout's input tables, each on a worksheet of its own
// (named by the table, Input_...) after the result sheets and SES's messages.
ProductOutcome create_excel(const ProductTarget& target, const ResultSet& data, const ResultSet& inputs,
                            const OutputMetaData& meta, StatusSink* gui);

// Rows of one Excel worksheet. A table with more rows than fit below the five
// heading rows continues in further worksheets named "CODE (2)", "CODE (3)", ...
inline constexpr size_t EXCEL_MAX_ROWS = xlsx::MAX_ROWS;

namespace excel_detail {
// How a workbook of results in `state` shows them: the IP unit texts of the
// column catalogue (else the SI ones) and the colour of its heading row.
struct UnitLook {
    bool ip = false;
    uint32_t colour = 0;
};
UnitLook unit_look(UnitState state);
// create_excel with the worksheet row limit as a parameter (tests use a small one).
ProductOutcome create_excel(const ProductTarget& target, const ResultSet& data, const OutputMetaData& meta,
                            StatusSink* gui, size_t max_sheet_rows, const std::vector<std::string>& made_from = {},
                            const ResultSet* inputs = nullptr);
// Reads a written workbook back and checks that every part of the package is
// present, whole and not empty; returns "" or what is wrong.
std::string check_package(const std::filesystem::path& book);
// Closes a workbook being written into `product`'s temporary file, checks the
// package and puts it in place; returns "" or what went wrong (the earlier
// file of that name then stays).
std::string finish_workbook(lxw_workbook* wb, ProductFile& product);
// Checks the complete package in `product`'s temporary file and puts it in
// place; returns "" or what went wrong.
std::string finish_package(ProductFile& product);
// Sets a libxlsxwriter workbook's document properties: its title and
// subject, "Tarnwick <version>" as author, and workbook_comments(made_from).
void set_properties(lxw_workbook* wb, const std::string& title, const std::string& subject,
                    const std::vector<std::string>& made_from = {});
// Starts a workbook in `product`'s temporary file: rows streamed in order
// through scratch files beside the product, parts compressed at the fastest
// level. Null when the writer cannot start.
lxw_workbook* open_workbook(const ProductFile& product);
// One cell of a table column: numbers as numbers, texts as texts (never
// converted), infinities as the texts inf and -inf, empty cells left empty
// (blank with a format when `fmt` is given). Throws with the writer's reason.
void write_cell(lxw_worksheet* ws, uint32_t row, uint16_t col, const Column& c, size_t r, lxw_format* fmt);
}  // namespace excel_detail

}  // namespace tw
