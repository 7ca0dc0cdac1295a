// Whole-file tests on the real SES printouts. Row counts and spot values are
// derived here from the printout text by simple word counting, independently
// of the parser's layouts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "result_compare.h"
#include "test_support.h"

namespace tw {
namespace {

using Words = std::vector<std::string>;

// Splits a line into its whitespace-separated words through an istringstream; a blank line gives
// an empty vector.
Words words(const std::string& line) {
    std::istringstream in(line);
    Words w;
    std::string s;
    while (in >> s) w.push_back(s);
    return w;
}
// True only for a non-empty run of ASCII digits, so "101" passes while "-101", "4.3" and "" do
// not.
bool is_int(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }
// Counts the words from index `from` on that contain a point, which these tests treat as the count
// of decimal numbers; for {"1", "-", "2", "85.00", "0.010"} it gives 2.
size_t dotted(const Words& w, size_t from = 0) {
    size_t n = 0;
    for (size_t i = from; i < w.size(); ++i) n += w[i].find('.') != std::string::npos;
    return n;
}

// A naive reading of the time-step part of a printout.
struct Naive {
    // The printout split at '\n', with every '\r' dropped, so CRLF and LF files give the same
    // lines.
    std::vector<std::string> lines;
    // Counts every time heading, including a time printed twice.
    size_t time_lines = 0;
    // (time, segment, sub) -> decimal words of the detailed line
    std::map<std::tuple<double, int, int>, Words> detail;
    // Line counters for detailed, sub-segment 1, wall, train and supplementary train lines; unlike
    // the key sets they count repeats.
    size_t detail_lines = 0, sub1_lines = 0, wall_lines = 0, ip_train_lines = 0, train_sup_lines = 0;
    // Distinct keys: a time printed twice counts once.
    std::set<std::tuple<double, int, int>> sub_keys;  // detailed and abbreviated
    std::set<std::pair<double, int>> train_keys;
    // Counts the keys whose sub-segment is 1, one for each (time, segment) that has a sub-segment
    // 1, to compare with the SSA row count.
    size_t segment_keys() const {
        size_t n = 0;
        for (const auto& k : sub_keys) n += std::get<2>(k) == 1;
        return n;
    }

    // Reads in two passes: it first splits the text into lines, then classifies each line from the
    // control-group heading on, carrying the current time and the state of the last abbreviated
    // line.
    explicit Naive(const std::filesystem::path& p) {
        std::string text = test::read_file(p);
        std::string cur;
        for (char c : text) {
            if (c == '\r') continue;
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        // Keeps a last line that has no line end.
        if (!cur.empty()) lines.push_back(cur);
        bool started = false, in_summary = false;
        double time = 0;
        int abb_seg = -1, abb_sub = 0, abb_last = 0;
        bool expect_temps = false;
        for (const std::string& l : lines) {
            // Once the heading is seen, `started` stays true, so every later line is classified.
            if (l.find("INPUT VERIFICATION OF CONTROL GROUP INFORMATION") != std::string::npos) started = true;
            if (!started) continue;
            // Summary blocks run from their heading to the next time line.
            if (l.find("SUMMARY OF SIMULATION FROM") != std::string::npos) in_summary = true;
            // A time line starts with "TIME " and names both SECONDS and TRAIN; it ends any
            // summary block, and strtod reads the time just after "TIME ", so "TIME     20.00
            // SECONDS ..." sets time to 20.
            if (l.rfind("TIME ", 0) == 0 && l.find("SECONDS") != std::string::npos && l.find("TRAIN") != std::string::npos) {
                in_summary = false;
                ++time_lines;
                time = std::strtod(l.c_str() + 5, nullptr);
                continue;
            }
            // Blank lines and every line inside a summary block are skipped.
            size_t lead = l.find_first_not_of(' ');
            if (lead == std::string::npos || in_summary) continue;
            int sec, seg, sub, n = 0;
            // Abbreviated prints: "sec - seg  flow  velocity  temperatures...",
            // humidities below, continuation pairs indented by 37 blanks.
            if (lead >= 2 && lead <= 4 && std::sscanf(l.c_str(), "%d -%d%n", &sec, &seg, &n) == 2 &&
                dotted(words(l)) >= 3) {
                // The decimal words beyond the first two (flow and velocity) are temperatures, one
                // per sub-segment; 10 decimal words give sub-segments 1 to 8.
                size_t temps = dotted(words(l)) - 2;
                for (size_t k = 1; k <= temps; ++k) sub_keys.insert({time, seg, int(k)});
                // Remembers the segment, the next sub-segment number and the size of the last
                // temperature line for the indented lines that follow.
                abb_seg = seg;
                abb_sub = abb_last = int(temps);
                expect_temps = false;
                continue;
            }
            // Indented lines after an abbreviated line alternate humidities and temperatures. A
            // full line of 8 temperatures makes the next humidity line announce a continuation: 8
            // temperatures, then humidities, then 3 temperatures adding subs 9 to 11, after which
            // expect_temps stays false because 3 is not 8.
            if (lead >= 37 && abb_seg >= 0) {
                if (expect_temps) {
                    int t = int(words(l).size());
                    for (int k = 1; k <= t; ++k) sub_keys.insert({time, abb_seg, abb_sub + k});
                    abb_sub += t;
                    abb_last = t;
                    expect_temps = false;
                } else {
                    expect_temps = abb_last == 8;
                }
                continue;
            }
            // A detailed or wall line starts "sec - seg - sub"; %n gives the count of characters
            // read so far, and the words after it are classified by how many are decimal.
            if (std::sscanf(l.c_str(), "%d -%d -%d%n", &sec, &seg, &sub, &n) == 3 && n > 0) {
                Words w = words(l.substr(static_cast<size_t>(n)));
                size_t d = dotted(w);
                // Detailed prints are indented at least 9 and carry 2, 4 or 6 decimal words; a
                // line indented less with exactly three decimal words counts as a wall line.
                if (lead >= 9 && (d == 2 || d == 4 || d == 6)) {
                    ++detail_lines;
                    // Adds one only for detailed lines of sub-segment 1.
                    if (d != 4 || sub == 1) sub1_lines += sub == 1;
                    // A key printed again overwrites the earlier words, so a repeated time keeps
                    // its last line.
                    detail[{time, seg, sub}] = w;
                    sub_keys.insert({time, seg, sub});
                } else if (lead < 9 && d == 3 && w.size() == 3) {
                    ++wall_lines;
                }
                continue;
            }
            Words w = words(l);
            // A train line has 15 or 16 words, two leading integers and 13 decimal words; its key
            // is the time and the train number in the first word.
            if (w.size() >= 15 && is_int(w[0]) && is_int(w[1]) && dotted(w) == 13 && w.size() <= 16) {
                ++ip_train_lines;
                train_keys.insert({time, std::atoi(w[0].c_str())});
            }
            // A supplementary train line has 13 or 14 words, two leading integers, 10 decimal
            // words and a decimal last word.
            if (w.size() >= 13 && is_int(w[0]) && is_int(w[1]) && dotted(w) == 10 && w.back().find('.') != std::string::npos &&
                w.size() <= 14)
                ++train_sup_lines;
        }
    }
};

// Reads a printout from disk with no status sink.
ParseResult parse(const std::filesystem::path& p, Conversion conv = Conversion::None) {
    return parse_file(p, nullptr, conv);
}

// SES-fault-8035 is the only SI sample, and SES refused to run it after its
// input check (the reader refuses it with SES's verdict). Its initial state
// still exercises the SI layouts: read it as a run SES only verified.
ParseResult parse_past_verdict(const std::filesystem::path& p) {
    std::string text = test::read_file(p);
    const std::string refused = "SUPRESSED BY INPUT ERRORS.";
    const size_t at = text.find(refused);
    // When the verdict text is absent, a failure is recorded and the text is parsed as read.
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) text.replace(at, refused.size(), "SUPRESSED AT THE USER'S OPTION.");
    return parse_buffer(text, p, nullptr, Conversion::None);
}

// strtod with no error check: text without a leading number gives 0.
double num(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// Row of a (Time, Segment[, Sub]) index, or npos.
size_t row_of(const ResultTable& t, double time, int seg, int sub = -1) {
    // Linear scan returning the first matching row; a negative `sub` ignores the Sub level, which
    // fits SSA tables keyed by time and segment only.
    for (size_t r = 0; r < t.rows(); ++r)
        if (t.level("Time").as_double(r) == time && t.level("Segment").as_double(r) == seg &&
            (sub < 0 || t.level("Sub").as_double(r) == sub))
            return r;
    return npos;
}

// Compares a sample of the naively read detailed lines with the parsed SST and SSA cells;
// `airflow_divisor` scales the printed airflow to the stored unit (1000 for IP, giving thousands
// of cfm).
void expect_detail_values(const Naive& n, const ParseResult& r, double airflow_divisor) {
    const ResultTable& sst = r.data.at("SST");
    const ResultTable& ssa = r.data.at("SSA");
    size_t checked = 0;
    size_t k = 0;
    for (const auto& [key, w] : n.detail) {
        // Samples about 150 lines spread over the whole run: with 1000 detailed lines the step is
        // 6 and keys 0, 6, 12 and so on are checked; with fewer than 300 every line is.
        const size_t step = std::max<size_t>(1, n.detail.size() / 150);
        if (k++ % step != 0) continue;  // a spread of lines
        auto [time, seg, sub] = key;
        size_t row = row_of(sst, time, seg, sub);
        ASSERT_NE(row, npos) << time << " " << seg << " " << sub;
        // `off` is the index of the air temperature among the words: 2 when sensible and latent
        // heat come first, 0 otherwise. The lines below settle it by the decimal count.
        size_t off = (w.size() >= 4 && w[0].find('.') != std::string::npos && w[1].find('.') != std::string::npos &&
                      w[2].find('.') != std::string::npos && w[3].find('.') != std::string::npos &&
                      (w.size() == 4 ? false : true))
                         ? 2
                         : 0;
        // Lines with heat: sensible latent temp hum [flow vel]; without: temp hum flow vel.
        if (dotted(w) == 2) off = 0;
        if (dotted(w) == 6) off = 2;
        // Four decimal words are either "sensible latent temp hum" or, on a sub-segment 1, "temp
        // hum flow vel"; an empty parsed Sensible cell on sub 1 picks the second reading.
        if (dotted(w) == 4) off = (sub == 1 && w.size() >= 4 && sst.col("Sensible").is_empty(row)) ? 0 : 2;
        EXPECT_EQ(sst.col("Air_Temp").f[row], num(w[off])) << seg << "/" << sub << " at " << time;
        EXPECT_EQ(sst.col("Humidity").f[row], num(w[off + 1]));
        if (off == 2) {
            EXPECT_EQ(sst.col("Sensible").f[row], num(w[0]));
            EXPECT_EQ(sst.col("Latent").f[row], num(w[1]));
        }
        // Airflow and velocity are checked only on sub-segment 1 lines that print a flow, against
        // the SSA row of that time and segment; for IP a printed 4297.2 is expected as 4.2972.
        if (sub == 1 && w.size() >= off + 4 && w[off + 2].find('.') != std::string::npos) {
            size_t srow = row_of(ssa, time, seg);
            ASSERT_NE(srow, npos);
            EXPECT_DOUBLE_EQ(ssa.col("Airflow").f[srow], num(w[off + 2]) / airflow_divisor);
            EXPECT_EQ(ssa.col("Air_Velocity").f[srow], num(w[off + 3]));
        }
        ++checked;
    }
    // At least 10 lines must have been checked, or all of them when fewer than 10 exist.
    EXPECT_GE(checked, std::min<size_t>(10, n.detail.size()));
}

// Null when the metadata holds no table under `key`.
const ResultTable* meta_table(const ParseResult& r, const char* key) { return r.meta.table(key); }

TEST(Fixtures, NormalGfBuildIsIpByItsCapitalBanner) {
    // normal-41GF.OUT names its version only as "VERSION 4.10GF" in capitals;
    // its airflows are printed in CFM and stored in thousands.
    TW_FIXTURE_OR_SKIP(p, "normal-41GF.OUT");
    Naive n(p);
    ParseResult r = parse(p);
    EXPECT_EQ(r.meta.text("ses_version"), "IP");
    // The data codes are compared in order, not just as a set.
    EXPECT_EQ(r.data.codes(), (std::vector<std::string>{"SSA", "SST", "TRA", "SA", "ST", "PER", "TES", "HSA", "ECS"}));
    EXPECT_EQ(r.data.at("SST").rows(), n.sub_keys.size());
    EXPECT_EQ(r.data.at("SSA").rows(), n.segment_keys());
    EXPECT_EQ(r.data.at("TRA").rows(), n.train_keys.size());
    expect_detail_values(n, r, 1000.0);
    EXPECT_NE(meta_table(r, "form5_fan_data"), nullptr);
    EXPECT_NE(r.meta.int_map("damper_position"), nullptr);
    EXPECT_NE(meta_table(r, "form_8f_segment"), nullptr);
    EXPECT_NE(meta_table(r, "form_8f_section"), nullptr);
    EXPECT_NE(meta_table(r, "form9_df"), nullptr);
    const ResultTable& sst = r.data.at("SST");
    EXPECT_EQ(sst.columns.back().name, "Actual_Airflow_TW");
}

TEST(Fixtures, NormalSes41IsIpWithThousandsOfCfm) {
    TW_FIXTURE_OR_SKIP(p, "normal-41.PRN");
    Naive n(p);

    ParseResult r = parse(p);
    EXPECT_EQ(r.meta.text("ses_version"), "IP");
    EXPECT_EQ(r.data.at("SST").rows(), n.sub_keys.size());
    EXPECT_EQ(r.data.at("SSA").rows(), n.segment_keys());
    EXPECT_EQ(r.data.at("TRA").rows(), n.train_keys.size());
    expect_detail_values(n, r, 1000.0);
    const ResultTable& tra = r.data.at("TRA");
    // This printout prints no motor efficiency: every Motor_Eff cell is NaN.
    for (double v : tra.col("Motor_Eff").f) EXPECT_TRUE(std::isnan(v));
    // 19 time lines, two of them repeating 450 s and 720 s: 17 times, each
    // with the same 34 sub-segments.
    EXPECT_EQ(n.time_lines, 19u);
    // 17 times of 34 sub-segments each give 578 rows.
    EXPECT_EQ(r.data.at("SST").rows(), 17u * 34u);
    // Converted to SI: 100 kcfm per 47.1947 m3/s.
    ParseResult si = parse(p, Conversion::IpToSi);
    EXPECT_EQ(si.meta.text("ses_version"), "SI from IP");
    EXPECT_NEAR(si.data.at("SSA").col("Airflow").f[5], r.data.at("SSA").col("Airflow").f[5] * 0.471947, 1e-9);
}

TEST(Fixtures, InfernoHasForm4) {
    TW_FIXTURE_OR_SKIP(p, "inferno-41GF.OUT");
    Naive n(p);
    ParseResult r = parse(p);
    EXPECT_EQ(r.data.codes(), (std::vector<std::string>{"SSA", "SST", "TRA"}));
    EXPECT_EQ(r.data.at("SST").rows(), n.sub_keys.size());
    EXPECT_EQ(r.data.at("TRA").rows(), n.train_keys.size());
    const ResultTable* f4 = meta_table(r, "form4_df");
    ASSERT_NE(f4, nullptr);
    EXPECT_TRUE(f4->has_col("flame_temperature"));
    EXPECT_EQ(r.meta.text("ses_version"), "IP");
    expect_detail_values(n, r, 1000.0);
}

TEST(Fixtures, LongOpenSesPrintout) {
    TW_FIXTURE_OR_SKIP(p, "openses-long-3900s.OUT");
    Naive n(p);
    ParseResult r = parse(p);
    EXPECT_EQ(r.meta.text("ses_version"), "IP");
    EXPECT_EQ(r.data.at("SST").rows(), n.sub_keys.size());
    EXPECT_EQ(r.data.at("TRA").rows(), n.train_keys.size());
    EXPECT_TRUE(r.data.contains("SA"));
    expect_detail_values(n, r, 1000.0);
}

TEST(Fixtures, Fire2TrainSupplementaryAndWalls) {
    TW_FIXTURE_OR_SKIP(p, "SES-042-fire-2.PRN");
    Naive n(p);
    ParseResult r = parse(p);
    const ResultTable& tra = r.data.at("TRA");
    EXPECT_EQ(tra.rows(), n.train_keys.size());
    ASSERT_TRUE(tra.has_col("Calculated_Energy_TW"));
    // Every train line has its supplementary line (printed -0.000 values included).
    size_t with_mode = 0;
    // Counts train rows whose Mode cell is filled, that is the rows that got a supplementary line.
    for (size_t i = 0; i < tra.rows(); ++i) with_mode += !tra.col("Mode").is_empty(i);
    EXPECT_EQ(with_mode, n.train_sup_lines);
    EXPECT_EQ(n.train_sup_lines, n.ip_train_lines);
    EXPECT_TRUE(r.data.at("SST").has_col("Wall_Temp"));
    const ResultTable* f9 = meta_table(r, "form9_df");
    ASSERT_NE(f9, nullptr);
    // The first train's length carried into TRA equals the first train length of the Form 9 table.
    EXPECT_DOUBLE_EQ(tra.col("Train_Length_TW").f[0], f9->col("train_length").f[0]);
    EXPECT_NE(meta_table(r, "form4_df"), nullptr);
}

TEST(Fixtures, ImplicitExplicitSummaries) {
    TW_FIXTURE_OR_SKIP(p, "SES-010-impl-expl-0.PRN");
    Naive n(p);
    ParseResult r = parse(p);
    EXPECT_TRUE(r.data.contains("SA"));
    EXPECT_TRUE(r.data.contains("TES"));
    EXPECT_EQ(r.data.at("TRA").rows(), n.train_keys.size());
    EXPECT_EQ(r.data.at("SST").rows(), n.sub_keys.size());
    EXPECT_EQ(r.data.at("SSA").rows(), n.segment_keys());
}

TEST(Fixtures, VerifyOnlyPrintoutHasItsOneTimeStep) {
    // Its time line (0.00 s) is followed by a detailed print and wall lines, so
    // the simulation counts as started.
    TW_FIXTURE_OR_SKIP(p, "SES-083-verify-only.PRN");
    Naive n(p);
    EXPECT_EQ(n.time_lines, 1u);
    ParseResult r = parse(p);
    EXPECT_EQ(r.data.at("SST").rows(), n.sub_keys.size());
    EXPECT_EQ(r.data.at("SSA").rows(), n.segment_keys());
    EXPECT_TRUE(r.data.at("SST").has_col("Wall_Temp"));
    size_t walls = 0;
    // Counts the sub-segments with a wall temperature, which must match the naive wall-line count.
    for (double v : r.data.at("SST").col("Wall_Temp").f) walls += !std::isnan(v);
    EXPECT_EQ(walls, n.wall_lines);
    expect_detail_values(n, r, 1000.0);
}

// Printouts without temperature simulation print each segment's airflow and
// velocity alone. Their segment lines are counted here independently: after
// the first time heading, a line of exactly "section -segment airflow
// velocity"; a time printed twice counts once.
struct AeroCount {
    // Keyed (time, segment) and ordered by time, then segment; a time printed twice keeps its last
    // values.
    std::map<std::pair<double, int>, std::pair<double, double>> values;  // (time, segment) -> flow, velocity
    explicit AeroCount(const std::filesystem::path& p) {
        std::istringstream in(test::read_file(p));
        std::string line;
        double time = -1;
        bool started = false;
        while (std::getline(in, line)) {
            // Drops the '\r' of a CRLF line end left by getline.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            double t;
            // The blanks in the sscanf format match any run of whitespace, so "TIME     20.00
            // SECONDS" reads 20.
            if (line.rfind("TIME ", 0) == 0 && std::sscanf(line.c_str(), "TIME %lf SECONDS", &t) == 1 &&
                line.find("TRAIN") != std::string::npos) {
                time = t;
                started = true;
                continue;
            }
            // Segment lines start with two blanks and only count after the first time heading.
            if (!started || line.size() < 3 || line[0] != ' ' || line[1] != ' ') continue;
            Words w = words(line);
            if (w.size() != 4 || !is_int(w[0]) || w[1].size() < 2 || w[1][0] != '-' || !is_int(w[1].substr(1)) ||
                w[2].find('.') == std::string::npos || w[3].find('.') == std::string::npos)
                continue;
            // The segment number is the integer after the '-' of the second word.
            values[{time, std::atoi(w[1].c_str() + 1)}] = {num(w[2]), num(w[3])};
        }
    }
};

TEST(Fixtures, AerodynamicsOnlyPrintoutsGiveSegmentAirflows) {
    struct C {
        const char* file;
        std::vector<std::string> codes;
        const char* meta_key;
    } cases[] = {{"SES-081-no-segments.PRN", {"SSA", "SST", "TRA"}, "form9_df"},
                 {"SES-067-sectype-changes-pos.PRN", {"SSA", "SST", "SSP"}, "form_8f_segment"},
                 {"SES-fault-8182-abbrev-seg_num_1.PRN", {"SSA", "SST"}, "form_8f_section"},
                 {"SES-oddity-jet-fans-1.PRN", {"SSA", "SST", "TRA"}, "jet_fan_data"},
                 {"SES-fault-8035-SVS-newer-SVS-version.OUT", {"SSA", "SST", "TRA"}, "form_8f_segment"}};
    for (const C& c : cases) {
        std::filesystem::path p = test::fixtures_dir() / c.file;
        // GTEST_SKIP returns from the test body, so one missing fixture skips the remaining cases
        // and the checks after the loop as well.
        if (!std::filesystem::exists(p)) GTEST_SKIP() << "fixture missing: " << p;
        SCOPED_TRACE(c.file);
        AeroCount n(p);
        ASSERT_GT(n.values.size(), 0u);
        // This fixture is known by its name and read through parse_past_verdict.
        const bool refused_by_ses = std::string(c.file) == "SES-fault-8035-SVS-newer-SVS-version.OUT";
        ParseResult r = refused_by_ses ? parse_past_verdict(p) : parse(p);
        EXPECT_EQ(r.data.codes(), c.codes);
        EXPECT_TRUE(r.meta.contains(c.meta_key)) << c.meta_key;
        const ResultTable& ssa = r.data.at("SSA");
        const ResultTable& sst = r.data.at("SST");
        ASSERT_EQ(ssa.rows(), n.values.size());
        ASSERT_EQ(sst.rows(), n.values.size());
        // Stored airflows are in thousands for IP printouts; any other version is compared
        // unscaled.
        const double divisor = r.meta.text("ses_version") == "IP" ? 1000.0 : 1.0;
        size_t k = 0;
        // The k-th parsed row is checked against the k-th map entry, so the parsed rows must be
        // ordered by time then segment with each pair once.
        for (const auto& [key, fv] : n.values) {
            EXPECT_EQ(ssa.level("Time").f[k], key.first);
            EXPECT_EQ(ssa.level("Segment").i[k], key.second);
            EXPECT_DOUBLE_EQ(ssa.col("Airflow").f[k], fv.first / divisor);
            EXPECT_EQ(ssa.col("Air_Velocity").f[k], fv.second);
            // Nothing thermal was printed: the SST cells stay empty.
            EXPECT_EQ(sst.level("Sub").i[k], 1);
            EXPECT_TRUE(std::isnan(sst.col("Air_Temp").f[k]));
            EXPECT_TRUE(std::isnan(sst.col("Humidity").f[k]));
            EXPECT_TRUE(std::isnan(sst.col("Actual_Airflow_TW").f[k]));
            ++k;
        }
    }
    ParseResult jet = parse(test::fixtures_dir() / "SES-oddity-jet-fans-1.PRN");
    ASSERT_NE(meta_table(jet, "jet_fan_data"), nullptr);
    EXPECT_EQ(meta_table(jet, "jet_fan_data")->rows(), 2u);
    ParseResult si = parse_past_verdict(test::fixtures_dir() / "SES-fault-8035-SVS-newer-SVS-version.OUT");
    EXPECT_EQ(si.meta.text("ses_version"), "SI");
    // Both SI train rows carry a motor efficiency of exactly 0.
    EXPECT_EQ(si.data.at("TRA").col("Motor_Eff").f, (std::vector<double>{0.0, 0.0}));
    // SES-081: trains with their supplementary lines.
    ParseResult sup = parse(test::fixtures_dir() / "SES-081-no-segments.PRN");
    EXPECT_TRUE(sup.data.at("TRA").has_col("Calculated_Energy_TW"));
}

// A printout with temperature simulation never tests the airflow-only layout.
TEST(Fixtures, AirflowOnlyLayoutOnlyWithoutTemperatureSimulation) {
    ScanOptions o;
    o.abbreviated = true;
    // With temperature simulation the chosen line kinds hold no AeroSegment; setting aero_only
    // adds exactly one.
    auto kinds = chosen_line_kinds(o);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), LineKind::AeroSegment), 0);
    o.aero_only = true;
    kinds = chosen_line_kinds(o);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), LineKind::AeroSegment), 1);
    struct Case {
        const char* line;
        bool fits;
    } cases[] = {
        {"  101 -101         4297.2      4.3\n", true},
        {"  101 -101      -132371.8   -614.8\n", true},
        {"  101 -101            0.0      0.0", true},
        {"  101 -101          0.000     0.00   \n", true},
        {"  101 -101         4297.2      4.3     85.00\n", false},  // a temperature follows
        {"         101 -101 -  1           0.0           0.0\n", false},
        {" 101 -101         4297.2      4.3\n", false},            // one leading blank
        {"  101 -101         4297        4.3\n", false},            // airflow without a point
    };
    for (const auto& c : cases) {
        AeroFields f;
        // Each case line must be accepted or rejected as its `fits` flag says.
        EXPECT_EQ(match_aero_segment(c.line, f), c.fits) << c.line;
    }
}

// The scan itself on fixtures whose tables come out empty: the train and
// supplementary layouts accept every such line SES printed.
struct ScanOf {
    std::string bytes, side;
    Lines lines;
    ScanState st;
    // Skips to the first Form 12 line, then to the first time line after it, whose time seeds the
    // scan state; the time-step scan starts on the next line.
    ScanOf(const std::filesystem::path& p, ScanOptions opt) {
        bytes = test::read_file(p);
        lines = decode_lines(bytes, side);
        size_t i = 0;
        while (i < lines.size() && !match_f12(lines[i])) ++i;
        double t = 0;
        while (i < lines.size() && !match_time(lines[i], t)) ++i;
        st.time = t;
        scan_time_steps(lines, i + 1, opt, st);
    }
};

TEST(Fixtures, TrainLinesOfSegmentlessPrintouts) {
    {
        TW_FIXTURE_OR_SKIP(p, "SES-081-no-segments.PRN");
        Naive n(p);
        ScanOptions o;
        o.version = "IP";
        o.supplementary_option = 2;
        ScanOf s(p, o);
        // The raw train records must match the naive count of train lines, and the supplementary
        // records the naive count of supplementary lines.
        EXPECT_EQ(s.st.rec.train.size(), n.ip_train_lines);
        EXPECT_EQ(s.st.rec.train_sup.size(), n.train_sup_lines);
        EXPECT_GT(n.train_sup_lines, 0u);
    }
    {
        TW_FIXTURE_OR_SKIP(p, "SES-fault-8035-SVS-newer-SVS-version.OUT");
        ScanOptions o;
        o.version = "SI";
        ScanOf s(p, o);
        // The SI printout has two train lines; the first has a real Motor_Eff of 0 and the second
        // a Location of 853.75.
        ASSERT_EQ(s.st.rec.train.size(), 2u);  // SI train lines with a motor efficiency
        const Records& tr = s.st.rec.train;
        const Cell& eff = tr.column(tr.find_field("Motor_Eff"))[0];
        ASSERT_EQ(eff.kind, Cell::Real);
        EXPECT_EQ(eff.real, 0.0);
        const Cell& loc = tr.column(tr.find_field("Location"))[1];
        EXPECT_EQ(loc.real, 853.75);
    }
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Every fixture printout, in name order.
std::vector<std::filesystem::path> all_fixtures() {
    std::vector<std::filesystem::path> out;
    // Only .PRN and .OUT files count, matched case-sensitively; sorting gives a stable order from
    // run to run.
    for (const auto& e : std::filesystem::directory_iterator(test::fixtures_dir())) {
        const std::string ext = e.path().extension().string();
        if (ext == ".PRN" || ext == ".OUT") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Every line that carries text gets trailing blanks before its line end; the
// padding varies from line to line (spaces, tabs, both).
std::string pad_text_lines(const std::string& raw) {
    // Four paddings used in turn, so neighbouring lines get different trailing blanks.
    static const char* const PADS[] = {" ", "   ", "\t", " \t  "};
    std::string out;
    out.reserve(raw.size() + raw.size() / 16);
    size_t a = 0, k = 0;
    while (a < raw.size()) {
        size_t nl = raw.find('\n', a);
        size_t end = nl == std::string::npos ? raw.size() : nl;
        // The padding goes before any '\r', so "AB\r\n" becomes "AB" plus a padding plus "\r\n".
        size_t body_end = end > a && raw[end - 1] == '\r' ? end - 1 : end;
        std::string_view body(raw.data() + a, body_end - a);
        out.append(body);
        // Only lines with a visible character are padded, and only they advance the rotation;
        // blank lines stay as they are.
        if (body.find_first_not_of(" \t\f\v") != std::string_view::npos) out += PADS[k++ % 4];
        // Copies the original line end: "\r\n", "\n", or nothing for a last line without one.
        out.append(raw, body_end, (nl == std::string::npos ? end : nl + 1) - body_end);
        a = nl == std::string::npos ? raw.size() : nl + 1;
    }
    return out;
}

// The time lines of the time-step part: (byte offset of the line, time).
std::vector<std::pair<size_t, double>> time_lines(const std::string& raw) {
    std::vector<std::pair<size_t, double>> out;
    // The search starts at the control-group heading; without it the result is empty.
    size_t a = raw.find("INPUT VERIFICATION OF CONTROL GROUP INFORMATION");
    while (a != std::string::npos && a < raw.size()) {
        size_t nl = raw.find('\n', a);
        std::string_view l(raw.data() + a, (nl == std::string::npos ? raw.size() : nl) - a);
        double t;
        // The same time-line test as Naive; each entry records the byte offset where the line
        // starts, so a cut can be placed by offset.
        if (l.substr(0, 5) == "TIME " && l.find("SECONDS") != std::string_view::npos &&
            l.find("TRAIN") != std::string_view::npos && std::sscanf(l.data() + 5, "%lf", &t) == 1)
            out.emplace_back(a, t);
        // After the last line `a` becomes npos, which ends the loop.
        a = nl == std::string::npos ? nl : nl + 1;
    }
    return out;
}

// The rows of `t` at or before time T.
ResultTable up_to(const ResultTable& t, double T) {
    // Keeps the rows whose Time is at most T, in their order, under the name of `t`.
    std::vector<size_t> rows;
    for (size_t r = 0; r < t.rows(); ++r)
        if (t.level("Time").as_double(r) <= T) rows.push_back(r);
    ResultTable out = t.take(rows);
    out.name = t.name;
    return out;
}

// %g writes 10 as "10" and 2.5 as "2.5", as the status line prints them.
std::string time_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

struct Lines_ : StatusSink {
    std::vector<std::string> lines;
    void gui_text(std::string_view s) override { lines.emplace_back(s); }
    std::vector<std::string> ends() const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.find(" ends at ") != std::string::npos) out.push_back(l);
        return out;
    }
};

// On every printout: trailing blanks on every text line change nothing, and a
// printout cut inside a time step keeps exactly the complete steps before it
// and says where it ends.
TEST(Fixtures, TrailingBlanksChangeNothingAndCutPrintoutsKeepTheirCompleteSteps) {
    // The whole test is skipped when the fixture folder is absent.
    if (!std::filesystem::exists(test::fixtures_dir())) GTEST_SKIP() << "fixtures missing";
    size_t cut_checked = 0;
    for (const std::filesystem::path& p : all_fixtures()) {
        const std::string name = p.filename().string();
        SCOPED_TRACE(name);
        const std::string raw = test::read_file(p);
        Lines_ whole_sink;
        ParseResult whole;
        try {
            // A ParseError means the reader refused the printout; the padded text must then be
            // refused with the same message.
            whole = parse_buffer(raw, p, &whole_sink, Conversion::None);
        } catch (const ParseError& refused) {
            // SES refused to run it: the padded printout gets the same verdict.
            try {
                parse_buffer(pad_text_lines(raw), p, nullptr, Conversion::None);
                ADD_FAILURE() << "the padded printout was read: " << refused.what();
            } catch (const ParseError& padded_refused) {
                EXPECT_STREQ(padded_refused.what(), refused.what());
            }
            continue;
        }
        // A complete printout must give no "ends at" line; front() is only evaluated when the
        // expectation fails.
        EXPECT_TRUE(whole_sink.ends().empty()) << "a complete printout: " << whole_sink.ends().front();

        const ParseResult padded = parse_buffer(pad_text_lines(raw), p, nullptr, Conversion::None);
        test::expect_same_result(whole, padded, name + " padded");

        // Cut inside the step of a time line k (in the first half of the file,
        // at most 2 MB in): the printout ends at the step before it.
        const auto times = time_lines(raw);
        if (times.size() < 3 || whole.data.empty()) continue;
        // The cut is sought in the first half of the file and at most 2 MiB (2 << 20 bytes) in.
        const size_t limit = std::min<size_t>(raw.size() / 2, 2u << 20);
        size_t k = 0;
        // Picks the last time line k, with a time line after it, whose time differs from the
        // previous one while that one differs from the one before; for times 0, 10, 20, 30, 40 it
        // picks k = 3 (time 30), leaving 20 as the last complete step.
        for (size_t j = 2; j + 1 < times.size() && times[j].first <= limit; ++j)
            if (times[j].second != times[j - 1].second && times[j - 1].second != times[j - 2].second) k = j;
        if (k == 0) continue;
        // A few lines into the step, before any summary heading in it.
        size_t step_end = times[k + 1].first;
        const size_t sum = raw.find("SUMMARY OF SIMULATION FROM", times[k].first);
        if (sum < step_end) step_end = raw.rfind('\n', sum);
        // The cut falls after the time line and up to six more lines, never past the end of the
        // step.
        size_t cut = raw.find('\n', times[k].first) + 1;
        for (int n = 0; n < 6 && cut < step_end; ++n) cut = raw.find('\n', cut) + 1;
        cut = std::min(cut, step_end);
        // T is the last complete step kept; E, the time of the last time line, is the expected end
        // of the simulation.
        const double T = times[k - 1].second;
        const double E = times.back().second;

        Lines_ sink;
        ParseResult part;
        ASSERT_NO_THROW(part = parse_buffer(raw.substr(0, cut), p, &sink, Conversion::None));
        // Exactly one status line must say where the cut printout ends, with both times written by
        // time_text.
        EXPECT_EQ(sink.ends(), std::vector<std::string>{"Printout " + name + " ends at " + time_text(T) +
                                                        " s, before the end of the simulation (" + time_text(E) +
                                                        " s)."});
        std::vector<std::string> codes;
        // Expected codes: the tables of the whole printout that have rows at or before T, in the
        // whole printout's order.
        for (const auto& [code, t] : whole.data)
            if (up_to(t, T).rows() > 0) codes.push_back(code);
        ASSERT_EQ(part.data.codes(), codes);
        for (const std::string& code : codes)
            test::expect_same_table(up_to(whole.data.at(code), T), part.data.at(code), name + " cut " + code);
        // These metadata tables must exist in both results or in neither, and must match when
        // present.
        for (const char* key : {"form4_df", "form5_fan_data", "form_8f_segment", "form9_df", "jet_fan_data"}) {
            const ResultTable* a = whole.meta.table(key);
            const ResultTable* b = part.meta.table(key);
            ASSERT_EQ(a == nullptr, b == nullptr) << key;
            if (a) test::expect_same_table(*a, *b, name + " cut " + key);
        }
        ++cut_checked;
    }
    // At least eight printouts must have taken the cut check.
    EXPECT_GE(cut_checked, 8u);
}

}  // namespace
}  // namespace tw
