/*
 * Streams a list of sheets into a zipped SpreadsheetML package. write_workbook checks the sheets
 * and formats and splits every sheet into blocks of rows. A pool of threads runs each block
 * through BlockWriter, which asks the sheet for each row through RowCells and deflates the
 * resulting XML into pieces. The calling thread waits until all blocks of a sheet are done,
 * because the sheet's head carries the extent of its cells. It then writes head, pieces and tail
 * as one zip entry, sheet after sheet, followed by the workbook, styles, theme and property parts.
 */
#include "results/xlsx_stream.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>

#include "core/utf8.h"
#include "platform/worker.h"
#include "results/zip_stream.h"

namespace tw::xlsx {

namespace {

// Each block is one job for a worker; its compressed pieces stay in memory until the calling
// thread writes its sheet.
constexpr uint32_t BLOCK_ROWS = 1024;      // rows asked for at a time
// A block's XML buffer is deflated and cleared once it reaches this size, so pieces are about this
// large except the last of each block.
constexpr size_t PIECE_BYTES = 4u << 20;   // XML compressed as one piece
constexpr int LEVEL = 1;                   // fastest deflate: the package is a third larger than at 6

const char* const MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const XML_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Appends XML character data; `attribute` also escapes quotes. Bytes that are
// not UTF-8 become U+FFFD and control characters XML cannot hold become
// _xHHHH_. Returns the length in UTF-16 units, as the cell limit counts.
size_t append_escaped(std::string& out, std::string_view s, bool attribute) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        // The code point at i and its length in bytes.
        auto [cp, len, valid] = decode_utf8(s, i);
        if (!valid || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Each byte of a malformed sequence, or of a surrogate (which XML
            // cannot hold), becomes U+FFFD.
            out += "\xEF\xBF\xBD";
            ++units;
            // Only one byte is skipped, so the bytes after a bad lead byte are decoded afresh,
            // each becoming its own U+FFFD or character.
            ++i;
            continue;
        }
        // A code point above U+FFFF takes a surrogate pair: an emoji counts 2, while 'é' counts 1
        // though it is two bytes.
        units += cp > 0xFFFF ? 2 : 1;
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // In element text a double quote stays literal; apostrophes are left as they are, since
        // attributes here are double-quoted.
        case '"': out += attribute ? "&quot;" : "\""; break;
        default:
            // Tab, LF and CR are legal XML; any other code point below 0x20 is written as _x00HH_,
            // e.g. 0x01 as _x0001_.
            if (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') {
                static const char hex[] = "0123456789ABCDEF";
                out += "_x00";
                out.push_back(hex[cp >> 4]);
                out.push_back(hex[cp & 15]);
                out.push_back('_');
            } else {
                // Everything else is copied as its original bytes.
                out.append(s.substr(i, len));
            }
        }
        i += len;
    }
    return units;
}

// Attribute escaping, also used for element text in the package parts, where the extra &quot; does
// no harm.
std::string escaped(std::string_view s) {
    std::string out;
    append_escaped(out, s, true);
    return out;
}

// Bijective base 26 from a zero-based column: letters are made least significant first, then
// reversed. For col 27, c = 28 gives 'B', then c = 1 gives 'A', so the name is AB; col 0 is A and
// col 25 is Z.
void append_column(std::string& out, uint32_t col) {
    char buf[4];
    int n = 0;
    for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26) buf[n++] = static_cast<char>('A' + (c - 1) % 26);
    while (n > 0) out.push_back(buf[--n]);
}

// Zero-based row and column to an A1 reference, e.g. (4, 0) to A5.
std::string cell_name(uint32_t row, uint32_t col) {
    std::string s;
    append_column(s, col);
    s += std::to_string(row + 1);
    return s;
}

// XML whitespace; a text cell that starts or ends with one asks for xml:space preserve.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// 24 bytes hold any uint64_t, which has at most 20 digits.
void append_number(std::string& out, uint64_t v) {
    char buf[24];
    out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

// "A5" or "A5:F5" ($A$5:$F$5 when `absolute`).
std::string range_text(const Range& r, bool absolute) {
    auto one = [&](uint32_t row, uint32_t col) {
        std::string t;
        if (absolute) t += '$';
        append_column(t, col);
        if (absolute) t += '$';
        append_number(t, row + 1);
        return t;
    };
    std::string t = one(r.first_row, r.first_col);
    // A single cell is written without a colon.
    if (r.first_row != r.last_row || r.first_col != r.last_col) t += ":" + one(r.last_row, r.last_col);
    return t;
}

// A sheet's name in a formula: quoted (quotes doubled) unless it is a plain word.
std::string quoted_sheet_name(const std::string& name) {
    // Plain means non-empty, not starting with a digit, and made only of ASCII letters, digits,
    // '_' and '.'; any other byte, UTF-8 included, forces quoting. E.g. Flow rates gives 'Flow
    // rates' and a'b gives 'a''b'.
    bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            plain = false;
    if (plain) return name;
    std::string q = "'";
    for (char c : name) {
        if (c == '\'') q += '\'';
        q += c;
    }
    return q + "'";
}

}  // namespace

std::string_view office_theme_part();  // xlsx_theme.cpp

namespace {

// 10^0 to 10^19, the largest power of ten a uint64_t holds; indexed by the scale, which
// sixteen_digits keeps within 0 to 19.
constexpr uint64_t POW10[] = {1ull,
                              10ull,
                              100ull,
                              1000ull,
                              10000ull,
                              100000ull,
                              1000000ull,
                              10000000ull,
                              100000000ull,
                              1000000000ull,
                              10000000000ull,
                              100000000000ull,
                              1000000000000ull,
                              10000000000000ull,
                              100000000000000ull,
                              1000000000000000ull,
                              10000000000000000ull,
                              100000000000000000ull,
                              1000000000000000000ull,
                              10000000000000000000ull};

// The 16 significant digits of |v| for 1E-4 <= |v| < 1E16, rounded exactly
// from the binary value, with the decimal exponent of the first: false where
// the value is a tie or rounds up to the next power of ten (left to the
// general path).
bool sixteen_digits(double v, uint64_t& digits, int& exponent) {
    int e2 = 0;
    const double m = std::frexp(std::fabs(v), &e2);  // |v| = m * 2^e2, 0.5 <= m < 1
    // m has 53 significant bits, so scaling it by 2^53 gives an exact integer mantissa.
    const uint64_t mant = static_cast<uint64_t>(std::ldexp(m, 53));  // exact: |v| = mant * 2^(e2 - 53)
    const int q = e2 - 53;
    // The decimal exponent, from the binary one, corrected by comparison below.
    int e10 = static_cast<int>(std::floor((e2 - 1) * 0.30102999566398120));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int scale = 15 - e10;  // digits = round(|v| * 10^scale)
        // |v| from 1E-4 to below 1E16 has e10 from -4 to 15, so scale from 19 to 0; a guess
        // outside gives up.
        if (scale < 0 || scale > 19) return false;
        // The 53-bit mantissa times at most 10^19 stays below 2^117, so the product fits in 128
        // bits.
        unsigned __int128 n = static_cast<unsigned __int128>(mant) * POW10[scale];
        uint64_t r = 0;
        // A non-negative q means |v| is an integer of at least 2^52, so the product only needs a
        // left shift; larger shifts or a result past 64 bits go to the general path.
        if (q >= 0) {
            if (q > 10) return false;
            n <<= q;
            if (n >> 64) return false;
            r = static_cast<uint64_t>(n);
        } else {
            // A negative q divides by 2^shift: whole is the truncated quotient and rem the dropped
            // bits, compared with half to round to nearest.
            const int shift = -q;
            if (shift >= 127) return false;
            const unsigned __int128 one = static_cast<unsigned __int128>(1) << shift;
            const unsigned __int128 rem = n & (one - 1);
            const unsigned __int128 half = one >> 1;
            const unsigned __int128 whole = n >> shift;
            if (whole >> 64) return false;
            r = static_cast<uint64_t>(whole);
            if (rem == half) return false;  // a tie: as printf rounds it
            if (rem > half) ++r;
        }
        // Fewer than 16 digits: the exponent guess was one too high, so retry with one more digit
        // of scale.
        if (r < POW10[15]) {
            --e10;
            continue;
        }
        if (r >= POW10[16]) {
            // At or above 10^17 - 5, one digit less would round up to 10^16, a 17-digit result at
            // the next power of ten, which is left to the general path.
            if (attempt == 0 && r >= POW10[16] * 10 - 5) return false;
            ++e10;
            continue;
        }
        digits = r;
        exponent = e10;
        return true;
    }
    // Two attempts did not land in [10^15, 10^16).
    return false;
}

}  // namespace

size_t number_text(double v, char* out) {
    // printf's %.16G: 16 significant digits, trailing zeros dropped, an
    // exponent below 1E-4 and from 1E+16. Numbers written without an
    // exponent are made from their exactly rounded digits; the rest by the
    // library.
    const double a = std::fabs(v);
    // %.16G uses plain notation for decimal exponents -4 to 15, which is exactly this range.
    if (a >= 1e-4 && a < 1e16) {
        uint64_t digits = 0;
        int e10 = 0;
        if (sixteen_digits(v, digits, e10)) {
            char d[16];
            for (int k = 15; k >= 0; --k) {
                d[k] = static_cast<char>('0' + digits % 10);
                digits /= 10;
            }
            int used = 16;
            while (used > 1 && d[used - 1] == '0') --used;
            char* o = out;
            if (std::signbit(v)) *o++ = '-';
            // E.g. 1000 has digits 1000000000000000 and e10 = 3: used = 1 and whole = 4, so the
            // missing integer places are padded with '0' to give 1000.
            if (e10 >= 0) {
                const int whole = e10 + 1;
                for (int k = 0; k < whole; ++k) *o++ = k < used ? d[k] : '0';
                if (used > whole) {
                    *o++ = '.';
                    for (int k = whole; k < used; ++k) *o++ = d[k];
                }
            } else {
                *o++ = '0';
                *o++ = '.';
                // E.g. 0.00012 has e10 = -4: three zeros follow "0.", then the used digits 12,
                // giving 0.00012.
                for (int k = -1; k > e10; --k) *o++ = '0';
                for (int k = 0; k < used; ++k) *o++ = d[k];
            }
            return static_cast<size_t>(o - out);
        }
    }
    // Zero lies outside the fast path; a negative zero keeps its sign as -0.
    if (v == 0) {
        char* o = out;
        if (std::signbit(v)) *o++ = '-';
        *o++ = '0';
        return static_cast<size_t>(o - out);
    }
    // General format with precision 16 gives the form of %.16G with a lowercase exponent, made
    // uppercase below; the caller's buffer must hold 32 characters.
    const auto r = std::to_chars(out, out + 32, v, std::chars_format::general, 16);
    for (char* q = out; q < r.ptr; ++q)
        if (*q == 'e') *q = 'E';
    return static_cast<size_t>(r.ptr - out);
}

// Public form of append_column: 0 gives A, 26 gives AA.
std::string column_name(uint32_t col) {
    std::string s;
    append_column(s, col);
    return s;
}

// Writes the row's opening tag using the row number BlockWriter prepared; a row format adds s and
// customFormat. Called by the row's first cell, or by BlockWriter for a formatted row without
// cells.
void RowCells::open_row() {
    std::string& o = *out_;
    o += "<row r=\"";
    o.append(row_text_, row_len_);
    if (row_format_ != 0) {
        o += "\" s=\"";
        append_number(o, row_format_);
        o += "\" customFormat=\"1";
    }
    o += "\">";
    // Once the row is open, its format can no longer change.
    row_open_ = true;
}

void RowCells::row_format(FormatId format) {
    // The row tag with its s attribute is written when the first cell opens.
    if (row_open_) throw ContentError("a row's format comes before its cells");
    if (format >= formats_) throw ContentError("a row has a format the workbook does not have");
    row_format_ = format;
}

void RowCells::open_cell(uint32_t col, FormatId format) {
    if (col >= MAX_COLS) throw ContentError("a cell lies beyond the last column of a sheet");
    // last_col_ is -1 before the first cell, so comparing as int64_t lets column 0 pass; equal or
    // lower columns fail, keeping references strictly ascending.
    if (static_cast<int64_t>(col) <= last_col_) throw ContentError("the cells of a row are not in column order");
    if (format >= formats_) throw ContentError("a cell has a format the workbook does not have");
    std::string& o = *out_;
    // The first cell opens the row and records where the row's cells start, for the sheet's
    // extent.
    if (last_col_ < 0) {
        first_col_ = col;
        open_row();
    }
    last_col_ = col;
    o += "<c r=\"";
    append_column(o, col);
    o.append(row_text_, row_len_);
    o.push_back('"');
    // The cell tag is left unclosed: each caller ends it with "/>", a value or a type.
    if (format != 0) {
        o += " s=\"";
        append_number(o, format);
        o.push_back('"');
    }
}

// Style is used directly as a format id, matching the order of style_formats.
void RowCells::text(uint32_t col, std::string_view s, Style style) { text(col, s, static_cast<FormatId>(style)); }

void RowCells::number(uint32_t col, double v) { number(col, v, 0); }

// A cell with no value, kept for its format.
void RowCells::blank(uint32_t col, FormatId format) {
    open_cell(col, format);
    out_->append("/>");
}

void RowCells::integer(uint32_t col, int64_t v, FormatId format) {
    // Up to 16 digits the number's text is the integer's; beyond, as a real.
    constexpr int64_t EXACT = 9999999999999999;
    // E.g. 12345678901234567 goes through double and is written as 1.234567890123457E+16.
    if (v > EXACT || v < -EXACT) return number(col, static_cast<double>(v), format);
    open_cell(col, format);
    std::string& o = *out_;
    char buf[24];
    o += "><v>";
    o.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
    o += "</v></c>";
}

// Inline strings keep each text in its own cell rather than in a shared string table.
void RowCells::text(uint32_t col, std::string_view s, FormatId format) {
    open_cell(col, format);
    std::string& o = *out_;
    o += " t=\"inlineStr\"><is><t";
    // Without xml:space preserve, XML readers may drop leading and trailing whitespace.
    if (!s.empty() && (is_space(s.front()) || is_space(s.back()))) o += " xml:space=\"preserve\"";
    o.push_back('>');
    // The check follows the append, so a text that is too long leaves partial XML; the
    // ContentError ends the job and the whole workbook.
    if (append_escaped(o, s, false) > MAX_TEXT) throw ContentError("a text is longer than a cell holds");
    o += "</t></is></c>";
}

void RowCells::number(uint32_t col, double v, FormatId format) {
    // NaN writes no cell at all and does not advance the column order.
    if (std::isnan(v)) return;
    if (std::isinf(v)) throw ContentError("a number cell cannot hold an infinite value");
    open_cell(col, format);
    std::string& o = *out_;
    char buf[32];
    const size_t n = number_text(v, buf);
    o += "><v>";
    o.append(buf, n);
    o += "</v></c>";
}

// Makes the XML of a run of rows, compressed in pieces.
struct BlockWriter {
    // Deflated pieces in row order, plus the extent of the cells made; a min_row of UINT32_MAX
    // means no cell was made.
    std::vector<zipstream::Piece> pieces;
    uint32_t min_row = UINT32_MAX, max_row = 0, min_col = UINT32_MAX, max_col = 0;

    // `xml` is the calling thread's buffer, empty on entry and on return.
    void write(const Sheet& sheet, size_t formats, uint32_t first, uint32_t last, std::string& xml) {
        // One RowCells serves every row of the block; the fields reset below start each row
        // afresh.
        RowCells cells;
        cells.out_ = &xml;
        cells.formats_ = formats;
        for (uint32_t r = first; r < last; ++r) {
            // The one-based row number is formatted once per row and reused in the row tag and in
            // every cell reference.
            cells.row_len_ = static_cast<size_t>(std::to_chars(cells.row_text_, cells.row_text_ + sizeof cells.row_text_, r + 1).ptr -
                                                 cells.row_text_);
            cells.last_col_ = -1;
            cells.row_format_ = 0;
            cells.row_open_ = false;
            sheet.row(r, cells);
            // A formatted row without cells: open_row ends in '>', which is replaced by '/' and
            // followed by '>', so the tag closes itself. Rows with neither cells nor a format are
            // left out.
            if (!cells.row_open_ && cells.row_format_ != 0) {
                cells.open_row();
                xml.back() = '/';
                xml += '>';
            } else if (cells.row_open_) {
                xml += "</row>";
            }
            if (cells.last_col_ >= 0) {
                min_row = std::min(min_row, r);
                // Rows ascend, so the latest row with cells is the maximum.
                max_row = r;
                max_col = std::max(max_col, static_cast<uint32_t>(cells.last_col_));
                min_col = std::min(min_col, cells.first_col_);
            }
            if (xml.size() >= PIECE_BYTES) {
                // Pieces are deflated as non-final, so the entry's stream continues into the next
                // piece; only the sheet tail is passed true.
                pieces.push_back(zipstream::deflate_piece(xml, false, LEVEL));
                xml.clear();
            }
        }
        if (!xml.empty()) pieces.push_back(zipstream::deflate_piece(xml, false, LEVEL));
        // Leaves the thread's buffer empty for its next job.
        xml.clear();
    }
};

namespace {

// Each name is checked against those before it, so a repeat is caught at its second use; a sheet
// with rows must supply a row function.
void check_names(const std::vector<Sheet>& sheets) {
    if (sheets.empty()) throw ContentError("a workbook needs a sheet");
    std::vector<std::string> seen;
    for (const Sheet& s : sheets) {
        if (std::string problem = sheet_name_problem(s.name, seen); !problem.empty()) throw ContentError(problem);
        seen.push_back(s.name);
        if (s.rows > MAX_ROWS) throw ContentError("the sheet " + s.name + " has more rows than a sheet holds");
        if (s.freeze_row >= MAX_ROWS || s.freeze_col >= MAX_COLS)
            throw ContentError("the sheet " + s.name + " is frozen beyond its last row or column");
        if (s.rows > 0 && !s.row) throw ContentError("the sheet " + s.name + " has no rows to give");
    }
}

void check_formats(const std::vector<Sheet>& sheets, size_t formats) {
    // RowCells checks each format id against this count, and the styles part writes one entry per
    // format; 0 is the default format, so at least one is needed.
    if (formats == 0 || formats > 65535) throw ContentError("a workbook's formats must be 1 to 65535");
    for (const Sheet& s : sheets) {
        const Range& f = s.autofilter;
        // The autofilter range must be ordered and lie within a sheet's rows and columns.
        if (s.has_autofilter && (f.first_row > f.last_row || f.first_col > f.last_col || f.last_row >= MAX_ROWS ||
                                 f.last_col >= MAX_COLS))
            throw ContentError("the sheet " + s.name + " has an autofilter outside its cells");
    }
}

// The worksheet's opening, up to an open sheetData; the row pieces follow and sheet_tail closes
// it, so the three go in that order into one entry.
std::string sheet_head(const Sheet& s, bool first, uint32_t min_row, uint32_t max_row, uint32_t min_col, uint32_t max_col,
                       bool any) {
    std::string x = XML_HEAD;
    x += "<worksheet xmlns=\"";
    x += MAIN_NS;
    x += "\" xmlns:r=\"";
    x += REL_NS;
    x += "\"><dimension ref=\"";
    // A sheet without cells reports A1 as its dimension.
    if (!any) x += "A1";
    else {
        x += cell_name(min_row, min_col);
        if (min_row != max_row || min_col != max_col) x += ":" + cell_name(max_row, max_col);
    }
    x += "\"/><sheetViews><sheetView ";
    if (first) x += "tabSelected=\"1\" ";
    x += "workbookViewId=\"0\"";
    // Frozen rows above and columns to the left; topLeftCell is the first unfrozen cell. E.g.
    // freeze_row 1 and freeze_col 0 give ySplit 1, topLeftCell A2 and the bottom-left pane active.
    const uint32_t R = s.freeze_row, C = s.freeze_col;
    if (R == 0 && C == 0) {
        x += "/>";
    } else {
        x += "><pane";
        if (C) x += " xSplit=\"" + std::to_string(C) + "\"";
        if (R) x += " ySplit=\"" + std::to_string(R) + "\"";
        x += " topLeftCell=\"" + cell_name(R, C) + "\"";
        // With both splits there are three panes, each with its own selection.
        if (R && C) {
            x += " activePane=\"bottomRight\" state=\"frozen\"/>";
            x += "<selection pane=\"topRight\" activeCell=\"" + cell_name(0, C) + "\" sqref=\"" + cell_name(0, C) + "\"/>";
            x += "<selection pane=\"bottomLeft\" activeCell=\"" + cell_name(R, 0) + "\" sqref=\"" + cell_name(R, 0) + "\"/>";
            x += "<selection pane=\"bottomRight\"/>";
        } else if (R) {
            x += " activePane=\"bottomLeft\" state=\"frozen\"/><selection pane=\"bottomLeft\"/>";
        } else {
            x += " activePane=\"topRight\" state=\"frozen\"/><selection pane=\"topRight\"/>";
        }
        x += "</sheetView>";
    }
    x += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
    return x;
}

std::string sheet_tail(const Sheet& s) {
    std::string x = "</sheetData>";
    // The autofilter must follow sheetData; its range is written relative, as in A1:D10.
    if (s.has_autofilter) x += "<autoFilter ref=\"" + range_text(s.autofilter, false) + "\"/>";
    return x + "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
               "footer=\"0.3\"/></worksheet>";
}

// One override per sheet, numbered from 1, as the zip entries and workbook_rels are.
std::string content_types(size_t sheets, bool theme) {
    std::string x = XML_HEAD;
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/docProps/app.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
         "<Override PartName=\"/docProps/core.xml\" "
         "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    if (theme)
        x += "<Override PartName=\"/xl/theme/theme1.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";
    x += "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    for (size_t k = 1; k <= sheets; ++k)
        x += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(k) +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    x += "</Types>";
    return x;
}

std::string package_rels() {
    std::string x = XML_HEAD;
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument\" Target=\"xl/workbook.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
         "core-properties\" Target=\"docProps/core.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
    return x;
}

// Sheets take rId1 to rIdN, the theme rId N+1 when present, and styles the next. E.g. two sheets
// with a theme give rId3 to the theme and rId4 to styles; without a theme, styles is rId3.
std::string workbook_rels(size_t sheets, bool theme) {
    std::string x = XML_HEAD;
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (size_t k = 1; k <= sheets; ++k)
        x += "<Relationship Id=\"rId" + std::to_string(k) +
             "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
             "Target=\"worksheets/sheet" +
             std::to_string(k) + ".xml\"/>";
    if (theme)
        x += "<Relationship Id=\"rId" + std::to_string(++sheets) +
             "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
             "Target=\"theme/theme1.xml\"/>";
    x += "<Relationship Id=\"rId" + std::to_string(sheets + 1) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/></Relationships>";
    return x;
}

std::string workbook_part(const std::vector<Sheet>& sheets, bool theme) {
    std::string x = XML_HEAD;
    x += "<workbook xmlns=\"";
    x += MAIN_NS;
    x += "\" xmlns:r=\"";
    x += REL_NS;
    x += "\">";
    if (theme)
        x += "<fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
             "<workbookPr defaultThemeVersion=\"124226\"/>";
    x += "<bookViews><workbookView xWindow=\"240\" yWindow=\"15\" windowWidth=\"16095\" "
         "windowHeight=\"9660\"/></bookViews><sheets>";
    // sheetId and r:id are both the one-based position, tying each sheet to its relationship and
    // its worksheet part.
    for (size_t k = 0; k < sheets.size(); ++k)
        x += "<sheet name=\"" + escaped(sheets[k].name) + "\" sheetId=\"" + std::to_string(k + 1) + "\" r:id=\"rId" +
             std::to_string(k + 1) + "\"/>";
    x += "</sheets>";
    // Each autofilter's hidden name, in the order of the sheets' names.
    std::vector<size_t> filtered;
    for (size_t k = 0; k < sheets.size(); ++k)
        if (sheets[k].has_autofilter) filtered.push_back(k);
    // Sorted by sheet name, while localSheetId stays the zero-based position of the sheet. E.g. a
    // filter on rows 0 to 9 and columns 0 to 3 of Flows gives Flows!$A$1:$D$10.
    std::stable_sort(filtered.begin(), filtered.end(), [&](size_t a, size_t b) { return sheets[a].name < sheets[b].name; });
    if (!filtered.empty()) {
        x += "<definedNames>";
        for (size_t k : filtered)
            x += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" + std::to_string(k) + "\" hidden=\"1\">" +
                 escaped(quoted_sheet_name(sheets[k].name) + "!" + range_text(sheets[k].autofilter, true)) +
                 "</definedName>";
        x += "</definedNames>";
    }
    // fullCalcOnLoad asks the reader to recalculate when the file opens.
    x += "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    return x;
}

// The three Styles as a table of formats.
std::vector<Format> style_formats() {
    // Index 0 is plain, 1 bold, 2 underlined.
    std::vector<Format> f(3);
    f[1].bold = true;
    f[2].underline = true;
    return f;
}

std::string rgb_text(uint32_t rgb) {
    static const char hex[] = "0123456789ABCDEF";
    std::string t = "FF";
    // Alpha FF, then the low 24 bits as six hex digits: 0x00FF00 gives FF00FF00; higher bits are
    // dropped.
    for (int shift = 20; shift >= 0; shift -= 4) t.push_back(hex[(rgb >> shift) & 15]);
    return t;
}

// The cell formats, each font, fill and border written once, in the order of
// their first use.
std::string styles_part(const std::vector<Format>& formats, bool theme) {
    struct Font {
        bool bold, underline;
        bool operator==(const Font&) const = default;
    };
    std::vector<Font> fonts;
    std::vector<uint32_t> fills;  // colours of the solid fills
    bool border = false;
    std::string xfs;
    for (const Format& f : formats) {
        const Font font{f.bold, f.underline};
        // Fonts are shared by their bold and underline flags; the first format's font becomes font
        // 0.
        size_t font_id = std::find(fonts.begin(), fonts.end(), font) - fonts.begin();
        if (font_id == fonts.size()) fonts.push_back(font);
        size_t fill_id = 0;
        if (f.fill) {
            fill_id = std::find(fills.begin(), fills.end(), f.fill_rgb) - fills.begin();
            if (fill_id == fills.size()) fills.push_back(f.fill_rgb);
            // Fill ids 0 and 1 are the none and gray125 fills, which the styles part always writes
            // first, so solid fills start at 2.
            fill_id += 2;
        }
        // A single thin border entry serves all formats; border id 1 exists only when some format
        // uses it.
        border = border || f.thin_border;
        const bool aligned = f.horizontal != HAlign::general || f.vertical != VAlign::bottom;
        xfs += "<xf numFmtId=\"0\" fontId=\"" + std::to_string(font_id) + "\" fillId=\"" + std::to_string(fill_id) +
               "\" borderId=\"" + std::string(f.thin_border ? "1" : "0") + "\" xfId=\"0\"";
        if (font_id != 0) xfs += " applyFont=\"1\"";
        if (fill_id != 0) xfs += " applyFill=\"1\"";
        if (f.thin_border) xfs += " applyBorder=\"1\"";
        // Alignment is written only when it differs from general horizontal and bottom vertical.
        if (!aligned) {
            xfs += "/>";
            continue;
        }
        xfs += " applyAlignment=\"1\"><alignment";
        if (f.horizontal == HAlign::center) xfs += " horizontal=\"center\"";
        if (f.vertical == VAlign::top) xfs += " vertical=\"top\"";
        xfs += "/></xf>";
    }
    std::string x = XML_HEAD;
    x += "<styleSheet xmlns=\"";
    x += MAIN_NS;
    x += "\"><fonts count=\"" + std::to_string(fonts.size()) + "\">";
    for (const Font& f : fonts) {
        x += "<font>";
        if (f.bold) x += "<b/>";
        if (f.underline) x += "<u/>";
        x += theme ? "<sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/>"
                   : "<sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/><family val=\"2\"/>";
        x += "</font>";
    }
    x += "</fonts><fills count=\"" + std::to_string(fills.size() + 2) +
         "\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
    for (uint32_t rgb : fills)
        x += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + rgb_text(rgb) +
             "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    x += "</fills><borders count=\"" + std::string(border ? "2" : "1") +
         "\"><border><left/><right/><top/><bottom/><diagonal/></border>";
    if (border)
        x += "<border><left style=\"thin\"><color auto=\"1\"/></left><right style=\"thin\"><color auto=\"1\"/></right>"
             "<top style=\"thin\"><color auto=\"1\"/></top><bottom style=\"thin\"><color auto=\"1\"/></bottom>"
             "<diagonal/></border>";
    // cellXfs holds one entry per format, in order, so a FormatId is an index into it.
    x += "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"" +
         std::to_string(formats.size()) + "\">" + xfs +
         "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "<dxfs count=\"0\"/>";
    x += theme ? "<tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" defaultPivotStyle=\"PivotStyleLight16\"/>"
               : "<tableStyles count=\"0\"/>";
    x += "</styleSheet>";
    return x;
}

std::string core_part(const Book& book) {
    // Created and modified both carry the current UTC time in W3CDTF form, taken with the POSIX
    // gmtime_r. The title is always written; subject, creator, description and last modifier only
    // when they are non-empty.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::string x = XML_HEAD;
    x += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<dc:title>" +
         escaped(book.title) + "</dc:title>";
    if (!book.subject.empty()) x += "<dc:subject>" + escaped(book.subject) + "</dc:subject>";
    if (!book.author.empty()) x += "<dc:creator>" + escaped(book.author) + "</dc:creator>";
    if (!book.comments.empty()) x += "<dc:description>" + escaped(book.comments) + "</dc:description>";
    if (!book.author.empty()) x += "<cp:lastModifiedBy>" + escaped(book.author) + "</cp:lastModifiedBy>";
    x += std::string("<dcterms:created xsi:type=\"dcterms:W3CDTF\">") + stamp +
         "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + stamp +
         "</dcterms:modified></cp:coreProperties>";
    return x;
}

std::string app_part(const std::vector<Sheet>& sheets, bool theme) {
    // The sheet count and names come from the same list as the workbook part, in the same order.
    const std::string n = std::to_string(sheets.size());
    std::string x = XML_HEAD;
    x += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
         "<Application>Microsoft Excel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
         "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr>"
         "</vt:variant><vt:variant><vt:i4>" +
         n + "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" + n +
         "\" baseType=\"lpstr\">";
    for (const Sheet& s : sheets) x += "<vt:lpstr>" + escaped(s.name) + "</vt:lpstr>";
    x += "</vt:vector></TitlesOfParts>";
    if (theme) x += "<Company></Company>";
    x += "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>"
         "<HyperlinksChanged>false</HyperlinksChanged><AppVersion>12.0000</AppVersion></Properties>";
    return x;
}

struct Job {
    // One block of a sheet: rows from first up to last, exclusive. done is set by a worker under
    // the mutex and read by the calling thread in its wait.
    size_t sheet;
    uint32_t first, last;
    BlockWriter out;
    bool done = false;
};

}  // namespace

std::string sheet_name_problem(std::string_view name, const std::vector<std::string>& before) {
    const std::string shown(name);
    const size_t chars = utf8_length(name);
    if (chars == 0 || chars > 31 || name.find_first_of("[]:*?/\\") != std::string_view::npos || name.front() == '\'' ||
        name.back() == '\'')
        return "the sheet name \"" + shown + "\" is not one a workbook can hold";
    auto lower = [](std::string_view s) {
        std::string l(s);
        for (char& c : l)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return l;
    };
    const std::string l = lower(name);
    for (const std::string& b : before)
        if (lower(b) == l) return "the sheet name \"" + shown + "\" is used twice";
    return "";
}

// A workbook with only a title and comments, and the default formats.
std::string write_workbook(const std::filesystem::path& path, const std::string& title, const std::vector<Sheet>& sheets,
                           const std::string& comments) {
    Book book;
    book.title = title;
    book.comments = comments;
    return write_workbook(path, book, sheets);
}

std::string write_workbook(const std::filesystem::path& path, const Book& book, const std::vector<Sheet>& sheets) {
    // All checks run before the zip writer is made.
    check_names(sheets);
    // A book without formats of its own gets the three Style formats.
    const std::vector<Format> formats = book.formats.empty() ? style_formats() : book.formats;
    check_formats(sheets, formats.size());
    const bool theme = book.office_theme;

    std::vector<Job> jobs;
    // first_job[s] to first_job[s + 1] are the jobs of sheet s. E.g. 2500 rows give blocks 0-1024,
    // 1024-2048 and 2048-2500, and a sheet without rows gets an empty range.
    std::vector<size_t> first_job(sheets.size() + 1);
    for (size_t s = 0; s < sheets.size(); ++s) {
        first_job[s] = jobs.size();
        for (uint32_t r = 0; r < sheets[s].rows; r += BLOCK_ROWS)
            jobs.push_back(Job{s, r, std::min(sheets[s].rows, r + BLOCK_ROWS), {}});
    }
    first_job[sheets.size()] = jobs.size();

    std::mutex m;
    std::condition_variable cv;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr error;
    // Each worker keeps one buffer for all its jobs. fetch_add hands out jobs in ascending order,
    // so earlier sheets finish first and the calling thread can write them while later blocks are
    // made.
    auto work = [&] {
        std::string xml;
        xml.reserve(PIECE_BYTES + (PIECE_BYTES >> 2));
        for (;;) {
            const size_t j = next.fetch_add(1);
            // A stop, from an error or from leaving the writing block, ends the worker before its
            // next job.
            if (j >= jobs.size() || stop) return;
            try {
                jobs[j].out.write(sheets[jobs[j].sheet], formats.size(), jobs[j].first, jobs[j].last, xml);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m);
                // Only the first error is kept; stop and the notification wake the calling thread
                // from its wait.
                if (!error) error = std::current_exception();
                stop = true;
                cv.notify_all();
                return;
            }
            std::lock_guard<std::mutex> lock(m);
            // done is set under the mutex so that the wait's predicate cannot miss it.
            jobs[j].done = true;
            cv.notify_all();
        }
    };
    // At most one thread per processor and per job; with no jobs, no thread is started.
    const size_t threads = std::min<size_t>(platform::processor_count(), std::max<size_t>(jobs.size(), 1));
    zipstream::Writer zip(path);
    {
        std::vector<std::jthread> pool;
        // Whatever ends this block first stops the workers before they are joined.
        struct StopOnExit {
            std::atomic<bool>& stop;
            ~StopOnExit() { stop = true; }
        } stop_on_exit{stop};
        for (size_t t = 0; t < threads && !jobs.empty(); ++t) pool.emplace_back(work);

        // The small parts are written at deflate level 6 while the workers make rows.
        zip.entry("[Content_Types].xml", content_types(sheets.size(), theme), 6);
        zip.entry("_rels/.rels", package_rels(), 6);
        zip.entry("xl/_rels/workbook.xml.rels", workbook_rels(sheets.size(), theme), 6);
        // The loop also ends once the zip writer reports a failure.
        for (size_t s = 0; s < sheets.size() && zip.failure().empty(); ++s) {
            // The sheet's head gives its extent, known when all its rows are made.
            {
                std::unique_lock<std::mutex> lock(m);
                // Waits until every block of this sheet is done, or until a stop.
                cv.wait(lock, [&] {
                    if (stop) return true;
                    for (size_t j = first_job[s]; j < first_job[s + 1]; ++j)
                        if (!jobs[j].done) return false;
                    return true;
                });
                // The error is rethrown after the pool has joined.
                if (stop) break;
            }
            uint32_t min_row = UINT32_MAX, max_row = 0, min_col = UINT32_MAX, max_col = 0;
            bool any = false;
            for (size_t j = first_job[s]; j < first_job[s + 1]; ++j) {
                const BlockWriter& b = jobs[j].out;
                // Blocks without cells add nothing to the extent.
                if (b.min_row == UINT32_MAX) continue;
                any = true;
                min_row = std::min(min_row, b.min_row);
                max_row = std::max(max_row, b.max_row);
                min_col = std::min(min_col, b.min_col);
                max_col = std::max(max_col, b.max_col);
            }
            zip.begin("xl/worksheets/sheet" + std::to_string(s + 1) + ".xml");
            zip.add(zipstream::deflate_piece(sheet_head(sheets[s], s == 0, min_row, max_row, min_col, max_col, any), false,
                                             LEVEL));
            for (size_t j = first_job[s]; j < first_job[s + 1]; ++j) {
                for (const auto& piece : jobs[j].out.pieces) zip.add(piece);
                // Each block's pieces are released once written.
                jobs[j].out.pieces = {};
            }
            // The tail is the only piece passed true, ending the entry's deflate stream.
            zip.add(zipstream::deflate_piece(sheet_tail(sheets[s]), true, LEVEL));
            zip.end();
        }
    }
    // Rethrown only now, once every worker has joined and no longer touches jobs.
    if (error) std::rethrow_exception(error);
    // The remaining parts need no row data, so they are written after the sheets.
    zip.entry("xl/workbook.xml", workbook_part(sheets, theme), 6);
    if (theme) zip.entry("xl/theme/theme1.xml", office_theme_part(), 6);
    zip.entry("xl/styles.xml", styles_part(formats, theme), 6);
    zip.entry("docProps/core.xml", core_part(book), 6);
    zip.entry("docProps/app.xml", app_part(sheets, theme), 6);
    return zip.finish();
}

}  // namespace tw::xlsx
