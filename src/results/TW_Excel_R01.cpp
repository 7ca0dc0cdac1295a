// The results workbook: one worksheet per table, with a title block, a unit
// row, a coloured heading row with an autofilter, and frozen headings.
#include "results/TW_Excel_R01.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

struct Formats {
    lxw_format* title = nullptr;
    lxw_format* index_header = nullptr;
    lxw_format* value_header = nullptr;
    lxw_format* unit = nullptr;
    lxw_format* index_value = nullptr;
};

struct UnitChoice {
    bool ip = false;
    lxw_color_t colour = 0xF07F09;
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

// A failure while building the workbook (before the file is written).
struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void check(lxw_error e, const char* what) {
    if (e != LXW_NO_ERROR) throw BuildError(std::string(what) + ": " + lxw_strerror(e));
}


struct SheetContext {
    lxw_workbook* wb;
    const Formats& fmt;
    UnitChoice units;
    std::string file_name;
    std::string file_time;
    std::string ses_version;
};

// One worksheet: rows 1 to 5 in order (the title block, the units, the
// heading row), then the table rows [first, last).
void write_sheet(const SheetContext& cx, const std::string& sheet_name, const ResultTable& t, size_t first,
                 size_t last) {
    if (lxw_error e = workbook_validate_sheet_name(cx.wb, sheet_name.c_str()); e != LXW_NO_ERROR)
        throw BuildError("cannot name a worksheet " + sheet_name + ": " + lxw_strerror(e));
    lxw_worksheet* ws = workbook_add_worksheet(cx.wb, sheet_name.c_str());
    if (!ws) throw BuildError("cannot add the worksheet " + sheet_name);

    const lxw_col_t n = static_cast<lxw_col_t>(t.index.size());
    const lxw_col_t m = static_cast<lxw_col_t>(t.columns.size());

    // Title block; the sheet's long title stands in B3.
    check(worksheet_write_string(ws, 0, 0, "File Name:", cx.fmt.title), "cannot write the title block");
    check(worksheet_write_string(ws, 0, 1, cx.file_name.c_str(), nullptr), "cannot write the title block");
    check(worksheet_write_string(ws, 1, 0, "File Time:", cx.fmt.title), "cannot write the title block");
    check(worksheet_write_string(ws, 1, 1, cx.file_time.c_str(), nullptr), "cannot write the title block");
    check(worksheet_write_string(ws, 2, 0, "Data:", cx.fmt.title), "cannot write the title block");
    std::string_view title = sheet_title(t.name);
    std::string b3 = title.empty() ? std::string("From worksheet name") : std::string(title);
    check(worksheet_write_string(ws, 2, 1, b3.c_str(), nullptr), "cannot write the title block");

    // Row 4: the labels, then the units above the value columns; a unit
    // takes the place of a label where the two meet.
    std::vector<const ColumnUnit*> unit_of(m, nullptr);
    for (lxw_col_t i = 0; i < m; ++i) unit_of[i] = column_unit(t.columns[i].name);
    auto unit_at = [&](lxw_col_t col) -> const ColumnUnit* {
        if (col < n || col >= n + m) return nullptr;
        return unit_of[col - n];
    };
    if (!unit_at(0))
        check(worksheet_write_string(ws, 3, 0, "Units:", cx.fmt.title), "cannot write the title block");
    if (!unit_at(1))
        check(worksheet_write_string(ws, 3, 1, cx.ses_version.c_str(), nullptr), "cannot write the title block");
    for (lxw_col_t i = 0; i < m; ++i) {
        if (!unit_of[i]) continue;
        const std::string u(cx.units.ip ? unit_of[i]->ip : unit_of[i]->si);
        check(worksheet_write_string(ws, 3, n + i, u.c_str(), cx.fmt.unit), "cannot write a unit");
    }

    // Row 5: the heading row.
    if (m > 0) check(worksheet_set_row(ws, 4, LXW_DEF_ROW_HEIGHT, cx.fmt.value_header), "cannot format row 5");
    if (n == 0 && m == 0)
        check(worksheet_write_blank(ws, 4, 0, cx.fmt.index_header), "cannot write the heading row");
    for (lxw_col_t k = 0; k < n; ++k)
        check(worksheet_write_string(ws, 4, k, t.index[k].name.c_str(), cx.fmt.index_header),
              "cannot write the heading row");
    for (lxw_col_t i = 0; i < m; ++i)
        check(worksheet_write_string(ws, 4, n + i, t.columns[i].name.c_str(), nullptr),
              "cannot write the heading row");

    const lxw_col_t last_col = (n + m) > 0 ? static_cast<lxw_col_t>(n + m - 1) : 0;
    check(worksheet_autofilter(ws, 4, 0, 4, last_col), "cannot set the autofilter");
    worksheet_freeze_panes(ws, 5, n);

    // Data rows, index values repeated in every row.
    lxw_row_t row = 5;
    for (size_t r = first; r < last; ++r, ++row) {
        for (lxw_col_t k = 0; k < n; ++k) excel_detail::write_cell(ws, row, k, t.index[k], r, cx.fmt.index_value);
        for (lxw_col_t i = 0; i < m; ++i) excel_detail::write_cell(ws, row, n + i, t.columns[i], r, nullptr);
    }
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

std::string_view sheet_title(std::string_view table_name) {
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
                            StatusSink* gui, size_t max_sheet_rows, const std::vector<std::string>& made_from) {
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
    if (!can_write_product(path, target, gui)) {
        const std::string refused = "The file " + shown_path(path.native()) + " cannot be written. Try closing the file.";
        run_failed(gui, refused);
        return ProductOutcome::failed(refused, true);
    }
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
    lxw_workbook* wb = open_workbook(*product);
    if (!wb) {
        log::error("Excel file " + path.string() + ": the workbook writer could not start");
        run_failed(gui, write_failed);
        return ProductOutcome::failed(write_failed, true);
    }
    Formats fmt;
    std::string build_error;
    const size_t rows_per_sheet = max_sheet_rows > 5 ? max_sheet_rows - 5 : 1;
    try {
        fmt.title = workbook_add_format(wb);
        fmt.index_header = workbook_add_format(wb);
        fmt.value_header = workbook_add_format(wb);
        fmt.unit = workbook_add_format(wb);
        fmt.index_value = workbook_add_format(wb);
        if (!fmt.title || !fmt.index_header || !fmt.value_header || !fmt.unit || !fmt.index_value)
            throw BuildError("cannot define the cell formats");
        format_set_bold(fmt.title);
        for (lxw_format* f : {fmt.index_header, fmt.value_header}) {
            format_set_bold(f);
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, units.colour);
        }
        format_set_align(fmt.unit, LXW_ALIGN_CENTER);
        format_set_bold(fmt.index_value);
        format_set_border(fmt.index_value, LXW_BORDER_THIN);
        format_set_align(fmt.index_value, LXW_ALIGN_CENTER);
        format_set_align(fmt.index_value, LXW_ALIGN_VERTICAL_TOP);
        const SheetContext sheet_cx{wb, fmt, units, file_name, file_time, ses_version.text()};

        // One table, over as many worksheets as its rows need.
        auto write_table = [&](const std::string& sheet, const ResultTable& table) {
            const size_t rows = table.rows();
            const size_t parts = rows == 0 ? 1 : (rows + rows_per_sheet - 1) / rows_per_sheet;
            std::vector<std::string> names;
            for (size_t p = 0; p < parts; ++p) {
                std::string name = p == 0 ? sheet : sheet + " (" + std::to_string(p + 1) + ")";
                const size_t first = p * rows_per_sheet;
                const size_t last = std::min(rows, first + rows_per_sheet);
                write_sheet(sheet_cx, name, table, first, last);
                names.push_back(std::move(name));
            }
            if (parts > 1)
                run_msg(gui, "Table " + sheet + " has " + std::to_string(rows) + " rows, more than a worksheet holds; written to " +
                                 std::to_string(parts) + " worksheets (" + join_names(names) + ").");
        };
        for (const auto& [code, table] : data) write_table(table.name, table);
        // SES's own messages, after the results, when the printout holds any.
        if (const ResultTable* messages = meta.table(SES_MESSAGES_KEY); messages && messages->rows() > 0) {
            ResultTable named = *messages;
            named.name = std::string(SES_MESSAGES_KEY);
            write_table(named.name, named);
        }
    } catch (const std::exception& e) {
        build_error = e.what();
    }
    // A table that could not be built: the rest of the workbook is still written.
    std::string built_in_part;
    if (!build_error.empty()) {
        built_in_part = "ERROR creating Excel file " + book_name + " in MEMORY before writing. Please contact " +
                        std::string(SUPPORT_ADDRESS) + " and quote this message: " + build_error;
        run_failed(gui, built_in_part);
    }

    // Document properties, then the file.
    const std::string& title = file_name;
    const std::string author = "Tarnwick " + std::string(VERSION_NUMBER);
    const std::string comments = workbook_comments(made_from);
    lxw_doc_properties props{};
    props.title = const_cast<char*>(title.c_str());
    props.subject = const_cast<char*>("SES Output in Tarnwick Format");
    props.author = const_cast<char*>(author.c_str());
    props.comments = const_cast<char*>(comments.c_str());
    workbook_set_properties(wb, &props);

    // 7-8. Close the package into the temporary file, check it, and put it
    // in place; the previous workbook stays until then.
    const std::string failure = finish_workbook(wb, *product);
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

std::string check_package(const fs::path& book) {
    int zerr = 0;
    zip_t* z = zip_open(book.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    if (!z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, zerr);
        std::string text = std::string("the package cannot be read back: ") + zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return text;
    }
    std::string problem;
    const zip_int64_t entries = zip_get_num_entries(z, 0);
    if (entries <= 0) problem = "the package has no parts";
    std::vector<char> buf(1 << 16);
    for (zip_int64_t k = 0; problem.empty() && k < entries; ++k) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, static_cast<zip_uint64_t>(k), 0, &st) != 0) {
            problem = std::string("a part cannot be read: ") + zip_strerror(z);
            break;
        }
        const std::string name = st.name ? st.name : "?";
        if (st.size == 0) {
            problem = "the part " + name + " is empty";
            break;
        }
        // Read the whole part (its check sum is tested at the end) and look at
        // how it ends: every part of the package is XML.
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(k), 0);
        if (!f) {
            problem = "the part " + name + " cannot be read: " + zip_strerror(z);
            break;
        }
        char last = 0;
        zip_uint64_t total = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
            if (n < 0) {
                problem = "the part " + name + " is damaged: " + zip_file_strerror(f);
                break;
            }
            if (n == 0) break;
            total += static_cast<zip_uint64_t>(n);
            for (zip_int64_t i = n; i > 0; --i) {
                const char c = buf[static_cast<size_t>(i - 1)];
                if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                    last = c;
                    break;
                }
            }
        }
        zip_fclose(f);
        if (problem.empty() && total != st.size) problem = "the part " + name + " is cut short";
        if (problem.empty() && last != '>') problem = "the part " + name + " does not end its XML";
    }
    zip_discard(z);
    return problem;
}

}  // namespace excel_detail

ProductOutcome create_excel(const ProductTarget& target, const ResultSet& data, const OutputMetaData& meta,
                            StatusSink* gui, const std::vector<std::string>& made_from) {
    return excel_detail::create_excel(target, data, meta, gui, EXCEL_MAX_ROWS, made_from);
}

}  // namespace tw
