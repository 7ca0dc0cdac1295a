// A workbook written as a stream of rows, for workbooks too large to build
// cell by cell in a general writer: sheets of inline texts and numbers in three
// styles (plain, bold, underlined) or in the workbook's own cell formats (font,
// solid fill, thin border, alignment), formatted rows, a frozen pane, an
// autofilter, and the document properties.
//
// Each sheet's rows are asked for in blocks, on every processor; a block's
// XML is compressed as soon as it is made and the package is written in order.
// Numbers are written as the general workbook writer writes them (16
// significant digits), so both give the same cells.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw::xlsx {

inline constexpr uint32_t MAX_ROWS = 1048576;
inline constexpr uint32_t MAX_COLS = 16384;
inline constexpr size_t MAX_TEXT = 32767;  // characters in one cell

enum class Style : uint8_t { plain = 0, bold = 1, underline = 2 };

// A cell format of a workbook's own table of formats, counted from 0 (the
// plain cell). Without a table of its own a workbook has the three Styles.
using FormatId = uint16_t;

enum class HAlign : uint8_t { general, center };
enum class VAlign : uint8_t { bottom, top };  // bottom is a cell's default

struct Format {
    bool bold = false;
    bool underline = false;
    bool fill = false;       // a solid fill of fill_rgb
    uint32_t fill_rgb = 0;   // 0xRRGGBB
    bool thin_border = false;  // on all four sides
    HAlign horizontal = HAlign::general;
    VAlign vertical = VAlign::bottom;
};

// The parts of a package besides the sheets.
struct Book {
    std::string title;
    std::string subject;   // document properties, left out when empty
    std::string author;    // the creator and the last to modify
    std::string comments;
    // Cell formats; empty for the three Styles. The first is the plain cell.
    std::vector<Format> formats;
    // The package as a desktop spreadsheet writes it: a theme part, fonts in
    // the theme's colour, the workbook's file version and an (empty) company.
    bool office_theme = false;
};

// A range of cells, rows and columns counted from 0.
struct Range {
    uint32_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;
};

// What a sheet cannot hold (a cell out of range or out of order, an infinite
// number, a text too long, a bad sheet name).
struct ContentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The cells of one row, given in increasing column order.
class RowCells {
public:
    void text(uint32_t col, std::string_view s, Style style = Style::plain);
    void number(uint32_t col, double v);  // NaN leaves the cell empty
    // With a format of the workbook's table (Book::formats).
    void text(uint32_t col, std::string_view s, FormatId format);
    void number(uint32_t col, double v, FormatId format);  // NaN leaves the cell empty
    void integer(uint32_t col, int64_t v, FormatId format = 0);  // the number v, exactly as number() writes it
    void blank(uint32_t col, FormatId format);                   // an empty cell with a format
    // The row's own format (for its cells without one); before its first cell.
    void row_format(FormatId format);

private:
    friend struct BlockWriter;
    void open_cell(uint32_t col, FormatId format);
    void open_row();
    std::string* out_ = nullptr;
    char row_text_[12] = {};
    size_t row_len_ = 0;
    int64_t last_col_ = -1;
    uint32_t first_col_ = 0;
    FormatId row_format_ = 0;
    bool row_open_ = false;
    size_t formats_ = 3;  // how many formats the workbook has
};

struct Sheet {
    std::string name;
    uint32_t rows = 0;  // rows 0 .. rows-1 are asked for
    // Called for every row, from several threads at once; must only read.
    std::function<void(uint32_t row, RowCells& cells)> row;
    // Rows above freeze_row and columns left of freeze_col stay in view (0: none).
    uint32_t freeze_row = 0;
    uint32_t freeze_col = 0;
    // The range of an autofilter (its heading row), when the sheet has one.
    bool has_autofilter = false;
    Range autofilter;
};

// "" when a workbook can hold a sheet of this name after the sheets named in
// `before` (names differing in case count as the same), else why not.
std::string sheet_name_problem(std::string_view name, const std::vector<std::string>& before);

// Writes the workbook at `path`, with `comments` (when not empty) in its
// document properties. Throws ContentError (or what a row function throws)
// when the sheets cannot be written as given; returns "" or, when the file
// could not be written, the reason.
std::string write_workbook(const std::filesystem::path& path, const std::string& title,
                           const std::vector<Sheet>& sheets, const std::string& comments = "");
// The same with the parts of the package described by `book`.
std::string write_workbook(const std::filesystem::path& path, const Book& book, const std::vector<Sheet>& sheets);

// The text a number cell holds ("%.16G").
size_t number_text(double v, char* out);  // out holds at least 32 characters

// "A", "Z", "AA", ... for a column counted from 0.
std::string column_name(uint32_t col);

}  // namespace tw::xlsx
