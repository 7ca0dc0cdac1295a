// The results workbook: one worksheet per table, with a title block, a unit
// row, a coloured heading row with an autofilter, and frozen headings, written
// through the streaming workbook writer. The general writer's helpers below
// (open_workbook, write_cell, finish_workbook) serve the other workbooks.
#include "results/TW_Excel_R01.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "table/TW_constants.h"
#include "core/path_text.h"
#include "platform/log.h"
#include "platform/package_compression.h"
#include "results/TW_file_tools.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

struct SheetName {
    std::string_view key;
    std::string_view title;
};

constexpr SheetName SHEET_NAMES[] = {
    {"SSA", "Second-by-second Aerodynamic Data (SSA)"},
    {"SST", "Second-by-second Thermodynamic data (SST)"},
    {"SSP", "Second-by-second Section Preassure Change Data (SSP)"},
    {"TRA", "Second-by-second Train Data (TRA)"},
    {"SA", "Summary of Aerodynamic Data (SA)"},
    {"ST", "Summary of Thermodynamic Data (ST)"},
    {"PER", "Percentage of Time Temperature is Above (PER)"},
    {"TES", "Train Energy Summary (TES)"},
    {"HSA", "Heat Sink Analysis (for uncontrolled zones) (HSA)"},
    {"ECS", "Environmental Control System Load Estimates (ECS)"},
    {"SA-", "Summary of Aerodynamic Data (SA)"},
    {"ST-", "Summary of Thermodynamic Data (ST)"},
    {"SES", "Messages of SES (SES_messages)"},
};

// The long titles of the input tables' worksheets.
constexpr SheetName INPUT_SHEET_NAMES[] = {
    {"Input_General", "Input: General Data (Forms 1, 12, 13)"},
    {"Input_Sections", "Input: Sections (Form 2)"},
    {"Input_Segments", "Input: Line Segments (Form 3)"},
    {"Input_Perimeters", "Input: Line Segment Perimeters and Roughness (Form 3B)"},
    {"Input_Subsegments", "Input: Line Segment Subsegments (Form 3E)"},
    {"Input_Heat_Sources", "Input: Fires and Unsteady Heat Sources (Form 4)"},
    {"Input_Shafts", "Input: Ventilation Shafts (Form 5)"},
    {"Input_Shaft_Segments", "Input: Ventilation Shaft Segments (Form 5D)"},
    {"Input_Nodes", "Input: Nodes and Junctions (Form 6)"},
    {"Input_Fans", "Input: Fan Types (Form 7A)"},
    {"Input_Fan_Curve", "Input: Fan Curve Points (Form 7B)"},
    {"Input_Jet_Fans", "Input: Impulse Fans (Form 7C)"},
    {"Input_Routes", "Input: Train Routes (Form 8)"},
    {"Input_Track_Sections", "Input: Track Sections (Form 8C)"},
    {"Input_Train_Types", "Input: Train Types (Form 9)"},
    {"Input_Zones", "Input: Environmental Control Zones (Form 11)"},
    {"Input_Control_Groups", "Input: Control Groups (Form 12)"},
};

// The results workbook's cell formats, as numbered in its table of formats.
enum ResultFormat : xlsx::FormatId {
    PLAIN = 0,
    TITLE,         // the title block's labels: bold
    UNIT,          // the units above the value columns: centred
    HEADING,       // the heading row: bold on the unit state's colour
    INDEX_VALUE,   // index values: bold, thin border, centred at the top
};

struct UnitChoice {
    bool ip = false;
    uint32_t colour = 0xF07F09;
};

UnitChoice choose_units(UnitState state) {
    switch (state) {
        case UnitState::SIFromIP: return {false, 0x4BACC6};
        case UnitState::IPFromSI: return {true, 0x8064A2};
        case UnitState::IP: return {true, 0xF07F09};
        case UnitState::SI:
        case UnitState::Unconfirmed:
        case UnitState::Other: break;
    }
    return {false, 0xF07F09};
}

std::vector<xlsx::Format> result_formats(const UnitChoice& units) {
    std::vector<xlsx::Format> f(5);
    f[TITLE].bold = true;
    f[UNIT].horizontal = xlsx::HAlign::center;
    f[HEADING].bold = true;
    f[HEADING].fill = true;
    f[HEADING].fill_rgb = units.colour;
    f[INDEX_VALUE].bold = true;
    f[INDEX_VALUE].thin_border = true;
    f[INDEX_VALUE].horizontal = xlsx::HAlign::center;
    f[INDEX_VALUE].vertical = xlsx::VAlign::top;
    return f;
}

// A failure while building the workbook (before the file is written).
struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void check(lxw_error e, const char* what) {
    if (e != LXW_NO_ERROR) throw BuildError(std::string(what) + ": " + lxw_strerror(e));
}

struct SheetContext {
    UnitChoice units;
    std::string file_name;
    std::string file_time;
    std::string ses_version;
};

// A text cell; an empty text leaves the cell empty (blank when it has a format).
void put_text(xlsx::RowCells& c, uint32_t col, std::string_view text, xlsx::FormatId format) {
    if (!text.empty()) c.text(col, text, format);
    else if (format != PLAIN) c.blank(col, format);
}

// One cell of a table column: numbers as numbers, texts as texts (never
// converted), infinities as the texts inf and -inf, empty cells left empty
// (blank when it has a format).
void put_cell(xlsx::RowCells& c, uint32_t col, const Column& column, size_t r, xlsx::FormatId format) {
    switch (column.type) {
        case ColType::F64: {
            const double v = column.f[r];
            if (std::isnan(v)) {
                if (format != PLAIN) c.blank(col, format);
            } else if (std::isinf(v)) {
                c.text(col, v > 0 ? "inf" : "-inf", format);
            } else {
                c.number(col, v, format);
            }
            break;
        }
        case ColType::Text:
            if (r < column.s_null.size() && column.s_null[r]) {
                if (format != PLAIN) c.blank(col, format);
            } else {
                put_text(c, col, column.s[r], format);
            }
            break;
        default: c.integer(col, column.i[r], format); break;
    }
}

// The rows of one worksheet: rows 1 to 5 (the title block, the units, the
// heading row), then the table rows [first, last). Reads only, from any thread.
class TableSheet {
public:
    TableSheet(const SheetContext& cx, const ResultTable& t, size_t first, size_t last)
        : t_(t), first_(first), last_(last), file_name_(cx.file_name), file_time_(cx.file_time),
          ses_version_(cx.ses_version) {
        const std::string_view title = sheet_title(t.name);
        b3_ = title.empty() ? std::string("From worksheet name") : std::string(title);
        units_.resize(t.columns.size());
        has_unit_.resize(t.columns.size());
        for (size_t i = 0; i < t.columns.size(); ++i)
            if (const ColumnUnit* u = column_unit(t.columns[i].name)) {
                units_[i] = std::string(cx.units.ip ? u->ip : u->si);
                has_unit_[i] = true;
            }
    }

    uint32_t rows() const { return static_cast<uint32_t>(5 + (last_ - first_)); }

    void row(uint32_t r, xlsx::RowCells& c) const {
        const size_t n = t_.index.size(), m = t_.columns.size();
        switch (r) {
            case 0:
                c.text(0, "File Name:", TITLE);
                put_text(c, 1, file_name_, PLAIN);
                return;
            case 1:
                c.text(0, "File Time:", TITLE);
                put_text(c, 1, file_time_, PLAIN);
                return;
            case 2:
                c.text(0, "Data:", TITLE);
                put_text(c, 1, b3_, PLAIN);
                return;
            case 3:
                // The labels, then the units above the value columns; a unit
                // takes the place of a label where the two meet.
                for (size_t col = 0; col < std::max<size_t>(2, n + m); ++col) {
                    if (col >= n && col < n + m && has_unit_[col - n])
                        put_text(c, static_cast<uint32_t>(col), units_[col - n], UNIT);
                    else if (col == 0)
                        c.text(0, "Units:", TITLE);
                    else if (col == 1)
                        put_text(c, 1, ses_version_, PLAIN);
                }
                return;
            case 4:
                // The heading row, in the heading format as a whole.
                if (m > 0) c.row_format(HEADING);
                if (n == 0 && m == 0) c.blank(0, HEADING);
                for (size_t k = 0; k < n; ++k) put_text(c, static_cast<uint32_t>(k), t_.index[k].name, HEADING);
                for (size_t i = 0; i < m; ++i)
                    if (!t_.columns[i].name.empty()) c.text(static_cast<uint32_t>(n + i), t_.columns[i].name, HEADING);
                return;
            default: break;
        }
        // A table row, its index values repeated in every row.
        const size_t k = first_ + (r - 5);
        for (size_t l = 0; l < n; ++l) put_cell(c, static_cast<uint32_t>(l), t_.index[l], k, INDEX_VALUE);
        for (size_t i = 0; i < m; ++i) put_cell(c, static_cast<uint32_t>(n + i), t_.columns[i], k, PLAIN);
    }

private:
    const ResultTable& t_;
    size_t first_, last_;
    std::string file_name_, file_time_, ses_version_, b3_;
    std::vector<std::string> units_;
    std::vector<bool> has_unit_;
};

// One worksheet of rows [first, last) of the table; the table must stay
// unchanged until the workbook is written.
xlsx::Sheet table_sheet(const SheetContext& cx, const std::string& sheet_name, const ResultTable& t, size_t first,
                        size_t last) {
    auto rows = std::make_shared<const TableSheet>(cx, t, first, last);
    xlsx::Sheet s;
    s.name = sheet_name;
    s.rows = rows->rows();
    s.row = [rows](uint32_t r, xlsx::RowCells& c) { rows->row(r, c); };
    const uint32_t n = static_cast<uint32_t>(t.index.size()), m = static_cast<uint32_t>(t.columns.size());
    s.freeze_row = 5;
    s.freeze_col = n;
    s.has_autofilter = true;
    s.autofilter = {4, 0, 4, n + m > 0 ? n + m - 1 : 0};
    return s;
}

std::string join_names(const std::vector<std::string>& names) {
    std::string out;
    for (size_t k = 0; k < names.size(); ++k) {
        if (k) out += ", ";
        out += names[k];
    }
    return out;
}

}  // namespace

std::string workbook_comments(const std::vector<std::string>& made_from) {
    std::string out = "Created by Tarnwick " + std::string(VERSION_NUMBER);
    if (made_from.empty()) return out;
    out += "\nMade from " + std::to_string(made_from.size()) + " files:";
    for (const std::string& line : made_from) out += "\n" + line;
    return out;
}

namespace excel_detail {

void set_properties(lxw_workbook* wb, const std::string& title, const std::string& subject,
                    const std::vector<std::string>& made_from) {
    const std::string author = "Tarnwick " + std::string(VERSION_NUMBER);
    const std::string comments = workbook_comments(made_from);
    lxw_doc_properties props{};
    props.title = const_cast<char*>(title.c_str());
    props.subject = const_cast<char*>(subject.c_str());
    props.author = const_cast<char*>(author.c_str());
    props.comments = const_cast<char*>(comments.c_str());
    workbook_set_properties(wb, &props);  // the writer keeps copies
}

}  // namespace excel_detail

std::string_view sheet_title(std::string_view table_name) {
    for (const auto& e : INPUT_SHEET_NAMES)
        if (e.key == table_name) return e.title;
    std::string_view key = table_name.substr(0, std::min<size_t>(3, table_name.size()));
    for (const auto& e : SHEET_NAMES)
        if (e.key == key) return e.title;
    return {};
}

namespace excel_detail {

UnitLook unit_look(UnitState state) {
    const UnitChoice c = choose_units(state);
    return {c.ip, c.colour};
}

ProductOutcome create_excel(const ProductTarget& target, const ResultSet& data, const OutputMetaData& meta,
                            StatusSink* gui, size_t max_sheet_rows, const std::vector<std::string>& made_from,
                            const ResultSet* inputs) {
    // 1-2. Path and write access.
    const fs::path path = target.path(".xlsx");
    const std::string book_name = path.filename().string();
    std::string file_name, file_time;
    SesVersion ses_version;
    try {
        file_name = meta.file_path().filename().string();
        file_time = meta.file_time();
        ses_version = meta.ses_version();
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
    if (!can_write_product(path, target, gui)) return refuse_unwritable(path, gui);
    run_msg(gui, "Creating Excel file " + book_name);
    const std::string write_failed = "ERROR writing Excel file " + book_name + ". Try closing file and process again.";

    // 4. Units and colour.
    const UnitChoice units = choose_units(ses_version.state());

    // 5. Build the workbook in a temporary file beside the target (or, where
    // the folder takes no new file, in the temporary folder for a write in
    // place).
    std::optional<ProductFile> product;
    try {
        product.emplace(path);
    } catch (const std::exception& e) {
        log::error("Excel file " + path.string() + ": " + e.what());
        run_failed(gui, write_failed);
        return ProductOutcome::failed(write_failed, true);
    }
    const SheetContext sheet_cx{units, file_name, file_time, ses_version.text()};
    std::vector<xlsx::Sheet> sheets;
    std::vector<std::string> sheet_names;
    std::deque<ResultTable> kept;  // tables made here for their sheets
    std::string build_error;
    const size_t rows_per_sheet = max_sheet_rows > 5 ? max_sheet_rows - 5 : 1;
    try {
        // One table, over as many worksheets as its rows need. The table is
        // read when the workbook is written: one made for its sheets goes to
        // `kept` first.
        auto write_table = [&](const std::string& sheet, const ResultTable& table) {
            const size_t rows = table.rows();
            const size_t parts = rows == 0 ? 1 : (rows + rows_per_sheet - 1) / rows_per_sheet;
            std::vector<std::string> names;
            for (size_t p = 0; p < parts; ++p) {
                std::string name = p == 0 ? sheet : sheet + " (" + std::to_string(p + 1) + ")";
                if (const std::string problem = xlsx::sheet_name_problem(name, sheet_names); !problem.empty())
                    throw BuildError("cannot name a worksheet " + name + ": " + problem);
                const size_t first = p * rows_per_sheet;
                const size_t last = std::min(rows, first + rows_per_sheet);
                sheets.push_back(table_sheet(sheet_cx, name, table, first, last));
                sheet_names.push_back(name);
                names.push_back(std::move(name));
            }
            if (parts > 1)
                run_msg(gui, "Table " + sheet + " has " + std::to_string(rows) + " rows, more than a worksheet holds; written to " +
                                 std::to_string(parts) + " worksheets (" + join_names(names) + ").");
        };
        for (const auto& [code, table] : data) write_table(table.name, table);
        // SES's own messages, after the results, when the printout holds any.
        if (const ResultTable* messages = meta.table(SES_MESSAGES_KEY); messages && messages->rows() > 0) {
            ResultTable& named = kept.emplace_back(*messages);
            named.name = std::string(SES_MESSAGES_KEY);
            write_table(named.name, named);
        }
        // The input tables after them, by the same sheet writer.
        if (inputs)
            for (const auto& [name, table] : *inputs)
                if (table.rows() > 0) write_table(name, table);
    } catch (const std::exception& e) {
        build_error = e.what();
    }
    // A table that could not be built: the rest of the workbook is still written.
    const std::string built_in_part = report_unbuilt_part(book_name, build_error, gui);
    if (sheets.empty()) {
        // A workbook holds at least one worksheet.
        xlsx::Sheet empty;
        empty.name = "Sheet1";
        sheets.push_back(std::move(empty));
    }

    // Document properties, then the file.
    xlsx::Book book;
    book.title = file_name;
    book.subject = "SES Output in Tarnwick Format";
    book.author = "Tarnwick " + std::string(VERSION_NUMBER);
    book.comments = workbook_comments(made_from);
    book.formats = result_formats(units);
    book.office_theme = true;

    // 7-8. Write the package into the temporary file, check it, and put it
    // in place; the previous workbook stays until then.
    std::string failure;
    try {
        failure = xlsx::write_workbook(product->temp(), book, sheets);
    } catch (const std::exception& e) {
        failure = std::string("a cell cannot be written: ") + e.what();
    }
    if (failure.empty()) failure = finish_package(*product);
    if (!failure.empty()) {
        // The name is the printout's with its own suffix; the workbook's real
        // path follows.
        std::printf("Error writing %s.xlsx. Try closing file and trying again. (the workbook is %s)\n", file_name.c_str(),
                    shown_path(path.native()).c_str());
        std::fflush(stdout);
        log::error("Excel file " + path.string() + ": " + failure);
        run_failed(gui, write_failed);
        return ProductOutcome::failed(built_in_part.empty() ? write_failed : built_in_part, true);
    }
    run_done(gui, "Created Excel file " + book_name);
    ProductOutcome made = ProductOutcome::made({path});
    if (!built_in_part.empty()) made.add_failure(built_in_part, true);
    return made;
}

// One cell of a table column: numbers as numbers, texts as texts (never
// converted), infinities as the texts inf and -inf, empty cells left empty.
void write_cell(lxw_worksheet* ws, uint32_t row, uint16_t col, const Column& c, size_t r, lxw_format* fmt) {
    lxw_error e = LXW_NO_ERROR;
    switch (c.type) {
        case ColType::F64: {
            const double v = c.f[r];
            if (std::isnan(v)) {
                if (fmt) e = worksheet_write_blank(ws, row, col, fmt);
            } else if (std::isinf(v)) {
                e = worksheet_write_string(ws, row, col, v > 0 ? "inf" : "-inf", fmt);
            } else {
                e = worksheet_write_number(ws, row, col, v, fmt);
            }
            break;
        }
        case ColType::Text:
            if (r < c.s_null.size() && c.s_null[r]) {
                if (fmt) e = worksheet_write_blank(ws, row, col, fmt);
            } else {
                e = worksheet_write_string(ws, row, col, c.s[r].c_str(), fmt);
            }
            break;
        default:
            e = worksheet_write_number(ws, row, col, static_cast<double>(c.i[r]), fmt);
            break;
    }
    check(e, "cannot write a cell");
}

lxw_workbook* open_workbook(const ProductFile& product) {
    // Rows are written in order, each worksheet streamed through a scratch
    // file (constant memory). The scratch files go beside the product, on the
    // disk that must hold the product anyway; the writer falls back to the
    // system's temporary folder where the product's folder takes no new file.
    lxw_workbook_options opts{};
    opts.constant_memory = LXW_TRUE;
    std::string scratch = product.temp().parent_path().string();
    if (scratch.empty()) scratch = ".";
    opts.tmpdir = scratch.data();  // the writer keeps its own copy
    platform::use_fast_package_compression();
    return workbook_new_opt(product.temp().string().c_str(), &opts);
}

std::string finish_workbook(lxw_workbook* wb, ProductFile& product) {
    if (const lxw_error closed = workbook_close(wb); closed != LXW_NO_ERROR)
        return std::string("the workbook could not be closed: ") + lxw_strerror(closed);
    return finish_package(product);
}

std::string finish_package(ProductFile& product) {
    std::string failure = check_package(product.temp());
    if (failure.empty()) {
        try {
            product.commit();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    return failure;
}

}  // namespace excel_detail

ProductOutcome create_excel(const ProductTarget& target, const ResultSet& data, const OutputMetaData& meta,
                            StatusSink* gui, const std::vector<std::string>& made_from) {
    return excel_detail::create_excel(target, data, meta, gui, EXCEL_MAX_ROWS, made_from);
}

std::string report_unbuilt_part(const std::string& book_name, const std::string& build_error, StatusSink* gui) {
    if (build_error.empty()) return {};
    std::string line = "ERROR creating Excel file " + book_name + " in MEMORY before writing. Please contact " +
                       std::string(SUPPORT_ADDRESS) + " and quote this message: " + build_error;
    run_failed(gui, line);
    return line;
}

ProductOutcome create_excel(const ProductTarget& target, const ResultSet& data, const ResultSet& inputs,
                            const OutputMetaData& meta, StatusSink* gui) {
    return excel_detail::create_excel(target, data, meta, gui, EXCEL_MAX_ROWS, {}, &inputs);
}

}  // namespace tw
