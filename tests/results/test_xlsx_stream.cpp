// The streaming workbook writer and its zip writer: cells read back with
// openpyxl, libzip and LibreOffice; what a sheet cannot hold; device failures.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"
#include "results/xlsx_stream.h"
#include "results/zip_stream.h"
#include "results_support.h"
#include "test_support.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Builds a sheet whose cells come from fn, called with each row index from 0 to rows - 1 and that
// row's cell writer.
xlsx::Sheet make_sheet(std::string name, uint32_t rows, std::function<void(uint32_t, xlsx::RowCells&)> fn) {
    xlsx::Sheet s;
    s.name = std::move(name);
    s.rows = rows;
    s.row = std::move(fn);
    return s;
}

}  // namespace

TEST(XlsxNumberText, SameTextAsPrintf) {
    std::vector<double> values = {0.0, -0.0, 1.0, -1.5, 0.1, 1.0 / 3, 2.0 / 3, 100.25, 1e-4, 9.99e-5, 1e-5, 1e15, 1e16,
                                  123456789012345678.0, 9999999999999998.0, 1e300, -1e-300, DBL_MAX, DBL_MIN,
                                  std::numeric_limits<double>::denorm_min(), 35.25, -0.04, 0.30000000000000004};
    // A fixed seed keeps the 20000 random values the same on every run.
    std::mt19937_64 g{7};
    std::uniform_real_distribution<double> u(-1e6, 1e6);
    std::uniform_int_distribution<int> e(-30, 30);
    // ldexp scales values up to a million by 2^-30 to 2^30, spreading them over many decades.
    for (int k = 0; k < 20000; ++k) values.push_back(std::ldexp(u(g), e(g)));
    // Short decimals as a printout holds them (9.7 is 9.699999999999999 at 16
    // digits), values beside the powers of ten, exact ties and large integers.
    std::uniform_int_distribution<int64_t> digits(-9999999, 9999999);
    std::uniform_int_distribution<int> places(0, 8);
    // Dividing a seven-digit integer by a power of ten up to 10^8 gives values such as 35.25 or
    // -0.0123456.
    for (int k = 0; k < 100000; ++k) values.push_back(static_cast<double>(digits(g)) / std::pow(10.0, places(g)));
    // %.16G switches to exponent form when the exponent is below -4 or reaches 16, so 1e-4 prints
    // as 0.0001 but 9.99e-5 as 9.99E-05, and 1e15 prints in full but 1e16 as 1E+16; powers from
    // 10^-5 to 10^17 cover both switches.
    for (int p = -5; p <= 17; ++p) {
        const double t = std::pow(10.0, p);
        // The neighbouring doubles and the values just under the next power test where rounding to
        // 16 digits carries into a new leading digit.
        for (double x : {t, std::nextafter(t, 0.0), std::nextafter(t, 1e300), t * 9.9999999999999995, t * 0.99999999999999994})
            values.push_back(x), values.push_back(-x);
    }
    for (double x : {9.7, 0.3, 2.675, 1.0000000000000002, 0.00010000000000000005, 4503599627370497.0, 9007199254740993.0,
                     9999999999999999.0, 999999999999999.94, 0.5000000000000001, 1.25e-4, 33.333333333333336, 8.5})
        values.push_back(x), values.push_back(-x);
    for (double v : values) {
        char mine[32], theirs[40];
        const size_t n = xlsx::number_text(v, mine);
        // The longest %.16G text, such as -2.225073858507201E-308 at 23 characters, fits the 32
        // bytes given to number_text.
        std::snprintf(theirs, sizeof theirs, "%.16G", v);
        ASSERT_EQ(std::string(mine, n), theirs) << v;
    }
}

TEST(XlsxColumnName, LettersOfAColumn) {
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    // Names are base 26 without a zero digit: 26 is AA and 702 is AAA. 16383, XFD, is the last
    // column a sheet can hold.
    for (const auto& [col, name] : cases) EXPECT_EQ(xlsx::column_name(col), name) << col;
}

TEST(XlsxStream, CellsStylesAndPanesReadBackWithOpenpyxl) {
    if (!python_has("openpyxl")) GTEST_SKIP() << "openpyxl is not available";
    TempDir dir;
    std::vector<xlsx::Sheet> sheets;
    // More rows than one block holds, an empty row, a gap between columns.
    sheets.push_back(make_sheet("Data", 3001, [](uint32_t r, xlsx::RowCells& c) {
        // Row index 5 writes no cell, so row 6 of the sheet is left out; column C is never
        // written.
        if (r == 5) return;
        c.text(0, "row " + std::to_string(r));
        c.number(1, r * 0.1);
        c.number(3, -static_cast<double>(r));
    }));
    // Freezing one row and two columns puts the first scrolling cell at C2.
    sheets.back().freeze_row = 1;
    sheets.back().freeze_col = 2;
    sheets.push_back(make_sheet("Texts & <more>", 6, [](uint32_t r, xlsx::RowCells& c) {
        switch (r) {
        case 0: c.text(0, "Title", xlsx::Style::bold); break;
        case 1: c.text(0, "Sub", xlsx::Style::underline); break;
        case 2:
            c.text(0, "a & b < c > d \"e\" 'f'");
            c.text(1, "  spaced ");
            c.text(2, "a\xFF" "b\xC3");  // not UTF-8
            c.text(3, "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
            c.text(4, "line\nbreak\ttab");
            c.text(5, "o\xC0\x80s\xED\xA0\x80");  // overlong, surrogate: one U+FFFD a byte
            break;
        case 3:
            c.number(0, std::nan(""));
            c.number(1, 1e20);
            c.number(2, 1e-7);
            c.number(3, -0.04);
            c.number(4, 123456789.123456789);
            break;
        default: break;
        }
    }));
    sheets.back().freeze_row = 3;
    // A sheet with no rows never calls its row function, so it can be nullptr.
    sheets.push_back(make_sheet("Empty", 0, nullptr));
    sheets.back().freeze_col = 1;
    const fs::path book = dir / "book.xlsx";
    // An empty string from write_workbook means the workbook was written; the title's ampersand
    // has to survive the XML of the document properties.
    ASSERT_EQ(xlsx::write_workbook(book, "A & B", sheets), "");

    const json b = dump_workbook(book);
    ASSERT_TRUE(b.is_object());
    ASSERT_EQ(b["sheets"].size(), 3u);
    EXPECT_EQ(b["properties"]["title"], "A & B");
    const json& d = sheet(b, "Data");
    EXPECT_EQ(d["max_row"], 3001);
    EXPECT_EQ(d["max_column"], 4);
    EXPECT_EQ(d["freeze"], "C2");
    EXPECT_EQ(cell(d, "A1"), "row 0");
    EXPECT_EQ(cell(d, "A3001"), "row 3000");
    EXPECT_DOUBLE_EQ(cell(d, "B2001").get<double>(), 2000 * 0.1);
    // Cell D1025 is row index 1024, so it holds -1024.
    EXPECT_EQ(cell(d, "D1025"), -1024);
    EXPECT_TRUE(cell(d, "C7").is_null());
    EXPECT_TRUE(cell(d, "A6").is_null());
    EXPECT_EQ(cell(d, "A7"), "row 6");
    // 3000 rows hold three cells each: the empty row adds none and column C is no cell.
    EXPECT_EQ(d["cells"].size(), 3000u * 3);

    const json& t = sheet(b, "Texts & <more>");
    // Three frozen rows and no frozen column give A4 as the first scrolling cell.
    EXPECT_EQ(t["freeze"], "A4");
    EXPECT_EQ(cell(t, "A1"), "Title");
    EXPECT_TRUE(t["styles"]["A1"]["bold"]);
    EXPECT_TRUE(t["styles"]["A1"]["underline"].is_null());
    EXPECT_FALSE(t["styles"]["A2"]["bold"]);
    EXPECT_EQ(t["styles"]["A2"]["underline"], "single");
    EXPECT_FALSE(t["styles"]["A3"]["bold"]);
    EXPECT_EQ(cell(t, "A3"), "a & b < c > d \"e\" 'f'");
    EXPECT_EQ(cell(t, "B3"), "  spaced ");
    // Each byte that does not start valid UTF-8 becomes U+FFFD, written as EF BF BD.
    EXPECT_EQ(cell(t, "C3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(cell(t, "D3"), "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
    EXPECT_EQ(cell(t, "E3"), "line\nbreak\ttab");
    // The overlong C0 80 gives two replacements and the surrogate ED A0 80 three, with o and s
    // kept between them.
    EXPECT_EQ(cell(t, "F3"), "o\xEF\xBF\xBD\xEF\xBF\xBDs\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // A NaN number writes no cell.
    EXPECT_TRUE(cell(t, "A4").is_null());
    EXPECT_EQ(cell(t, "B4"), 1e20);
    EXPECT_EQ(cell(t, "C4"), 1e-7);
    EXPECT_EQ(cell(t, "D4"), -0.04);
    // 123456789.123456789 keeps 16 significant digits, the same text as %.16G.
    EXPECT_EQ(cell(t, "E4"), 123456789.1234568);  // 16 digits

    const json& e = sheet(b, "Empty");
    EXPECT_TRUE(e["cells"].empty());
    // A sheet without rows still keeps its frozen column.
    EXPECT_EQ(e["freeze"], "B1");
}

// A block of rows larger than one compressed piece, and a control character:
// the sheet's XML, inflated by libzip, holds every cell in order.
TEST(XlsxStream, LargeRowsSpanSeveralPiecesOfOneStream) {
    TempDir dir;
    // 60 rows of 4000 numbers each, with each row's cells written before the next row begins.
    const uint32_t rows = 60, cols = 4000;  // about 7 MB of XML in one block
    std::vector<xlsx::Sheet> sheets;
    sheets.push_back(make_sheet("Wide", rows, [](uint32_t r, xlsx::RowCells& c) {
        for (uint32_t k = 0; k < cols; ++k) c.number(k, r * 10000.0 + k + 0.5);
        // A cell one past the last number column holds a text with a control character, which the
        // sheet XML writes as the escape _x0007_.
        if (r == 0) c.text(cols, std::string("bell\x07"));
    }));
    const fs::path book = dir / "wide.xlsx";
    ASSERT_EQ(xlsx::write_workbook(book, "wide", sheets), "");
    const std::string xml = read_zip_entry(book, "xl/worksheets/sheet1.xml");
    // More than 6 MiB of inflated XML shows the rows were not cut short.
    ASSERT_GT(xml.size(), 6u << 20);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.data(), xml.size())) << xml.substr(0, 200);
    const pugi::xml_node ws = doc.child("worksheet");
    // The extra cell in column index 4000, the 4001st column, is EWW, so the sheet spans A1:EWW60.
    EXPECT_STREQ(ws.child("dimension").attribute("ref").value(), "A1:EWW60");
    // The first sheet is the selected tab.
    EXPECT_STREQ(ws.child("sheetViews").child("sheetView").attribute("tabSelected").value(), "1");
    uint32_t r = 0;
    for (pugi::xml_node row : ws.child("sheetData").children("row")) {
        ASSERT_EQ(row.attribute("r").as_uint(), r + 1);
        uint32_t k = 0;
        for (pugi::xml_node c : row.children("c")) {
            if (k == cols) {
                EXPECT_STREQ(c.attribute("r").value(), "EWW1");
                // The control character is kept as an escape in the text, not dropped.
                EXPECT_STREQ(c.child("is").child("t").text().get(), "bell_x0007_");
                ++k;
                continue;
            }
            ASSERT_EQ(std::string(c.attribute("r").value()), xlsx::column_name(k) + std::to_string(r + 1));
            ASSERT_EQ(c.child("v").text().as_double(), r * 10000.0 + k + 0.5);
            ++k;
        }
        // Only row 0 has the extra text cell.
        EXPECT_EQ(k, r == 0 ? cols + 1 : cols);
        ++r;
    }
    EXPECT_EQ(r, rows);
    // Every part is there and ends its XML.
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels", "xl/workbook.xml",
                             "xl/styles.xml", "docProps/core.xml", "docProps/app.xml"}) {
        pugi::xml_document p;
        const std::string text = read_zip_entry(book, part);
        EXPECT_TRUE(p.load_buffer(text.data(), text.size())) << part;
    }
}

TEST(XlsxStream, LibreOfficeReadsTheWorkbook) {
    // The test runs only where the soffice command exists.
    if (run_command("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is not installed";
    TempDir dir;
    std::vector<xlsx::Sheet> sheets;
    sheets.push_back(make_sheet("One", 3, [](uint32_t r, xlsx::RowCells& c) {
        if (r == 0) {
            c.text(0, "Head", xlsx::Style::bold);
            c.text(2, "x & y");
            return;
        }
        c.number(0, r * 1.5);
        c.text(1, "inf");
        c.number(2, -(r * 1e-7));
    }));
    sheets.back().freeze_row = 1;
    sheets.back().freeze_col = 1;
    sheets.push_back(make_sheet("Two", 1, [](uint32_t, xlsx::RowCells& c) { c.number(0, 1); }));
    const fs::path book = dir / "lo.xlsx";
    ASSERT_EQ(xlsx::write_workbook(book, "lo", sheets), "");
    std::mt19937_64 g{std::random_device{}()};
    // A fresh, randomly named profile keeps this conversion from sharing a LibreOffice profile
    // with any other soffice process.
    const fs::path profile = fs::temp_directory_path() / ("tw-lo-profile-" + std::to_string(g()));
    const fs::path outdir = dir / "csv";
    fs::create_directory(outdir);
    std::string out;
    // timeout bounds a conversion that hangs at 120 seconds.
    const int st = run_command("timeout 120 soffice -env:UserInstallation=file://" + profile.string() +
                                   " --headless --convert-to csv --outdir " + shell_quote(outdir.string()) + " " +
                                   shell_quote(book.string()) + " 2>&1",
                               &out);
    std::error_code ec;
    // The profile is removed before the status is checked, so a failed conversion does not leave
    // it behind.
    fs::remove_all(profile, ec);
    ASSERT_EQ(st, 0) << out;
    // Only the first sheet is converted. The text inf stays text, 2 × 1.5 shows as 3, and -1e-7 as
    // -0.0000001; row 1 has an empty second field.
    EXPECT_EQ(read_file(outdir / "lo.csv"), "Head,,x & y\n1.5,inf,-0.0000001\n3,inf,-0.0000002\n") << out;
}

// Each faulty sheet follows a valid one, and write_workbook must throw an exception whose text is
// the expected one; a returned string, even a failure text, counts as accepting the sheet.
TEST(XlsxStream, WhatASheetCannotHoldIsRefused) {
    TempDir dir;
    using Fn = std::function<void(uint32_t, xlsx::RowCells&)>;
    struct Case {
        const char* what;
        std::string name;
        uint32_t rows;
        Fn fn;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"columns out of order", "S", 1, [](uint32_t, xlsx::RowCells& c) { c.number(3, 1); c.number(2, 1); },
         "the cells of a row are not in column order"},
        {"one column twice", "S", 1, [](uint32_t, xlsx::RowCells& c) { c.text(0, "a"); c.number(0, 1); },
         "the cells of a row are not in column order"},
        {"past the last column", "S", 1, [](uint32_t, xlsx::RowCells& c) { c.number(xlsx::MAX_COLS, 1); },
         "a cell lies beyond the last column of a sheet"},
        {"infinite number", "S", 1, [](uint32_t, xlsx::RowCells& c) { c.number(0, -INFINITY); },
         "a number cell cannot hold an infinite value"},
        {"text too long", "S", 1, [](uint32_t, xlsx::RowCells& c) { c.text(0, std::string(32768, 'a')); },
         "a text is longer than a cell holds"},
        {"text too long in UTF-16", "S", 1,
         [](uint32_t, xlsx::RowCells& c) {
             std::string s;
             // 16384 four-byte characters are 65536 bytes but 32768 UTF-16 units, one more than a
             // cell holds, so the limit is counted in UTF-16 units.
             for (int k = 0; k < 16384; ++k) s += "\xF0\x9D\x84\x9E";
             c.text(0, s);
         },
         "a text is longer than a cell holds"},
        {"a row function's own error", "S", 5000,
         [](uint32_t r, xlsx::RowCells&) {
             // The row function's own exception, thrown after 4000 rows, passes out with its text
             // unchanged.
             if (r == 4000) throw std::runtime_error("row 4000 cannot be made");
         },
         "row 4000 cannot be made"},
        {"too many rows", "S", xlsx::MAX_ROWS + 1, [](uint32_t, xlsx::RowCells&) {},
         "the sheet S has more rows than a sheet holds"},
        {"empty name", "", 1, [](uint32_t, xlsx::RowCells&) {}, "the sheet name \"\" is not one a workbook can hold"},
        {"32 characters", std::string(32, 'x'), 1, [](uint32_t, xlsx::RowCells&) {},
         "the sheet name \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" is not one a workbook can hold"},
        {"a slash", "a/b", 1, [](uint32_t, xlsx::RowCells&) {}, "the sheet name \"a/b\" is not one a workbook can hold"},
        {"a leading quote", "'a", 1, [](uint32_t, xlsx::RowCells&) {}, "the sheet name \"'a\" is not one a workbook can hold"},
    };
    for (const auto& c : cases) {
        // The Fine sheet is written first, so each fault is met after part of the workbook is
        // already written.
        std::vector<xlsx::Sheet> sheets{make_sheet("Fine", 2, [](uint32_t, xlsx::RowCells& r) { r.number(0, 1); }),
                                        make_sheet(c.name, c.rows, c.fn)};
        try {
            const std::string failure = xlsx::write_workbook(dir / "x.xlsx", "t", sheets);
            ADD_FAILURE() << c.what << ": accepted (" << failure << ")";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
    // 31 characters, UTF-8 counted by character, are a name; a name used twice is not.
    std::string long_name;
    // 31 two-byte characters are 62 bytes, yet the name is within the limit of 31 characters.
    for (int k = 0; k < 31; ++k) long_name += "\xC3\xA9";
    EXPECT_EQ(xlsx::write_workbook(dir / "ok.xlsx", "t", {make_sheet(long_name, 0, nullptr)}), "");
    // Sheet names clash regardless of letter case, so Data and DATA cannot both be used.
    EXPECT_THROW(xlsx::write_workbook(dir / "x.xlsx", "t", {make_sheet("Data", 0, nullptr), make_sheet("DATA", 0, nullptr)}),
                 xlsx::ContentError);
}

// Failing to open or write the file comes back as a returned failure text, where bad content
// throws.
TEST(XlsxStream, AFileThatCannotBeWrittenIsAFailureNotAnError) {
    TempDir dir;
    const std::vector<xlsx::Sheet> sheets{make_sheet("S", 2000, [](uint32_t r, xlsx::RowCells& c) { c.number(0, r); })};
    const std::string missing = xlsx::write_workbook(dir / "no" / "such" / "x.xlsx", "t", sheets);
    // The text starts with cannot open and the path, followed by the system's reason.
    EXPECT_EQ(missing.rfind("cannot open " + (dir / "no" / "such" / "x.xlsx").string() + ": ", 0), 0u) << missing;
    if (fs::exists("/dev/full")) {
        // /dev/full opens but every write fails with no space left on the device.
        EXPECT_EQ(xlsx::write_workbook("/dev/full", "t", sheets), "cannot write /dev/full: No space left on device");
    }
}

// One entry is made of deflate pieces compressed separately, at levels 1 and 9 in turn, and they
// must inflate as one stream.
TEST(ZipStream, PiecesOfOneEntryFormOneStream) {
    TempDir dir;
    const fs::path archive = dir / "a.zip";
    std::string whole;
    zipstream::Writer w(archive);
    w.begin("joined.txt");
    std::mt19937 g{3};
    for (int k = 0; k < 5; ++k) {
        std::string part;
        // Piece k holds 100000 × k letters, so piece 0 is empty.
        for (int i = 0; i < 100000 * k; ++i) part.push_back(static_cast<char>('a' + g() % 4));  // the first one empty
        whole += part;
        w.add(zipstream::deflate_piece(part, false, k % 2 ? 1 : 9));
    }
    // Only this piece is marked last, which closes the entry's deflate stream.
    w.add(zipstream::deflate_piece("end", true, 6));
    whole += "end";
    w.end();
    // entry writes a whole small entry in one call, after the streamed one has ended.
    w.entry("small/one.xml", "<a/>", 6);
    ASSERT_EQ(w.finish(), "");
    EXPECT_EQ(read_zip_entry(archive, "joined.txt"), whole);
    EXPECT_EQ(read_zip_entry(archive, "small/one.xml"), "<a/>");
    std::string listing;
    // Python's testzip returns None when every entry's check sum matches its data.
    ASSERT_EQ(run_command("/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                          "print(z.testzip(), [i.filename for i in z.infolist()])\" " +
                              shell_quote(archive.string()),
                          &listing),
              0);
    EXPECT_EQ(listing, "None ['joined.txt', 'small/one.xml']\n");
}

TEST(ZipStream, AnEntryMustCloseItsStream) {
    TempDir dir;
    zipstream::Writer w(dir / "b.zip");
    w.begin("open.txt");
    w.add(zipstream::deflate_piece("data", false, 1));
    w.end();
    // Every piece was added as not last, so the entry's data were never closed.
    EXPECT_EQ(w.finish(), "an entry ended without closing its data");
    zipstream::Writer v(dir / "c.zip");
    v.begin("a");
    // finish after begin without end is refused.
    EXPECT_EQ(v.finish(), "the archive was finished inside an entry");
}

namespace {

// Where a package's parts are: the fields of the end record and of each
// part's directory record and local header, by the part's name.
struct PackageMap {
    // Byte offsets into the package file: the end record and the start of the central directory.
    size_t end_record = 0, directory = 0;
    struct Entry {
        // A part's directory record and its length, its local header, and the first byte of its
        // data.
        size_t record = 0, record_size = 0, header = 0, data = 0;
    };
    std::map<std::string, Entry> parts;
};

// Zip numbers are little-endian; the bytes are read from the highest down.
uint32_t get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
    return v;
}
uint16_t get16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
void put32(std::string& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Finds the end record by its signature from the back, takes the directory offset at +16 and the
// entry count at +10, and walks the directory records one after another.
PackageMap map_package(const std::string& b) {
    PackageMap m;
    m.end_record = b.rfind(std::string("PK\x05\x06", 4));
    if (m.end_record == std::string::npos) throw std::runtime_error("no end record");
    m.directory = get32(b, m.end_record + 16);
    size_t at = m.directory;
    for (uint16_t k = 0; k < get16(b, m.end_record + 10); ++k) {
        PackageMap::Entry e;
        e.record = at;
        // A directory record is 46 fixed bytes, then the name, extra field and comment, whose
        // lengths sit at +28, +30 and +32.
        e.record_size = 46 + get16(b, at + 28) + get16(b, at + 30) + get16(b, at + 32);
        e.header = get32(b, at + 42);
        // A local header is 30 fixed bytes plus the name and extra field, whose lengths sit at +26
        // and +28.
        e.data = e.header + 30 + get16(b, e.header + 26) + get16(b, e.header + 28);
        // The name starts right after the 46 fixed bytes of the record.
        m.parts[b.substr(at + 46, get16(b, at + 28))] = e;
        at += e.record_size;
    }
    return m;
}

}  // namespace

// The read-back check of a finished package inflates a large part in runs on
// every processor: a whole package passes; a package cut short, a flipped
// byte in a part (in the middle of a run, where a run starts, in the stored
// block where runs meet, in a small part), a wrong check sum or size, a
// directory that disagrees with the parts' headers or the file, and a part
// left out all fail, and the job that wrote such a package reports the
// failure and leaves the earlier workbook in place.
TEST(PackageCheck, WholePackagePassesAndDamageFails) {
    TempDir dir;
    const fs::path book = dir / "big.xlsx";
    std::vector<xlsx::Sheet> sheets;
    // Random numbers compress poorly: the sheet's data is several runs long.
    sheets.push_back(make_sheet("Big", 150000, [](uint32_t r, xlsx::RowCells& c) {
        // The multiplications and shifts turn each row number into six scattered values; the top
        // 53 bits scaled by 2^-40 give numbers below 8192 with many digits.
        uint64_t x = r * 0x9E3779B97F4A7C15ull;
        for (uint32_t k = 0; k < 6; ++k) {
            x ^= x >> 31;
            x *= 0xBF58476D1CE4E5B9ull;
            x ^= x >> 29;
            c.number(k, std::ldexp(static_cast<double>(x >> 11), -40));
        }
    }));
    sheets.push_back(make_sheet("Small", 3, [](uint32_t r, xlsx::RowCells& c) { c.text(0, "r" + std::to_string(r)); }));
    ASSERT_EQ(xlsx::write_workbook(book, "t", sheets), "");
    // More than 4 MiB of package makes the sheet's data span several runs.
    ASSERT_GT(fs::file_size(book), 4u << 20);
    // An empty string from check_package means the package passed.
    EXPECT_EQ(excel_detail::check_package(book), "");

    std::string bytes;
    {
        std::ifstream in(book, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Where the first run after the start of the sheet's data begins (just
    // after an empty stored block, 00 00 FF FF).
    const size_t sheet_data = bytes.find("xl/worksheets/sheet1.xml");
    ASSERT_NE(sheet_data, std::string::npos);
    // The search starts 256 KiB plus 100 bytes past the sheet's name, beyond where the sheet's
    // data begin.
    const size_t marker = bytes.find(std::string("\0\0\xFF\xFF", 4), sheet_data + (1u << 18) + 100);
    ASSERT_NE(marker, std::string::npos);

    const PackageMap map = map_package(bytes);
    const PackageMap::Entry small = map.parts.at("xl/worksheets/sheet2.xml");
    const PackageMap::Entry styles = map.parts.at("xl/styles.xml");
    const PackageMap::Entry content_types = map.parts.at("[Content_Types].xml");
    // The directory without a part's record (its data stay in the file).
    const auto leave_out = [&](std::string& b, const PackageMap::Entry& part) {
        b.erase(part.record, part.record_size);
        const size_t end = map.end_record - part.record_size;
        put16(b, end + 8, get16(b, end + 8) - 1);
        put16(b, end + 10, get16(b, end + 10) - 1);
        put32(b, end + 12, get32(b, end + 12) - static_cast<uint32_t>(part.record_size));
    };
    // Offsets of fields within a record, as the zip format places them.
    constexpr size_t CRC = 16, PACKED = 20, SIZE = 24, OFFSET = 42;  // in a directory record
    constexpr size_t HEADER_CRC = 14, HEADER_SIZE = 22;               // in a local header

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* words;  // in the problem's text
    };
    // Each case expects the part's name in the problem when that part's data fail their check, and
    // cannot be read back when the archive's structure fails.
    const Case cases[] = {
        // Cut short.
        {"the package cut short", [&](std::string& b) { b.resize(b.size() / 2); }, "cannot be read back"},
        {"the end record cut short", [&](std::string& b) { b.resize(b.size() - 10); }, "cannot be read back"},
        {"cut inside the directory", [&](std::string& b) { b.resize(map.directory + 60); }, "cannot be read back"},
        // A flipped byte inside a compressed part.
        {"a byte in the middle of the sheet", [&](std::string& b) { b[sheet_data + (3u << 20)] ^= 0x5A; }, "sheet1.xml"},
        {"a byte just after a run's start", [&](std::string& b) { b[marker + 6] ^= 0x21; }, "sheet1.xml"},
        {"the stored block where runs meet", [&](std::string& b) { b[marker + 2] = 0x00; }, "sheet1.xml"},
        {"a byte in a small part", [&](std::string& b) { b[styles.data + 40] ^= 0x10; }, "styles.xml"},
        // A wrong check sum or size, the same in the directory and the part's header.
        {"a wrong CRC",
         [&](std::string& b) {
             // The CRC changes in both the directory and the local header, so they agree and only
             // checking the inflated data against it finds the fault.
             put32(b, small.record + CRC, get32(b, small.record + CRC) ^ 1);
             put32(b, small.header + HEADER_CRC, get32(b, small.header + HEADER_CRC) ^ 1);
         },
         "sheet2.xml"},
        {"a larger size",
         [&](std::string& b) {
             put32(b, small.record + SIZE, get32(b, small.record + SIZE) + 1);
             put32(b, small.header + HEADER_SIZE, get32(b, small.header + HEADER_SIZE) + 1);
         },
         "sheet2.xml"},
        {"a size far too large",
         [&](std::string& b) {
             // A size close to 4 GiB, stored in both places.
             put32(b, small.record + SIZE, 0xFFFFFFF0u);
             put32(b, small.header + HEADER_SIZE, 0xFFFFFFF0u);
         },
         "sheet2.xml"},
        // A directory that disagrees with the parts' headers or with the file.
        {"a wrong CRC in the directory only",
         [&](std::string& b) { put32(b, small.record + CRC, get32(b, small.record + CRC) ^ 1); }, "cannot be read back"},
        {"a wrong compressed size in the directory only",
         [&](std::string& b) { put32(b, small.record + PACKED, get32(b, small.record + PACKED) - 1); },
         "cannot be read back"},
        {"a part's header elsewhere",
         [&](std::string& b) { put32(b, small.record + OFFSET, static_cast<uint32_t>(styles.header)); },
         "cannot be read back"},
        {"the directory's place wrong", [&](std::string& b) { put32(b, map.end_record + 16, map.directory + 1); },
         "cannot be read back"},
        {"the end record counts a part fewer",
         [&](std::string& b) {
             // Both counts drop by one, so the directory holds one record more than the end record
             // names.
             put16(b, map.end_record + 8, get16(b, map.end_record + 8) - 1);
             put16(b, map.end_record + 10, get16(b, map.end_record + 10) - 1);
         },
         "cannot be read back"},
        // A missing part: the directory leaves out the small sheet or the
        // content types (their data stay in the file, named by nothing).
        {"the directory leaves out a sheet", [&](std::string& b) { leave_out(b, small); },
         "the part xl/worksheets/sheet2.xml is missing"},
        {"the directory leaves out the content types", [&](std::string& b) { leave_out(b, content_types); },
         "the part [Content_Types].xml is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy of the whole package.
        std::string damaged = bytes;
        c.damage(damaged);
        const fs::path bad = dir / "bad.xlsx";
        write_file(bad, damaged);
        const std::string problem = excel_detail::check_package(bad);
        EXPECT_NE(problem.find(c.words), std::string::npos) << problem;
        // The job that wrote it fails with that problem and leaves the
        // earlier workbook in place.
        const fs::path target = dir / "book.xlsx";
        write_file(target, "earlier workbook");
        {
            ProductFile product(target);
            write_file(product.temp(), damaged);
            // finish_package, given the damaged temporary file, returns the same problem text that
            // check_package found.
            EXPECT_EQ(excel_detail::finish_package(product), problem);
        }
        // The target keeps its earlier content after the failed job.
        EXPECT_EQ(read_file(target), "earlier workbook");
    }
}
