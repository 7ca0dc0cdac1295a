// The printout scan: decoding, line splitting, the version, the line layouts
// (as tables of accepted and refused lines) and the scan loop on small texts.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "test_support.h"

namespace tw {
namespace {

using sv = std::string_view;

// ---------------------------------------------------------------- decoding

TEST(Decode, Cp1252BytesBecomeTheirCharactersAndUndefinedBytesReplacement) {
    // 0x80 euro, 0x92 right quote, 0xB0 degree, 0xE9 e-acute; 0x81 and 0x9D undefined.
    std::string in = "A\x80\x92\xB0\xE9\x81\x9DZ";
    EXPECT_EQ(decode_printout(in), "A\u20AC\u2019\u00B0\u00E9\uFFFD\uFFFDZ");
    for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(decode_printout(std::string(1, static_cast<char>(b))), "\uFFFD") << int(b);
}

TEST(Decode, LineEndsBecomeLfAndFormFeedsStay) {
    EXPECT_EQ(decode_printout("a\r\nb\rc\n\fd\r"), "a\nb\nc\n\fd\n");
    EXPECT_EQ(decode_printout("\r\r\n"), "\n\n");
}

TEST(Decode, ControlBytesInsideALineAreBlanks) {
    // NUL, other control bytes and DEL read as blanks; tab, vertical tab and
    // form feed stay as they are.
    using namespace std::string_literals;
    const std::string in = "a\0b\x01" "c\x1B" "d\x7F" "e\tf\vg\fh\n"s;
    EXPECT_EQ(decode_printout(in), "a b c d e\tf\vg\fh\n");
    // Past the first eight bytes too, and next to bytes that need decoding.
    const std::string long_in = std::string(20, 'x') + "\0\xB0"s + std::string(9, 'y') + "\x02\r\n";
    EXPECT_EQ(decode_printout(long_in), std::string(20, 'x') + " \u00B0" + std::string(9, 'y') + " \n");
}

TEST(Decode, SplitLinesKeepsLineEnds) {
    Lines l = split_lines("a\n\nb");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "a\n");
    EXPECT_EQ(l[1], "\n");
    EXPECT_EQ(l[2], "b");
    EXPECT_TRUE(split_lines("").empty());
}

TEST(Decode, DecodeLinesEqualsDecodeThenSplitAndViewsPlainLines) {
    const std::vector<std::string> inputs = {
        "plain\nlines\n",        "crlf\r\nline\r\n",     "lone\rcr\rinside\n", "\xB0" "C head\nplain tail\n",
        "plain\nmid\x80\nend",   "x\r",                  "",                   "\n\n\r\n\xE9",
        std::string("first line\nwith a \0 NUL inside it\nlast\n", 39), "tail DEL\x7F\n", "\x1B" "escape first\n"};
    for (const std::string& in : inputs) {
        std::string side;
        Lines got = decode_lines(in, side);
        std::string dec = decode_printout(in);
        Lines want = split_lines(dec);
        ASSERT_EQ(got.size(), want.size()) << in;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << in << " line " << i;
    }
    // Read in two halves on two threads (the second from the line start
    // after the middle): the same lines and leads, for every pair of the
    // inputs above, and for many lines.
    std::string many;
    for (int k = 0; k < 400; ++k) many += k % 7 ? "  line " + std::to_string(k) + "\n" : "\xB0 odd\r\n";
    std::vector<std::string> texts = {many};
    for (const std::string& a : inputs)
        for (const std::string& b : inputs)
            for (const std::string& in : {a + b, a + "\n" + b, a + "\r" + b + b + a}) texts.push_back(in);
    for (const std::string& in : texts) {
        std::string side, leads;
        Lines got = decode_lines(in, side, 0, &leads);
        const std::string dec = decode_printout(in);
        Lines want = split_lines(dec);
        ASSERT_EQ(got.size(), want.size()) << in;
        ASSERT_EQ(leads.size(), want.size()) << in;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], want[i]) << in << " line " << i;
            const sv body = trim_blanks(want[i]);
            ASSERT_EQ(leads[i], body.empty() ? '\0' : body.front()) << in << " line " << i;
        }
    }
    // The bytes are looked at 64 at a time: a line end, a byte to decode or
    // both at every place of a text longer than two such blocks, and the text
    // cut at every length, give the same lines.
    {
        const std::string plain = "  12.5  -0.3 ABC def\f" + std::string(130, 'x') + "\n" + std::string(70, ' ') +
                                  "z\n" + std::string(66, ' ') + "\t\v\n" + std::string(20, ' ') + "\n";
        using namespace std::string_literals;
        for (const std::string& mark : {"\n"s, "\r"s, "\xB0"s, "\r\n"s, "\x7F\n"s, "\n\x81"s, "\0"s, "T"s, "\n *"s}) {
            for (size_t at = 0; at <= plain.size(); ++at) {
                std::string in = plain;
                in.insert(at, mark);
                for (const std::string& text : {in, in.substr(0, at), in.substr(0, at + 1)}) {
                    std::string side, leads;
                    const Lines got = decode_lines(text, side, PARALLEL_DECODE_BYTES, &leads);
                    const std::string decoded = decode_printout(text);
                    const Lines want = split_lines(decoded);
                    ASSERT_EQ(got.size(), want.size()) << "mark at " << at;
                    ASSERT_EQ(leads.size(), want.size()) << "mark at " << at;
                    for (size_t i = 0; i < got.size(); ++i) {
                        ASSERT_EQ(got[i], want[i]) << "mark at " << at << " line " << i;
                        const sv body = trim_blanks(want[i]);
                        ASSERT_EQ(leads[i], body.empty() ? '\0' : body.front()) << "mark at " << at << " line " << i;
                    }
                }
            }
        }
    }
    // Lines without CR or high bytes are views of the input itself.
    std::string in = "\xB0 first\nsecond\n";
    std::string side;
    Lines got = decode_lines(in, side);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].data(), in.data() + in.find("second"));
}

// ----------------------------------------------------------------- version

TEST(SelectVersion, MarkersInTheFirst68Lines) {
    auto lines_with = [](sv marker, size_t at) {
        static std::vector<std::string> store;
        store.assign(80, "filler line\n");
        if (at < store.size()) store[at] = "  " + std::string(marker) + " tail\n";
        Lines l;
        for (auto& s : store) l.push_back(s);
        return select_version(l);
    };
    EXPECT_EQ(lines_with("VERSION 6", 3), "SI");
    EXPECT_EQ(lines_with("OpenSES", 3), "IP");
    EXPECT_EQ(lines_with("SES VER 4.10", 67), "IP");
    EXPECT_EQ(lines_with("Version 4.10", 0), "IP");
    EXPECT_EQ(lines_with("OpenSES", 68), "SI");   // line 69: not looked at
    EXPECT_EQ(lines_with("VERSION 4.10GF", 2), "IP");  // SES 4.1 banner in capitals
    EXPECT_EQ(lines_with("VERSION 4.0", 2), "SI");
    EXPECT_EQ(lines_with("VERSION 6.7.1", 2), "SI");
    EXPECT_EQ(lines_with("nothing", 2), "SI");
    // The first marker of the line decides.
    std::string one = "SES VER 4.1 and VERSION 6\n";
    EXPECT_EQ(select_version(Lines{one}), "IP");
    std::string two = "VERSION 6 then OpenSES\n";
    EXPECT_EQ(select_version(Lines{two}), "SI");
    // An SI printout names VERSION 6 before any title that mentions 4.1.
    std::string si = "  VERSION 6\n", title = "  VERSION 4.10 - DEMONSTRATION\n";
    EXPECT_EQ(select_version(Lines{si, title}), "SI");
    EXPECT_EQ(select_version(Lines{title, si}), "IP");
}

// ----------------------------------------------------------------- layouts

struct Case {
    const char* line;
    bool fits;
};

TEST(Layout, Time) {
    const Case cases[] = {
        {"TIME      0.00 SECONDS                           2 TRAIN(S) ARE OPERATIONAL\n", true},
        {"TIME   3900.00 SECONDS     12 TRAIN(S) ARE OPERATIONAL", true},
        {"TIME\t 12.50 XSECONDS YTRAIN", true},
        {"TIME INCREMENT PER CYCLE                                  0.10   SECONDS\n", false},
        {"TIME      0.00 SECONDS\n", false},
        {"TIME      0.0 SECONDS   2 TRAIN\n", false},
        {" TIME      0.00 SECONDS   2 TRAIN\n", false},
        {"TIME      0.00SECONDS   2 TRAIN\n", false},
        {"TIME      0.00 SECONDS TRAIN\n", true},
        {"TIME      0.00 SECONDSTRAIN\n", false},
    };
    for (const Case& c : cases) {
        double t = -1;
        EXPECT_EQ(match_time(c.line, t), c.fits) << c.line;
    }
    double t = 0;
    ASSERT_TRUE(match_time("TIME    180.25 SECONDS    2 TRAIN(S)\n", t));
    EXPECT_EQ(t, 180.25);
}

TEST(Layout, SupplementaryOptionAndForm12) {
    int o = -1;
    EXPECT_TRUE(match_f1c("                            SUPPLEMENTARY OUTPUT OPTION                           3\n", o));
    EXPECT_EQ(o, 3);
    EXPECT_FALSE(match_f1c("                           SUPPLEMENTARY OUTPUT OPTION      3\n", o));   // 27 blanks
    EXPECT_FALSE(match_f1c("                             SUPPLEMENTARY OUTPUT OPTION      3\n", o));  // 29 blanks
    EXPECT_FALSE(match_f1c("                            SUPPLEMENTARY OUTPUT OPTION      X\n", o));
    EXPECT_TRUE(match_f12("                                  INPUT VERIFICATION OF CONTROL GROUP INFORMATION     FORM 12\n"));
    EXPECT_FALSE(match_f12("                                 INPUT VERIFICATION OF CONTROL GROUP INFORMATION\n"));
}

TEST(Layout, ControlGroupRowSetsOptions) {
    struct Row {
        const char* line;
        bool fits, abb, sum;
    } rows[] = {
        {"     1          1        180.00         1         1 - INITIALIZE ONLY                        1               1            180.00\n", true, true, false},
        {"     3          1         90.00         0         3 - SUMMARY AND INITIALIZE                 2               4            360.00\n", true, false, true},
        {"     1          6         50.00         2         0 - NEITHER SUMMARY NOR INITIALIZATION     1               5            300.00\n", true, true, false},
        {"     3          1         90.00         0         3 -  SUMMARY                 2               4            360.00\n", true, false, true},
        {"     3          1         90.00         0         3 - SUMMARY                 2               4\n", false, false, false},
        {"  GROUP     NUMBER OF   INTERVAL    NUMBER OF         SUMMARY OPTION\n", false, false, false},
    };
    for (const Row& r : rows) {
        bool abb = false, sum = false;
        EXPECT_EQ(match_sum_op(r.line, abb, sum), r.fits) << r.line;
        EXPECT_EQ(abb, r.abb) << r.line;
        EXPECT_EQ(sum, r.sum) << r.line;
    }
}

TEST(Layout, PressureGroups) {
    std::vector<PressureGroup> g;
    EXPECT_EQ(match_p_data("   101  0.00000\n", g), 1u);
    EXPECT_EQ(g[0].section, "101");
    EXPECT_EQ(g[0].pressure, "0.00000");
    ASSERT_EQ(match_p_data("     1 -0.123    22   .4567   333     -12.00001\n", g), 3u);
    EXPECT_EQ(g[1].section, "22");
    EXPECT_EQ(g[1].pressure, ".4567");
    EXPECT_EQ(g[2].pressure, "-12.00001");
    // Refused: 2 or 6 leading blanks, a 4-digit section, 2 decimals, 6 blanks before the value.
    for (sv bad : {"  101  0.00000\n", "      101  0.00000\n", "   1011  0.00000\n", "   101  0.00\n",
                   "   101      0.00000\n"})
        EXPECT_EQ(match_p_data(bad, g), 0u) << bad;
}

TEST(Layout, DetailSegment) {
    struct D {
        const char* line;
        bool fits;
        const char *seg = "", *sub = "", *sens = "", *lat = "", *temp = "", *hum = "", *flow = "", *vel = "";
    } cases[] = {
        {"           1 -  1 -  1           0.2           0.0           90.00     0.02017         0.0       0.0                               \n",
         true, "1", "1", "0.2", "0.0", "90.00", "0.02017", "0.0", "0.0"},
        {"           9 -  9 -  2          93.6          18.8           80.00     0.01364                          1 2                        \n",
         true, "9", "2", "93.6", "18.8", "80.00", "0.01364", "", ""},
        {"           3 -103 -  1                                       90.00     0.03149         0.0       0.0\n", true, "103",
         "1", "", "", "90.00", "0.03149", "0.0", "0.0"},
        {"          15 - 13 -  1          -3.9           7.7           93.31     0.02023   -467416.6   -1168.5\n", true, "13",
         "1", "-3.9", "7.7", "93.31", "0.02023", "-467416.6", "-1168.5"},
        {"         101 -101 - 10           0.0           0.0           77.01     0.01128\n", true, "101", "10", "0.0", "0.0",
         "77.01", "0.01128", "", ""},
        // 8 leading blanks; a heat gap of 20 blanks; no humidity; humidity at the very end without a line end.
        {"        1 -  1 -  1           0.2           0.0           90.00     0.02017\n", false},
        {"           3 -103 -  1                    90.00     0.03149\n", false},
        {"           1 -  1 -  1           0.2           0.0           90.00\n", false},
        {"           1 -  1 -  1           0.2           0.0           90.00     0.02017", false},
        // A wall line has three numbers after the partitioning.
        {"         101 -101 -  2            85.0                 0.0            0.0\n", false},
    };
    for (const D& c : cases) {
        DetailFields f;
        ASSERT_EQ(match_detail_segment(c.line, f), c.fits) << c.line;
        if (!c.fits) continue;
        EXPECT_EQ(f.segment, c.seg);
        EXPECT_EQ(f.sub, c.sub);
        EXPECT_EQ(f.sensible, c.sens);
        EXPECT_EQ(f.latent, c.lat);
        EXPECT_EQ(f.air_temp, c.temp);
        EXPECT_EQ(f.humidity, c.hum);
        EXPECT_EQ(f.airflow, c.flow);
        EXPECT_EQ(f.air_velocity, c.vel);
    }
}

TEST(Layout, AbbreviatedSegment) {
    const Case cases[] = {
        {"  101 -101         -636.1     -1.5      77.0      77.0      77.0\n", true},
        {"  104 - 54         -198.7     -0.7      77.0      77.0\n", true},
        {"  108 -108         -198.7     -0.7      77.0\n", true},
        {"   1 -  1          -198.7     -0.7      77.0\n", true},
        // Without temperatures (temperature simulation bypassed).
        {"  101 -101      -132371.8   -614.8\n", false},
        {" 101 -101         -636.1     -1.5      77.0\n", false},       // one leading blank
        {"  1011 -101         -636.1     -1.5      77.0\n", false},     // four-digit section
        {"  101 -101            0.0      0.0      77.0      77.0\n", true},  // 12 blanks before a short airflow
        {"  101 -101             0.0      0.0      77.0\n", false},          // 13 blanks
        {"                                      0.0113    0.0113\n", false},
    };
    for (const Case& c : cases) {
        AbbFields f;
        EXPECT_EQ(match_abb_segment(c.line, f), c.fits) << c.line;
    }
    AbbFields f;
    ASSERT_TRUE(match_abb_segment("  102 -102         -198.7     -0.7      83.7      83.7\n", f));
    EXPECT_EQ(f.airflow, "-198.7");
    EXPECT_EQ(f.air_velocity, "-0.7");
}

TEST(Layout, Wall) {
    const Case cases[] = {
        {"       102 -102 -  2            85.0                 0.0            0.0\n", true},
        {"102 -102 -  2 85.0 0.0 -1.5", true},
        {"       102 -102 -  2            85.0                 0.0            0.0   \n", true},  // trailing blanks
        {"       102 -102 -  2            85.0                 0.0            0.0 \t \n", true},
        {"       102 -102 -  2            85.0                 0.0            0.0  ", true},
        {"       102 -102 -  2            85.0                 0.0            0.0  X\n", false},
        {"       102 -102 -  2              85.0                 0.0            0.0\n", false},   // 14 blanks
        {"       102 -102 -  2            85.0                  0.0            0.0\n", false},   // 18 blanks
        {"       102 -102 -  2            85.0                 0.0\n", false},
    };
    for (const Case& c : cases) {
        WallFields f;
        EXPECT_EQ(match_wall(c.line, f), c.fits) << c.line;
    }
    WallFields f;
    ASSERT_TRUE(match_wall("         1 -  1 -  1            25.0                 10.0            5.0\n", f));
    EXPECT_EQ(f.segment, "1");
    EXPECT_EQ(f.sub, "1");
    EXPECT_EQ(f.wall_temp, "25.0");
    EXPECT_EQ(f.radiation, "5.0");
}

TEST(Layout, TrainIpAndSi) {
    TrainFields f;
    // IP: no motor efficiency.
    ASSERT_TRUE(match_train("  1   1 1   2877.21  19.25      3.00        0.    0.00        5412.      900.     959.        0.    276.0    740.1   0.434   0.434\n", f));
    EXPECT_EQ(f[0], "1");
    EXPECT_EQ(f[1], "1");
    EXPECT_EQ(f[2], "1");
    EXPECT_EQ(f[3], "2877.21");
    EXPECT_EQ(f[11], "0.");
    EXPECT_EQ(f[12], "");
    EXPECT_EQ(f[13], "276.0");
    EXPECT_EQ(f[16], "0.434");
    // SI: motor efficiency before the grid temperatures.
    ASSERT_TRUE(match_train("  2   1 1    853.75   0.00    0.00   0.00   0.00        0.    0.00     0.00      0.  85.50     29.44     29.44   1088.07   1088.07\r\n", f));
    EXPECT_EQ(f[12], "85.50");
    EXPECT_EQ(f[13], "29.44");
    EXPECT_EQ(f[16], "1088.07");
    // Route and type touching: the type is the last digit.
    ASSERT_TRUE(match_train(" 12  123   100.0   1.0   1.0   1.   0.0   1.   1.   1.   1.   1.0   1.0   1.0   1.0\n", f));
    EXPECT_EQ(f[0], "12");
    EXPECT_EQ(f[1], "12");
    EXPECT_EQ(f[2], "3");
    // Refused: three leading blanks, a negative location, too few values.
    for (sv bad : {"   1   1 1   2877.21  19.25      3.00        0.    0.00        5412.      900.     959.        0.    276.0    740.1   0.434   0.434\n",
                   "  1   1 1  -2877.21  19.25      3.00        0.    0.00        5412.      900.     959.        0.    276.0    740.1   0.434   0.434\n",
                   "  1   1 1   2877.21  19.25      3.00        0.    0.00        5412.      900.     959.        0.    276.0    740.1   0.434\n",
                   "  1   1 1   0      190800.             0.            0.              0.     0.000     0.000     0.000    -0.000     0.298   0.0000\n"})
        EXPECT_FALSE(match_train(bad, f)) << bad;
}

TEST(Layout, TrainSupplementary) {
    TrainSupFields f;
    // Printed negative zero under PROPUL SENS is accepted.
    ASSERT_TRUE(match_train_sup("  1   1 1   0      190800.             0.            0.              0.     0.000     0.000     0.000    -0.000     0.298   0.0000\n", f));
    EXPECT_EQ(f[3], "0");
    EXPECT_EQ(f[4], "190800.");
    EXPECT_EQ(f[7], "0.");
    EXPECT_EQ(f[11], "-0.000");
    EXPECT_EQ(f[13], "0.0000");
    ASSERT_TRUE(match_train_sup("  1   1 1   2      202500.       1265171.            0.              0.   613.232     0.000     9.412     0.000     0.315   0.0000", f));
    EXPECT_EQ(f[8], "613.232");
    const Case refused[] = {
        // Decimals in a power column; a trailing word; nine numbers only; a train line.
        {"  1   1 1   0      190800.5            0.            0.              0.     0.000     0.000     0.000     0.000     0.298   0.0000\n", false},
        {"  1   1 1   0      190800.             0.            0.              0.     0.000     0.000     0.000     0.000     0.298   0.0000 X\n", false},
        {"  1   1 1   0      190800.             0.            0.              0.     0.000     0.000     0.000     0.000     0.298\n", false},
        {"  1   1 1   2877.21  19.25      3.00        0.    0.00        5412.      900.     959.        0.    276.0    740.1   0.434   0.434\n", false},
    };
    for (const Case& c : refused) EXPECT_FALSE(match_train_sup(c.line, f)) << c.line;
}

TEST(Layout, SummaryHeadingAndFluid) {
    EXPECT_TRUE(match_sum_time("                               SUMMARY OF SIMULATION FROM    270.00 TO    360.00 SECONDS\n"));
    EXPECT_TRUE(match_sum_time("\f                              SUMMARY OF SIMULATION FROM 0.00 TO 3900.00 SECONDS\n"));
    EXPECT_FALSE(match_sum_time("                                SUMMARY OF SIMULATION FROM    270.00 TO    360.00 SECONDS\n"));
    EXPECT_FALSE(match_sum_time("                               SUMMARY OF SIMULATION FROM    270 TO    360.00 SECONDS\n"));

    FluidFields f;
    ASSERT_TRUE(match_fluid("                 1 -  1 -  1        18.00          -1500.0\n", f));
    EXPECT_EQ(f.segment, "1");
    EXPECT_EQ(f.fluid_temp, "18.00");
    EXPECT_EQ(f.heat_absorbed, "-1500.0");
    EXPECT_FALSE(match_fluid("              1 -  1 -  1        18.00          -1500.0\n", f));     // 14 blanks
    EXPECT_FALSE(match_fluid("                 1 -  1 -  1    18.00          -1500.0\n", f));      // 4 blanks
    EXPECT_FALSE(match_fluid("                 1 -  1 -  1        18.00                        -1500.0\n", f));  // 24
}

TEST(Layout, KindsChosenByOptions) {
    auto keys = [](ScanOptions o) {
        std::string s;
        for (LineKind k : chosen_line_kinds(o)) s += std::string(line_kind_key(k)) + " ";
        return s;
    };
    ScanOptions o;
    o.version = "SI";
    o.supplementary_option = 4;
    EXPECT_EQ(keys(o), "time detail_segment_1 wall train fluid ");
    o.version = "IP";
    EXPECT_EQ(keys(o), "time detail_segment_1 wall train train_sup ");
    o.supplementary_option = 5;
    o.summary = o.abbreviated = true;
    EXPECT_EQ(keys(o), "time p_data detail_segment_1 abb_segment_1 wall train train_sup sum_time ");
    o.supplementary_option = 1;
    o.version = "SI";
    EXPECT_EQ(keys(o), "time detail_segment_1 abb_segment_1 wall train sum_time fluid ");
}

// -------------------------------------------------------------- scan loop

// Scans `text` (the first time line at 0.0 already read) with the options.
struct Scan {
    std::string text;
    Lines lines;
    ScanState st;
    Scan(std::string t, ScanOptions opt) : text(std::move(t)) {
        lines = split_lines(text);
        scan_time_steps(lines, 0, opt, st);
    }
};

ScanOptions ip_options(int sup = 0, bool abb = false) {
    ScanOptions o;
    o.version = "IP";
    o.supplementary_option = sup;
    o.abbreviated = abb;
    return o;
}

std::vector<double> reals(const Records& r, sv field) {
    std::vector<double> out;
    const auto& col = r.column(r.find_field(field));
    for (const Cell& c : col)
        out.push_back(c.kind == Cell::Real ? c.real : c.kind == Cell::Int ? double(c.integer) : NaN);
    return out;
}

const std::string TRAIN1 = "  1   1 1   2877.21  19.25      3.00        0.    0.00        5412.      900.     959.        0.    276.0    740.1   0.434   0.434\n";
const std::string TRAIN2 = "  2   2 2   2744.71  11.00      3.00        0.    0.00        6693.      900.     756.    10000.    241.6    751.3   0.369   0.369\n";

TEST(ScanLoop, TrainRunsEndAtBlankLinesAndTheEndingLineIsTested) {
    // The line that ends a run is tested like any other: a time line right
    // after a run of train lines starts its own time step.
    std::string text = TRAIN1 + TRAIN2 + "\n" + TRAIN1 + "TIME     10.00 SECONDS   2 TRAIN(S)\n" + TRAIN2 +
                       "TIME     20.00 SECONDS   2 TRAIN(S)\n" + "\n" + TRAIN1;
    Scan s(text, ip_options());
    EXPECT_EQ(reals(s.st.rec.train, "Train_Number"), (std::vector<double>{1, 2, 1, 2, 1}));
    EXPECT_EQ(reals(s.st.rec.train, "Time"), (std::vector<double>{0, 0, 0, 10, 20}));
    EXPECT_TRUE(std::isnan(reals(s.st.rec.train, "Motor_Eff")[0]));
    EXPECT_FALSE(s.st.duplicate);
}

TEST(ScanLoop, LineEndingARunIsReadAsItsOwnKind) {
    // Each kind of run, ended directly by a time line, a segment line or a line
    // of another run kind: the ending line is read as what it is.
    const std::string wall = "         1 -  1 -  1            25.0                 10.0            5.0\n";
    const std::string detail =
        "           1 -  1 -  1           2.5           0.1           30.00     0.01200       100.000      5.00\n";
    const std::string sup =
        "  1   1 1   0      190800.             0.            0.              0.     0.000     0.000     0.000    -0.000     0.298   0.0000\n";
    const std::string time10 = "TIME     10.00 SECONDS   2 TRAIN(S)\n";
    struct C {
        const char* name;
        std::string text;
        size_t trains, sups, walls, segments;
        double last_time;
    } cases[] = {
        {"train run, time line", TRAIN1 + time10 + TRAIN2, 2, 0, 0, 0, 10},
        {"wall run, time line", wall + wall + time10 + wall, 0, 0, 3, 0, 10},
        {"supplementary run, time line", sup + time10 + sup, 0, 2, 0, 0, 10},
        {"train run, segment line", TRAIN1 + detail, 1, 0, 0, 1, 0},
        {"train run, supplementary line", TRAIN1 + sup + TRAIN2, 2, 1, 0, 0, 0},
        {"wall run, train line", wall + TRAIN1, 1, 0, 1, 0, 0},
    };
    for (const C& c : cases) {
        Scan s(c.text, ip_options(2));
        EXPECT_EQ(s.st.rec.train.size(), c.trains) << c.name;
        EXPECT_EQ(s.st.rec.train_sup.size(), c.sups) << c.name;
        EXPECT_EQ(s.st.rec.wall.size(), c.walls) << c.name;
        EXPECT_EQ(s.st.rec.segment.size(), c.segments) << c.name;
        EXPECT_EQ(s.st.time, c.last_time) << c.name;
    }
}

TEST(ScanLoop, DuplicateTimeFlag) {
    Scan a("TIME     10.00 SECONDS   2 TRAIN(S)\nTIME     10.00 SECONDS   2 TRAIN(S)\n", ip_options());
    EXPECT_TRUE(a.st.duplicate);
    Scan b("TIME     10.00 SECONDS   2 TRAIN(S)\nTIME     20.00 SECONDS   2 TRAIN(S)\n", ip_options());
    EXPECT_FALSE(b.st.duplicate);
    Scan c("TIME      0.00 SECONDS   2 TRAIN(S)\n", ip_options());  // repeats the first time line's 0.0
    EXPECT_TRUE(c.st.duplicate);
}

TEST(ScanLoop, PressureLinesOnlyWithOption3Or5) {
    std::string text = "   1  0.10000     2 -0.20000   103  1.50000\n";
    for (int opt : {0, 1, 2, 3, 4, 5}) {
        Scan s(text, ip_options(opt));
        size_t want = (opt == 3 || opt == 5) ? 3 : 0;
        EXPECT_EQ(s.st.rec.pressure.size(), want) << opt;
        if (want) {
            EXPECT_EQ(reals(s.st.rec.pressure, "Section"), (std::vector<double>{1, 2, 103}));
            EXPECT_EQ(reals(s.st.rec.pressure, "Pressure_Change"), (std::vector<double>{0.1, -0.2, 1.5}));
            EXPECT_EQ(reals(s.st.rec.pressure, "Time"), (std::vector<double>{0, 0, 0}));
        }
    }
}

TEST(ScanLoop, TrainSupplementaryOnlyForIpWithOption2To5) {
    std::string sup = "  1   1 1   0      190800.             0.            0.              0.     0.000     0.000     0.000    -0.000     0.298   0.0000\n";
    std::string text = TRAIN1 + "\n" + sup + "\n";
    for (const char* version : {"IP", "SI"})
        for (int opt : {0, 1, 2, 3, 4, 5}) {
            ScanOptions o = ip_options(opt);
            o.version = version;
            Scan s(text, o);
            bool want = std::string(version) == "IP" && opt >= 2;
            EXPECT_EQ(s.st.rec.train_sup.size(), want ? 1u : 0u) << version << opt;
            if (want) {
                EXPECT_EQ(reals(s.st.rec.train_sup, "Auxilaries"), std::vector<double>{190800.0});
                double ps = reals(s.st.rec.train_sup, "Propul_Sens")[0];
                EXPECT_TRUE(ps == 0.0 && std::signbit(ps));
            }
        }
}

TEST(ScanLoop, FluidLinesOnlyForSi) {
    std::string text = "                 1 -  1 -  1        18.00          -1500.0\n";
    ScanOptions si = ip_options();
    si.version = "SI";
    EXPECT_EQ(Scan(text, si).st.rec.fluid.size(), 1u);
    EXPECT_EQ(Scan(text, ip_options()).st.rec.fluid.size(), 0u);
}

// An abbreviated segment line in SES's columns, or (`columns` false) one that
// fits the layout but not the columns (its airflow one column to the left).
std::string abb_line(int seg, int n_temps, double t0, bool columns = true) {
    char buf[64];
    std::snprintf(buf, sizeof buf, columns ? "  %3d -%3d         -198.7     -0.7" : "  %3d -%3d        -198.7      -0.7",
                  seg, seg);
    std::string s = buf;
    for (int k = 0; k < n_temps; ++k) {
        std::snprintf(buf, sizeof buf, "%10.1f", t0 + k);
        s += buf;
    }
    return s + "\n";
}
// A continuation (temperatures) or humidity line, in SES's columns or not.
std::string cont_line(int n, double t0, bool humidity, bool columns = true) {
    std::string s(columns ? 34 : humidity ? 38 : 40, ' ');
    char buf[32];
    for (int k = 0; k < n; ++k) {
        const double v = humidity ? 0.01 + 0.0001 * (t0 + k) : t0 + k;
        if (columns) std::snprintf(buf, sizeof buf, humidity ? "%10.4f" : "%10.1f", v);
        else std::snprintf(buf, sizeof buf, humidity ? "%.4f    " : "%.1f      ", v);
        s += buf;
    }
    return s + "\n";
}

TEST(ScanLoop, AbbreviatedElevenAndSixteenSubSegments) {
    // In SES's columns, and read by words (the layout) when not.
    for (bool c : {true, false}) {
        SCOPED_TRACE(c ? "in columns" : "by words");
        std::string text;
        text += abb_line(101, 8, 1, c) + cont_line(8, 1, true, c) + cont_line(3, 9, false, c) + cont_line(3, 9, true, c);
        text += abb_line(102, 8, 1, c) + cont_line(8, 1, true, c) + cont_line(8, 9, false, c) + cont_line(8, 9, true, c);
        text += abb_line(103, 2, 1, c) + cont_line(2, 1, true, c);
        // Page break between a continuation temperature line and its humidities.
        text += abb_line(104, 8, 1, c) + cont_line(8, 1, true, c) + cont_line(1, 9, false, c) +
                "\n       FILE: X.ses\n\f   SES VER 4.10  PAGE 2\n\n" + cont_line(1, 9, true, c);
        // Page break between a full humidity line and the continuation pair.
        text += abb_line(105, 8, 1, c) + cont_line(8, 1, true, c) + "\n\n       FILE: X.ses\n\f   SES VER 4.10  PAGE:  3\n\n" +
                cont_line(2, 9, false, c) + cont_line(2, 9, true, c);
        Scan s(text, ip_options(0, true));
        EXPECT_TRUE(s.st.damage.empty());
        const Records& r = s.st.rec.segment;
        ASSERT_EQ(r.size(), 11u + 16u + 2u + 9u + 10u);
        EXPECT_EQ(reals(r, "Segment").back(), 105);
        EXPECT_EQ(reals(r, "Sub").back(), 10);
        std::vector<double> seg = reals(r, "Segment"), sub = reals(r, "Sub"), temp = reals(r, "Air_Temp"),
                            hum = reals(r, "Humidity"), flow = reals(r, "Airflow");
        for (size_t k = 0; k < 11; ++k) {
            EXPECT_EQ(seg[k], 101);
            EXPECT_EQ(sub[k], double(k + 1));
            EXPECT_EQ(temp[k], double(k + 1));
            EXPECT_NEAR(hum[k], 0.01 + 0.0001 * double(k + 1), 1e-12);
            EXPECT_EQ(flow[k], -198.7);
        }
        EXPECT_EQ(seg[11], 102);
        EXPECT_EQ(sub[26], 16);
        EXPECT_EQ(temp[26], 16);
        EXPECT_EQ(seg[27], 103);
        EXPECT_EQ(sub[28], 2);
        EXPECT_EQ(seg[37], 104);
        EXPECT_EQ(sub[37], 9);
        EXPECT_NEAR(hum[37], 0.0109, 1e-12);
        // Detailed-only fields stay empty.
        EXPECT_TRUE(std::isnan(reals(r, "Sensible")[0]));
    }
}

TEST(ScanLoop, AbbreviatedWithoutTheOptionIsNotRead) {
    std::string text = abb_line(101, 2, 1) + cont_line(2, 1, true);
    EXPECT_EQ(Scan(text, ip_options(0, false)).st.rec.segment.size(), 0u);
}

TEST(ScanLoop, AbbreviatedHumidityMissingOrShortFailsNamingTheLine) {
    // A print whose lines are not in SES's columns (the humidity line one
    // column to the right) and whose humidity line has fewer values than
    // temperatures: the refusal names both lines.
    std::string short_h = "\n\n" + abb_line(101, 4, 1, false) + " " + cont_line(3, 1, true, false);
    try {
        Scan s(short_h, ip_options(0, true));
        FAIL() << "no error";
    } catch (const ParseError& e) {
        EXPECT_EQ(e.kind, ParseErrorKind::UnexpectedLine);
        EXPECT_EQ(e.line, 4u);
        EXPECT_EQ(std::string(e.what()),
                  "Abbreviated segment print at line 3 has 4 temperatures but its humidity line 4 has 3 values: "
                  "line 4 (time step): expected 4 humidities, found '0.0101    0.0102    0.0103'");
    }
    std::string none = abb_line(101, 4, 1) + "\n";
    try {
        Scan s(none, ip_options(0, true));
        FAIL() << "no error";
    } catch (const ParseError& e) {
        EXPECT_EQ(e.kind, ParseErrorKind::EndOfPrintout);
        EXPECT_EQ(e.line, 2u);
        EXPECT_NE(std::string(e.what()).find("at line 1 has no humidity line below it"), std::string::npos) << e.what();
    }
}

TEST(ScanLoop, ARefusalInEitherPartOfASplitScanIsTheRefusalOfOneScan) {
    // Three time steps, an abbreviated print whose humidity line has too few
    // values in the first or the third: split at the second or third time
    // line, the scan refuses with the line and text of the scan in one part.
    const std::string good = abb_line(101, 2, 1) + cont_line(2, 1, true);
    const std::string bad = abb_line(102, 4, 1, false) + " " + cont_line(3, 1, true, false);
    const std::string time = "TIME   %d.00 SECONDS     1 TRAIN(S) ARE OPERATIONAL\n";
    auto time_line = [&](int t) {
        char buf[80];
        std::snprintf(buf, sizeof buf, time.c_str(), t);
        return std::string(buf);
    };
    for (int bad_step = 0; bad_step < 3; bad_step += 2) {
        std::string text;
        for (int k = 0; k < 3; ++k) text += time_line(10 * k) + (k == bad_step ? bad : good) + "\n";
        const Lines lines = split_lines(text);
        std::string one_error;
        size_t one_line = 0;
        try {
            ScanState st;
            scan_time_steps(lines, 0, ip_options(0, true), st);
            FAIL() << "no refusal";
        } catch (const ParseError& e) {
            one_error = e.what();
            one_line = e.line;
        }
        for (size_t split : {size_t{4}, size_t{8}}) {
            double t;
            ASSERT_TRUE(match_time(lines[split], t)) << split;
            try {
                ScanState st;
                scan_time_steps(lines, 0, ip_options(0, true), st, static_cast<size_t>(-1), split);
                FAIL() << "no refusal, split at " << split;
            } catch (const ParseError& e) {
                EXPECT_EQ(std::string(e.what()), one_error) << split;
                EXPECT_EQ(e.line, one_line) << split;
            }
        }
    }
}

TEST(ScanLoop, APieceWhosePrintReadsPastTheNextPiecesTimeLineIsReadOnInstead) {
    // An abbreviated print out of SES's columns takes the next humidity line
    // it finds, here past the next time line. Scanned in pieces that start at
    // that time line (and at later ones), the records are those of one scan.
    const std::string time = "TIME   %d.00 SECONDS     1 TRAIN(S) ARE OPERATIONAL\n";
    auto time_line = [&](int t) {
        char buf[80];
        std::snprintf(buf, sizeof buf, time.c_str(), t);
        return std::string(buf);
    };
    // (The print after it stays in its step: its time line was read as a line
    // between the print and its humidities.) A step in SES's columns comes
    // first, so that the piece that reads on may be the first or a later one.
    std::string text = time_line(0) + abb_line(101, 2, 8) + cont_line(2, 8, true) + time_line(5) +
                       abb_line(101, 2, 1, false) + time_line(10) + " " + cont_line(2, 1, true, false) +
                       abb_line(102, 2, 5) + cont_line(2, 5, true);
    for (int k = 2; k < 5; ++k) text += time_line(10 * k) + abb_line(101, 2, k) + cont_line(2, k, true);
    const Lines lines = split_lines(text);
    ScanState one;
    scan_time_steps(lines, 0, ip_options(0, true), one);
    ASSERT_EQ(one.rec.segment.size(), 12u);
    std::vector<size_t> times;  // after the first
    for (size_t i = 1; i < lines.size(); ++i)
        if (double t; match_time(lines[i], t)) times.push_back(i);
    ASSERT_EQ(times.size(), 5u);
    const std::vector<size_t> later(times.begin() + 1, times.end());
    for (const std::vector<size_t>& pieces :
         {std::vector<size_t>{times[1]}, std::vector<size_t>{times[1], times[3]}, later, times,
          std::vector<size_t>{times[0], times[1], times[3]}}) {
        ScanState many;
        scan_time_steps(lines, 0, ip_options(0, true), many, static_cast<size_t>(-1), pieces);
        ASSERT_EQ(many.rec.segment.size(), one.rec.segment.size()) << pieces.size();
        for (size_t f = 0; f < one.rec.segment.fields().size(); ++f)
            for (size_t r = 0; r < one.rec.segment.size(); ++r) {
                const Cell x = one.rec.segment.at(f, r), y = many.rec.segment.at(f, r);
                EXPECT_EQ(x.kind, y.kind) << pieces.size() << " " << one.rec.segment.fields()[f] << " " << r;
                EXPECT_EQ(x.integer, y.integer) << pieces.size() << " " << one.rec.segment.fields()[f] << " " << r;
            }
        EXPECT_EQ(many.time, one.time);
        EXPECT_EQ(many.duplicate, one.duplicate);
    }
}

TEST(ScanLoop, AbbreviatedHumidityLineOutOfItsColumnsGivesMissingHumidities) {
    // Below a print in SES's columns, a humidity line moved by one column is
    // damaged: every humidity of the group is missing, none shifts.
    std::string text = "\n\n" + abb_line(101, 4, 1) + " " + cont_line(4, 1, true);
    Scan s(text, ip_options(0, true));
    const std::vector<double> hum = reals(s.st.rec.segment, "Humidity");
    ASSERT_EQ(hum.size(), 4u);
    for (double h : hum) EXPECT_TRUE(std::isnan(h));
    EXPECT_EQ(s.st.damage.fields, 4u);
    EXPECT_EQ(s.st.damage.first_lines(), std::vector<size_t>{4});
}

TEST(ScanLoop, AbbreviatedShortHumidityLineInSesColumnsGivesMissingHumidities) {
    // In SES's columns the humidity of the fourth sub-segment is a blank
    // field: a missing value, noted as damage; the others keep their places.
    std::string text = "\n\n" + abb_line(101, 4, 1) + cont_line(3, 1, true);
    Scan s(text, ip_options(0, true));
    const Records& r = s.st.rec.segment;
    ASSERT_EQ(r.size(), 4u);
    const std::vector<double> hum = reals(r, "Humidity"), temp = reals(r, "Air_Temp");
    EXPECT_NEAR(hum[2], 0.0103, 1e-12);
    EXPECT_TRUE(std::isnan(hum[3]));
    EXPECT_EQ(temp[3], 4.0);
    EXPECT_EQ(s.st.damage.fields, 1u);
    EXPECT_EQ(s.st.damage.first_lines(), std::vector<size_t>{4});
}

TEST(ScanLoop, SummaryBlockGoesOnAtTheNextTimeLine) {
    // The summary heading must not be read as anything else, and the block ends
    // before the line just before the next time line.
    std::string text = "                               SUMMARY OF SIMULATION FROM      0.00 TO     90.00 SECONDS\n" + TRAIN1 +
                       "\n" + "TIME     90.00 SECONDS   2 TRAIN(S)\n" + TRAIN2;
    ScanOptions o = ip_options();
    o.summary = true;
    Scan s(text, o);
    // TRAIN1 lies inside the summary block; TRAIN2 follows the time line.
    EXPECT_EQ(reals(s.st.rec.train, "Train_Number"), std::vector<double>{2});
    EXPECT_EQ(reals(s.st.rec.train, "Time"), std::vector<double>{90});
    // Without the summary option the heading fits nothing and TRAIN1 is read.
    Scan t(text, ip_options());
    EXPECT_EQ(reals(t.st.rec.train, "Train_Number"), (std::vector<double>{1, 2}));
}

TEST(ScanLoop, SummaryHeadingOnTheLastLineEnds) {
    ScanOptions o = ip_options();
    o.summary = true;
    Scan s("\n                               SUMMARY OF SIMULATION FROM      0.00 TO     90.00 SECONDS\n", o);
    EXPECT_TRUE(s.st.rec.segment.empty());
}

// ------------------------------------------------------ whole small files

ParseResult parse_data(const std::string& name, Conversion conversion = Conversion::None) {
    return parse_file(test::data_dir() / name, nullptr, conversion);
}

// A printout's text with every trailing blank removed and every control byte
// other than tab and form feed turned into a space.
std::string cleaned(const std::string& raw) {
    std::string out, line;
    for (char ch : raw) {
        if (ch == '\n') {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
            out += line + "\n";
            line.clear();
            continue;
        }
        const unsigned char u = static_cast<unsigned char>(ch);
        line += (u < 0x20 && ch != '\t' && ch != '\f') || u == 0x7F ? ' ' : ch;
    }
    return out + line;
}

TEST(ParseFile, TrailingBlanksAndNulBytesReadInEveryLayout) {
    // Summary lines, wall lines, a train line and a Form 4 line end in blanks
    // or tabs; two summary lines hold a NUL between their numbers, one ends in
    // a NUL.
    const std::string raw = test::read_file(test::data_dir() / "summary_blanks_nul.PRN");
    ASSERT_NE(raw.find('\0'), std::string::npos);
    ParseResult r = parse_buffer(raw, "blanks.PRN", nullptr, Conversion::None);
    ASSERT_TRUE(r.data.contains("SA"));
    const ResultTable& sa = r.data.at("SA");
    ASSERT_EQ(sa.rows(), 1u);
    struct V {
        const char* table;
        const char* column;
        double value;
    } values[] = {
        {"SA", "Max_Airflow", 184.468},  {"SA", "Min_Airflow", -378.005},
        {"SA", "Max_Velocity", 264.0},   {"SA", "Average_Velocity_Negative", -225.0},
        {"SA", "Airflow_Direction_Negative", 69.0},
        {"SA", "Train_Propulsion_and_Braking_Heat", 172716.7},
        {"SA", "Train_Aux_and_Passenger_Latent", 1239.4},
        {"SA", "Heat_Sink", -62713.0},   {"ST", "Average_Negative_Dry_Bulb", 77.0},
        {"ST", "Min_Humidity", 0.0193},  {"ST", "Average_Humidity", 0.0195},
        {"SST", "Wall_Temp", 70.0},      {"TRA", "Heat_Reject", 0.434},
    };
    for (const V& v : values) EXPECT_DOUBLE_EQ(r.data.at(v.table).col(v.column).f[0], v.value) << v.column;
    EXPECT_DOUBLE_EQ(r.data.at("SST").col("Radiation_to_Wall").f[1], 6.0);
    const ResultTable* f4 = r.meta.table("form4_df");
    ASSERT_NE(f4, nullptr);
    EXPECT_EQ(f4->level("Sub").as_double(0), 2.0);
    EXPECT_DOUBLE_EQ(f4->col("source_inactive").f[0], 5000.0);

    // The same printout without the trailing blanks and NULs gives the same.
    ParseResult c = parse_buffer(cleaned(raw), "blanks.PRN", nullptr, Conversion::None);
    ASSERT_EQ(c.data.codes(), r.data.codes());
    for (const auto& [code, t] : c.data) {
        const ResultTable& u = r.data.at(code);
        ASSERT_EQ(u.columns.size(), t.columns.size()) << code;
        ASSERT_EQ(u.rows(), t.rows()) << code;
        for (size_t k = 0; k < t.columns.size(); ++k)
            for (size_t row = 0; row < t.rows(); ++row)
                EXPECT_EQ(u.columns[k].as_text(row), t.columns[k].as_text(row)) << code << " " << t.columns[k].name;
    }
}

TEST(ParseFile, TimeLinesRightAfterTrainAndWallRunsStartTheirSteps) {
    // The step at 10 s begins directly after the train lines of the step at
    // 0 s; the step at 20 s directly after the wall lines of the step at 10 s.
    ParseResult r = parse_data("runs_then_time.PRN");
    const ResultTable& sst = r.data.at("SST");
    const ResultTable& tra = r.data.at("TRA");
    ASSERT_EQ(sst.rows(), 9u);
    ASSERT_EQ(tra.rows(), 6u);
    for (size_t k = 0; k < 3; ++k) {
        const double t = 10.0 * double(k);
        EXPECT_EQ(sst.level("Time").f[3 * k], t);
        EXPECT_EQ(sst.col("Air_Temp").f[3 * k], 30.0 + double(k));
        EXPECT_EQ(sst.col("Wall_Temp").f[3 * k], 25.0 + double(k));
        EXPECT_EQ(tra.level("Time").f[2 * k], t);
        EXPECT_EQ(tra.col("Location").f[2 * k], 304.5 + double(k));
        EXPECT_EQ(r.data.at("SSA").col("Airflow").f[2 * k + 1], 50.0 + double(k));
    }
}


TEST(ParseFile, NoForm1COptionFailsNamingTheFile) {
    try {
        parse_data("scan_no_form1c.PRN");
        FAIL() << "no error";
    } catch (const ParseError& e) {
        EXPECT_NE(std::string(e.what()).find("scan_no_form1c.PRN"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("Form 1C"), std::string::npos);
    }
}

TEST(ParseFile, NoForm12) {
    std::string text = test::read_file(test::data_dir() / "scan_no_form12.PRN");
    size_t n = split_lines(text).size();
    try {
        parse_data("scan_no_form12.PRN");
        FAIL() << "no error";
    } catch (const ParseError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot find Form 12! Line variable " + std::to_string(n - 2) + ": line " +
                                             std::to_string(n) +
                                             " (Form 12): expected the heading INPUT VERIFICATION OF CONTROL GROUP "
                                             "INFORMATION, found the end of the printout");
        EXPECT_EQ(e.kind, ParseErrorKind::EndOfPrintout);
        EXPECT_EQ(e.line, n);
    }
}

struct Capture : StatusSink {
    std::vector<std::string> lines;
    void gui_text(std::string_view s) override { lines.emplace_back(s); }
};

TEST(ParseFile, TimeLineOnlyAsLastLineNeverStarted) {
    Capture cap;
    ParseResult r = parse_file(test::data_dir() / "scan_never_started.PRN", &cap, Conversion::None);
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.meta.text("ses_version"), "SI");
    ASSERT_EQ(cap.lines.size(), 2u);
    EXPECT_EQ(cap.lines[0], "Parsing data from scan_never_started.PRN.");
    EXPECT_EQ(cap.lines[1], "Error in reading output file scan_never_started.PRN. Simulation never started.");
}

TEST(ParseFile, CrLfPrintoutWithoutAmbientTemperature) {
    Capture cap;
    ParseResult r = parse_file(test::data_dir() / "scan_si_crlf_no_ambient.PRN", &cap, Conversion::None);
    ASSERT_TRUE(r.data.contains("SST"));
    const ResultTable& sst = r.data.at("SST");
    EXPECT_EQ(sst.rows(), 3u);
    ASSERT_EQ(sst.columns.back().name, "Actual_Airflow_TW");
    for (double v : sst.columns.back().f) EXPECT_TRUE(std::isnan(v));
    bool told = false;
    for (auto& l : cap.lines) told = told || l.find("No ambient air dry-bulb temperature") != std::string::npos;
    EXPECT_TRUE(told);
    EXPECT_EQ(cap.lines.back(), "Finished importing data from scan_si_crlf_no_ambient.PRN.");
    // The same bytes with LF line ends give the same tables.
    std::string bytes = test::read_file(test::data_dir() / "scan_si_crlf_no_ambient.PRN");
    std::string lf;
    for (char c : bytes)
        if (c != '\r') lf += c;
    ParseResult r2 = parse_buffer(lf, "x.PRN", &cap, Conversion::None);
    EXPECT_EQ(r2.data.at("SSA").col("Airflow").f, r.data.at("SSA").col("Airflow").f);
}

TEST(ParseBuffer, EmptyAndGarbageInputNeverCrash) {
    Capture cap;
    EXPECT_THROW(parse_buffer("", "empty.PRN", &cap, Conversion::None), ParseError);
    EXPECT_THROW(parse_buffer("\xff\xfe\r\r\n\f", "g.PRN", &cap, Conversion::None), ParseError);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

struct Collect : StatusSink {
    std::vector<std::string> lines;
    void gui_text(std::string_view s) override { lines.emplace_back(s); }
};

// A form that cannot be read costs only its own keys, with its own message.
TEST(ParseFile, GuardedFormFailuresSendTheirMessagesAndGoOn) {
    const std::string b28(28, ' '), b34(34, ' ');
    std::string text;
    text += b28 + "SUPPLEMENTARY OUTPUT OPTION                           0\n";
    // Form 4: a source whose heat rates never follow.
    text += "LOCATION OF SOURCE" + std::string(65, '.') + "-  3 -  1\n";
    // Form 5: a fan that switches on but has no switch-off line.
    text += "INPUT VERIFICATION FOR VENTILATION SHAFT     7 -  7     A SHAFT        FORM 3A\n";
    text += "FAN TYPE" + std::string(83, ' ') + "1                   FORM 5C\n\n";
    text += "SIMULATION TIME AFTER WHICH FAN SWITCHES ON" + std::string(48, ' ') + "0   SECONDS\n";
    // Form 7C: an impulse fan entry without its other fields.
    text += std::string(23, ' ') + "IMPULSE FAN TYPE" + std::string(49, ' ') + "1\n";
    // Form 8F: a route row without a section before any row with one.
    text += "INPUT VERIFICATION FOR TRAIN ROUTE  2   ROUTE #2 - EAST TO WEST           FORM 8A\n";
    text += std::string(49, ' ') + "2                 1100.0    TO      1200.0\n";
    // Form 9: a train type without its length.
    text += "INPUT VERIFICATION FOR TRAIN TYPE  1   " + std::string(20, ' ') + "FORM 9A\n";
    text += b34 + "INPUT VERIFICATION OF CONTROL GROUP INFORMATION\n";
    text += "     1        200          1.00         0         0 - NEITHER SUMMARY NOR INITIALIZATION     1               5            200.00\n";
    text += "TIME      0.00 SECONDS                           0 TRAIN(S) ARE OPERATIONAL\n";
    text += "  101 -101         4297.2      4.3\n\n\n";
    Collect sink;
    ParseResult r = parse_buffer(text, "guarded.OUT", &sink, Conversion::None);
    const std::vector<std::string> want = {"Parsing data from guarded.OUT.",
                                           "Error processing Form 4 position",
                                           "Error processing Form 5 position",
                                           "Error processing Form 7C, Jet Fan Data",
                                           "Error Processing Form 8F",
                                           "Error Processing Form 9"};
    ASSERT_GE(sink.lines.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(sink.lines.begin(), sink.lines.begin() + 6), want);
    for (const char* key : {"form4_df", "damper_position", "form5_fan_data", "jet_fan_data", "form_8f_segment",
                            "form_8f_section", "form9_df"})
        EXPECT_FALSE(r.meta.contains(key)) << key;
    EXPECT_TRUE(r.meta.contains("form3_pressure"));
}

}  // namespace
}  // namespace tw
