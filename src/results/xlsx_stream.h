// A workbook written as a stream of rows, for workbooks too large to build
// cell by cell in a general writer: sheets of inline texts and numbers in three
// styles (plain, bold, underlined), a frozen pane and a title.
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

private:
    friend struct BlockWriter;
    void open_cell(uint32_t col, Style style);
    std::string* out_ = nullptr;
    char row_text_[12] = {};
    size_t row_len_ = 0;
    int64_t last_col_ = -1;
    uint32_t first_col_ = 0;
};

struct Sheet {
    std::string name;
    uint32_t rows = 0;  // rows 0 .. rows-1 are asked for
    // Called for every row, from several threads at once; must only read.
    std::function<void(uint32_t row, RowCells& cells)> row;
    // Rows above freeze_row and columns left of freeze_col stay in view (0: none).
    uint32_t freeze_row = 0;
    uint32_t freeze_col = 0;
};

// Writes the workbook at `path`, with `comments` (when not empty) in its
// document properties. Throws ContentError (or what a row function throws)
// when the sheets cannot be written as given; returns "" or, when the file
// could not be written, the reason.
std::string write_workbook(const std::filesystem::path& path, const std::string& title,
                           const std::vector<Sheet>& sheets, const std::string& comments = "");

// The text a number cell holds ("%.16G").
size_t number_text(double v, char* out);  // out holds at least 32 characters

// "A", "Z", "AA", ... for a column counted from 0.
std::string column_name(uint32_t col);

}  // namespace tw::xlsx
