// The workbook writer's functions that the program calls (libxlsxwriter),
// loaded on their first call (platform/on_demand.h).
#include <xlsxwriter.h>

#include "platform/on_demand.h"

namespace {
// Each lookup in this file goes to the one library named by TW_XLSXWRITER_LIBRARY, so every
// wrapper below shares the handle that on_demand_symbol keeps for that name. A library that cannot
// be loaded, or a name it lacks, surfaces as std::runtime_error from whichever wrapper is called.
void* on_demand(const char* symbol) { return tw::platform::on_demand_symbol(TW_XLSXWRITER_LIBRARY, symbol); }
}  // namespace

// clang-format off
lxw_chart_series* chart_add_series(lxw_chart* chart, const char* categories, const char* values) { return TW_ON_DEMAND(chart_add_series)(chart, categories, values); }
// Each wrapper has the name and parameters of the libxlsxwriter function it stands for and hands
// its arguments on in the same order, so code written against xlsxwriter.h calls it unchanged.
void chart_axis_set_label_position(lxw_chart_axis* axis, uint8_t position) { TW_ON_DEMAND(chart_axis_set_label_position)(axis, position); }
void chart_axis_set_name(lxw_chart_axis* axis, const char* name) { TW_ON_DEMAND(chart_axis_set_name)(axis, name); }
void chart_legend_set_position(lxw_chart* chart, uint8_t position) { TW_ON_DEMAND(chart_legend_set_position)(chart, position); }
// Row and column numbers are passed on as given; no range is checked here.
void chart_series_set_categories(lxw_chart_series* series, const char* sheetname, lxw_row_t first_row, lxw_col_t first_col, lxw_row_t last_row, lxw_col_t last_col) { TW_ON_DEMAND(chart_series_set_categories)(series, sheetname, first_row, first_col, last_row, last_col); }
void chart_series_set_name_range(lxw_chart_series* series, const char* sheetname, lxw_row_t row, lxw_col_t col) { TW_ON_DEMAND(chart_series_set_name_range)(series, sheetname, row, col); }
void chart_series_set_values(lxw_chart_series* series, const char* sheetname, lxw_row_t first_row, lxw_col_t first_col, lxw_row_t last_row, lxw_col_t last_col) { TW_ON_DEMAND(chart_series_set_values)(series, sheetname, first_row, first_col, last_row, last_col); }
void chart_title_set_name(lxw_chart* chart, const char* name) { TW_ON_DEMAND(chart_title_set_name)(chart, name); }
// The chartsheet calls act only on a chartsheet returned by workbook_add_chartsheet, which also
// comes through this file.
void chartsheet_activate(lxw_chartsheet* chartsheet) { TW_ON_DEMAND(chartsheet_activate)(chartsheet); }
// Functions that return lxw_error give back the loaded function's code unchanged, so callers still
// compare it with LXW_NO_ERROR.
lxw_error chartsheet_set_chart(lxw_chartsheet* chartsheet, lxw_chart* chart) { return TW_ON_DEMAND(chartsheet_set_chart)(chartsheet, chart); }
void chartsheet_set_landscape(lxw_chartsheet* chartsheet) { TW_ON_DEMAND(chartsheet_set_landscape)(chartsheet); }
// The format setters return nothing, so throwing on a failed lookup is the only way these wrappers
// can fail.
void format_set_align(lxw_format* format, uint8_t alignment) { TW_ON_DEMAND(format_set_align)(format, alignment); }
void format_set_bg_color(lxw_format* format, lxw_color_t color) { TW_ON_DEMAND(format_set_bg_color)(format, color); }
void format_set_bold(lxw_format* format) { TW_ON_DEMAND(format_set_bold)(format); }
void format_set_border(lxw_format* format, uint8_t style) { TW_ON_DEMAND(format_set_border)(format, style); }
void format_set_pattern(lxw_format* format, uint8_t index) { TW_ON_DEMAND(format_set_pattern)(format, index); }
// Turning an lxw_error into text goes through the same lookup, so reporting an error can itself
// throw when this name cannot be found.
char* lxw_strerror(lxw_error error_num) { return TW_ON_DEMAND(lxw_strerror)(error_num); }
// Pointers returned by the library, null included, reach the caller as they are; no result is
// checked here.
lxw_chart* workbook_add_chart(lxw_workbook* workbook, uint8_t chart_type) { return TW_ON_DEMAND(workbook_add_chart)(workbook, chart_type); }
lxw_chartsheet* workbook_add_chartsheet(lxw_workbook* workbook, const char* sheetname) { return TW_ON_DEMAND(workbook_add_chartsheet)(workbook, sheetname); }
lxw_format* workbook_add_format(lxw_workbook* workbook) { return TW_ON_DEMAND(workbook_add_format)(workbook); }
lxw_worksheet* workbook_add_worksheet(lxw_workbook* workbook, const char* sheetname) { return TW_ON_DEMAND(workbook_add_worksheet)(workbook, sheetname); }
// Closing goes through the lookup like every other call, so a failure to find it throws before
// anything is written.
lxw_error workbook_close(lxw_workbook* workbook) { return TW_ON_DEMAND(workbook_close)(workbook); }
// The file name and options are handed on as the same pointers the caller gave.
lxw_workbook* workbook_new(const char* filename) { return TW_ON_DEMAND(workbook_new)(filename); }
lxw_workbook* workbook_new_opt(const char* filename, lxw_workbook_options* options) { return TW_ON_DEMAND(workbook_new_opt)(filename, options); }
lxw_error workbook_set_properties(lxw_workbook* workbook, lxw_doc_properties* properties) { return TW_ON_DEMAND(workbook_set_properties)(workbook, properties); }
// The validation result is the library's code, handed back without change.
lxw_error workbook_validate_sheet_name(lxw_workbook* workbook, const char* sheetname) { return TW_ON_DEMAND(workbook_validate_sheet_name)(workbook, sheetname); }
// The worksheet calls take the lxw_worksheet returned by workbook_add_worksheet and pass every
// argument on in the header's order.
lxw_error worksheet_autofilter(lxw_worksheet* worksheet, lxw_row_t first_row, lxw_col_t first_col, lxw_row_t last_row, lxw_col_t last_col) { return TW_ON_DEMAND(worksheet_autofilter)(worksheet, first_row, first_col, last_row, last_col); }
void worksheet_hide(lxw_worksheet* worksheet) { TW_ON_DEMAND(worksheet_hide)(worksheet); }
void worksheet_freeze_panes(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col) { TW_ON_DEMAND(worksheet_freeze_panes)(worksheet, row, col); }
lxw_error worksheet_set_column(lxw_worksheet* worksheet, lxw_col_t first_col, lxw_col_t last_col, double width, lxw_format* format) { return TW_ON_DEMAND(worksheet_set_column)(worksheet, first_col, last_col, width, format); }
lxw_error worksheet_set_row(lxw_worksheet* worksheet, lxw_row_t row, double height, lxw_format* format) { return TW_ON_DEMAND(worksheet_set_row)(worksheet, row, height, format); }
// The write calls return the library's error code per cell, so a caller writing many cells sees
// each failure separately.
lxw_error worksheet_write_blank(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, lxw_format* format) { return TW_ON_DEMAND(worksheet_write_blank)(worksheet, row, col, format); }
lxw_error worksheet_write_number(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, double number, lxw_format* format) { return TW_ON_DEMAND(worksheet_write_number)(worksheet, row, col, number, format); }
lxw_error worksheet_write_string(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, const char* string, lxw_format* format) { return TW_ON_DEMAND(worksheet_write_string)(worksheet, row, col, string, format); }
// clang-format on
