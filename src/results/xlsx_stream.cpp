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

constexpr uint32_t BLOCK_ROWS = 1024;      // rows asked for at a time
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
        auto [cp, len, valid] = decode_utf8(s, i);
        if (!valid || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // Each byte of a malformed sequence, or of a surrogate (which XML
            // cannot hold), becomes U+FFFD.
            out += "\xEF\xBF\xBD";
            ++units;
            ++i;
            continue;
        }
        units += cp > 0xFFFF ? 2 : 1;
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        default:
            if (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') {
                static const char hex[] = "0123456789ABCDEF";
                out += "_x00";
                out.push_back(hex[cp >> 4]);
                out.push_back(hex[cp & 15]);
                out.push_back('_');
            } else {
                out.append(s.substr(i, len));
            }
        }
        i += len;
    }
    return units;
}

std::string escaped(std::string_view s) {
    std::string out;
    append_escaped(out, s, true);
    return out;
}

void append_column(std::string& out, uint32_t col) {
    char buf[4];
    int n = 0;
    for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26) buf[n++] = static_cast<char>('A' + (c - 1) % 26);
    while (n > 0) out.push_back(buf[--n]);
}

std::string cell_name(uint32_t row, uint32_t col) {
    std::string s;
    append_column(s, col);
    s += std::to_string(row + 1);
    return s;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

size_t number_text(double v, char* out) {
    // printf's %.16G: 16 significant digits, trailing zeros dropped, an
    // exponent below 1E-4 and from 1E+16.
    const auto r = std::to_chars(out, out + 32, v, std::chars_format::general, 16);
    for (char* q = out; q < r.ptr; ++q)
        if (*q == 'e') *q = 'E';
    return static_cast<size_t>(r.ptr - out);
}

std::string column_name(uint32_t col) {
    std::string s;
    append_column(s, col);
    return s;
}

void RowCells::open_cell(uint32_t col, Style style) {
    if (col >= MAX_COLS) throw ContentError("a cell lies beyond the last column of a sheet");
    if (static_cast<int64_t>(col) <= last_col_) throw ContentError("the cells of a row are not in column order");
    std::string& o = *out_;
    if (last_col_ < 0) {
        first_col_ = col;
        o += "<row r=\"";
        o.append(row_text_, row_len_);
        o += "\">";
    }
    last_col_ = col;
    o += "<c r=\"";
    append_column(o, col);
    o.append(row_text_, row_len_);
    o.push_back('"');
    if (style != Style::plain) {
        o += " s=\"";
        o.push_back(static_cast<char>('0' + static_cast<int>(style)));
        o.push_back('"');
    }
}

void RowCells::text(uint32_t col, std::string_view s, Style style) {
    open_cell(col, style);
    std::string& o = *out_;
    o += " t=\"inlineStr\"><is><t";
    if (!s.empty() && (is_space(s.front()) || is_space(s.back()))) o += " xml:space=\"preserve\"";
    o.push_back('>');
    if (append_escaped(o, s, false) > MAX_TEXT) throw ContentError("a text is longer than a cell holds");
    o += "</t></is></c>";
}

void RowCells::number(uint32_t col, double v) {
    if (std::isnan(v)) return;
    if (std::isinf(v)) throw ContentError("a number cell cannot hold an infinite value");
    open_cell(col, Style::plain);
    std::string& o = *out_;
    char buf[32];
    const size_t n = number_text(v, buf);
    o += "><v>";
    o.append(buf, n);
    o += "</v></c>";
}

// Makes the XML of a run of rows, compressed in pieces.
struct BlockWriter {
    std::vector<zipstream::Piece> pieces;
    uint32_t min_row = UINT32_MAX, max_row = 0, min_col = UINT32_MAX, max_col = 0;

    // `xml` is the calling thread's buffer, empty on entry and on return.
    void write(const Sheet& sheet, uint32_t first, uint32_t last, std::string& xml) {
        RowCells cells;
        cells.out_ = &xml;
        for (uint32_t r = first; r < last; ++r) {
            cells.row_len_ = static_cast<size_t>(std::to_chars(cells.row_text_, cells.row_text_ + sizeof cells.row_text_, r + 1).ptr -
                                                 cells.row_text_);
            cells.last_col_ = -1;
            sheet.row(r, cells);
            if (cells.last_col_ >= 0) {
                xml += "</row>";
                min_row = std::min(min_row, r);
                max_row = r;
                max_col = std::max(max_col, static_cast<uint32_t>(cells.last_col_));
                min_col = std::min(min_col, cells.first_col_);
            }
            if (xml.size() >= PIECE_BYTES) {
                pieces.push_back(zipstream::deflate_piece(xml, false, LEVEL));
                xml.clear();
            }
        }
        if (!xml.empty()) pieces.push_back(zipstream::deflate_piece(xml, false, LEVEL));
        xml.clear();
    }
};

namespace {

void check_names(const std::vector<Sheet>& sheets) {
    if (sheets.empty()) throw ContentError("a workbook needs a sheet");
    std::vector<std::string> seen;
    for (const Sheet& s : sheets) {
        const size_t chars = utf8_length(s.name);
        if (chars == 0 || chars > 31 || s.name.find_first_of("[]:*?/\\") != std::string::npos || s.name.front() == '\'' ||
            s.name.back() == '\'')
            throw ContentError("the sheet name \"" + s.name + "\" is not one a workbook can hold");
        std::string lower = s.name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (std::find(seen.begin(), seen.end(), lower) != seen.end())
            throw ContentError("the sheet name \"" + s.name + "\" is used twice");
        seen.push_back(std::move(lower));
        if (s.rows > MAX_ROWS) throw ContentError("the sheet " + s.name + " has more rows than a sheet holds");
        if (s.freeze_row >= MAX_ROWS || s.freeze_col >= MAX_COLS)
            throw ContentError("the sheet " + s.name + " is frozen beyond its last row or column");
        if (s.rows > 0 && !s.row) throw ContentError("the sheet " + s.name + " has no rows to give");
    }
}

std::string sheet_head(const Sheet& s, bool first, uint32_t min_row, uint32_t max_row, uint32_t min_col, uint32_t max_col,
                       bool any) {
    std::string x = XML_HEAD;
    x += "<worksheet xmlns=\"";
    x += MAIN_NS;
    x += "\" xmlns:r=\"";
    x += REL_NS;
    x += "\"><dimension ref=\"";
    if (!any) x += "A1";
    else {
        x += cell_name(min_row, min_col);
        if (min_row != max_row || min_col != max_col) x += ":" + cell_name(max_row, max_col);
    }
    x += "\"/><sheetViews><sheetView ";
    if (first) x += "tabSelected=\"1\" ";
    x += "workbookViewId=\"0\"";
    const uint32_t R = s.freeze_row, C = s.freeze_col;
    if (R == 0 && C == 0) {
        x += "/>";
    } else {
        x += "><pane";
        if (C) x += " xSplit=\"" + std::to_string(C) + "\"";
        if (R) x += " ySplit=\"" + std::to_string(R) + "\"";
        x += " topLeftCell=\"" + cell_name(R, C) + "\"";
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

const char* const SHEET_TAIL =
    "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
    "footer=\"0.3\"/></worksheet>";

std::string content_types(size_t sheets) {
    std::string x = XML_HEAD;
    x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/docProps/app.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
         "<Override PartName=\"/docProps/core.xml\" "
         "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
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

std::string workbook_rels(size_t sheets) {
    std::string x = XML_HEAD;
    x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (size_t k = 1; k <= sheets; ++k)
        x += "<Relationship Id=\"rId" + std::to_string(k) +
             "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
             "Target=\"worksheets/sheet" +
             std::to_string(k) + ".xml\"/>";
    x += "<Relationship Id=\"rId" + std::to_string(sheets + 1) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/></Relationships>";
    return x;
}

std::string workbook_part(const std::vector<Sheet>& sheets) {
    std::string x = XML_HEAD;
    x += "<workbook xmlns=\"";
    x += MAIN_NS;
    x += "\" xmlns:r=\"";
    x += REL_NS;
    x += "\"><bookViews><workbookView xWindow=\"240\" yWindow=\"15\" windowWidth=\"16095\" "
         "windowHeight=\"9660\"/></bookViews><sheets>";
    for (size_t k = 0; k < sheets.size(); ++k)
        x += "<sheet name=\"" + escaped(sheets[k].name) + "\" sheetId=\"" + std::to_string(k + 1) + "\" r:id=\"rId" +
             std::to_string(k + 1) + "\"/>";
    x += "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    return x;
}

// Three cell formats: plain (0), bold (1) and underlined (2), as Style counts them.
std::string styles_part() {
    std::string x = XML_HEAD;
    x += "<styleSheet xmlns=\"";
    x += MAIN_NS;
    x += "\"><fonts count=\"3\">"
         "<font><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
         "<font><b/><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
         "<font><u/><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
         "</fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
         "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
         "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";
    return x;
}

std::string core_part(const std::string& title, const std::string& comments) {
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
         escaped(title) + "</dc:title>" +
         (comments.empty() ? std::string() : "<dc:description>" + escaped(comments) + "</dc:description>") +
         "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + stamp +
         "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + stamp +
         "</dcterms:modified></cp:coreProperties>";
    return x;
}

std::string app_part(const std::vector<Sheet>& sheets) {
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
    x += "</vt:vector></TitlesOfParts><LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc>"
         "<HyperlinksChanged>false</HyperlinksChanged><AppVersion>12.0000</AppVersion></Properties>";
    return x;
}

struct Job {
    size_t sheet;
    uint32_t first, last;
    BlockWriter out;
    bool done = false;
};

}  // namespace

std::string write_workbook(const std::filesystem::path& path, const std::string& title, const std::vector<Sheet>& sheets,
                           const std::string& comments) {
    check_names(sheets);

    std::vector<Job> jobs;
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
    auto work = [&] {
        std::string xml;
        xml.reserve(PIECE_BYTES + (PIECE_BYTES >> 2));
        for (;;) {
            const size_t j = next.fetch_add(1);
            if (j >= jobs.size() || stop) return;
            try {
                jobs[j].out.write(sheets[jobs[j].sheet], jobs[j].first, jobs[j].last, xml);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m);
                if (!error) error = std::current_exception();
                stop = true;
                cv.notify_all();
                return;
            }
            std::lock_guard<std::mutex> lock(m);
            jobs[j].done = true;
            cv.notify_all();
        }
    };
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

        zip.entry("[Content_Types].xml", content_types(sheets.size()), 6);
        zip.entry("_rels/.rels", package_rels(), 6);
        zip.entry("xl/_rels/workbook.xml.rels", workbook_rels(sheets.size()), 6);
        for (size_t s = 0; s < sheets.size() && zip.failure().empty(); ++s) {
            // The sheet's head gives its extent, known when all its rows are made.
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] {
                    if (stop) return true;
                    for (size_t j = first_job[s]; j < first_job[s + 1]; ++j)
                        if (!jobs[j].done) return false;
                    return true;
                });
                if (stop) break;
            }
            uint32_t min_row = UINT32_MAX, max_row = 0, min_col = UINT32_MAX, max_col = 0;
            bool any = false;
            for (size_t j = first_job[s]; j < first_job[s + 1]; ++j) {
                const BlockWriter& b = jobs[j].out;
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
                jobs[j].out.pieces = {};
            }
            zip.add(zipstream::deflate_piece(SHEET_TAIL, true, LEVEL));
            zip.end();
        }
    }
    if (error) std::rethrow_exception(error);
    zip.entry("xl/workbook.xml", workbook_part(sheets), 6);
    zip.entry("xl/styles.xml", styles_part(), 6);
    zip.entry("docProps/core.xml", core_part(title, comments), 6);
    zip.entry("docProps/app.xml", app_part(sheets), 6);
    return zip.finish();
}

}  // namespace tw::xlsx
