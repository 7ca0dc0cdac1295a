// Printouts cut short: the complete time steps are kept and one status line
// says where the printout ends.
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "test_support.h"

namespace tw {
namespace {

struct Capture : StatusSink {
    std::vector<std::string> lines;
    void gui_text(std::string_view s) override { lines.emplace_back(s); }
    std::vector<std::string> containing(const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
};

std::set<double> times_of(const ResultTable& t) {
    std::set<double> out;
    for (size_t r = 0; r < t.rows(); ++r) out.insert(t.level("Time").as_double(r));
    return out;
}

std::string replace_once(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

const std::string kGroup10 =
    "     1          1         10.00         0         2 - SUMMARY ONLY                            1               1             10.00";
const std::string kGroup20 =
    "     1          2         10.00         0         2 - SUMMARY ONLY                            1               1             20.00";

TEST(CutPrintout, CompleteStepsKeptAndOneLineSaysWhere) {
    const std::string mid_run = test::read_file(test::data_dir() / "cut_mid_run.PRN");
    const std::string mid_step = test::read_file(test::data_dir() / "cut_mid_step.PRN");
    const std::string summary = test::read_file(test::data_dir() / "summary_blanks_nul.PRN");
    struct C {
        const char* name;
        std::string text;
        std::set<double> times;   // times in SST
        const char* line;         // the status line, "" for none
        bool has_sa;
    } cases[] = {
        // Cut after the trains and one segment line of the step at 20 s.
        {"cut mid-run", mid_run, {0.0, 10.0},
         "Printout cut.PRN ends at 10 s, before the end of the simulation (30 s).", false},
        // Cut between an abbreviated temperature line and its humidity line.
        {"cut mid-step", mid_step, {2.5}, "Printout cut.PRN ends at 2.5 s, before the end of the simulation (7.5 s).",
         false},
        // A summary closes the last step: the step is complete and kept; the
        // summary block at the end of the file may be cut and is not read.
        {"cut in the summary closing the last step", replace_once(summary, kGroup10, kGroup20), {10.0},
         "Printout cut.PRN ends at 10 s, before the end of the simulation (20 s); the summary at 10 s is left out.",
         false},
        // The same printout complete: everything read, no line.
        {"complete", summary, {10.0}, "", true},
        // SES suppressed the execution at the user's option: no line.
        {"suppressed", mid_run + "\n               EXECUTION OF THIS SUBWAY ENVIRONMENT SIMULATION HAS BEEN SUPRESSED AT "
                                 "THE USER'S OPTION.\n",
         {0.0, 10.0, 20.0}, "", false},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        Capture cap;
        ParseResult r;
        ASSERT_NO_THROW(r = parse_buffer(c.text, "cut.PRN", &cap, Conversion::None));
        EXPECT_EQ(times_of(r.data.at("SST")), c.times);
        EXPECT_EQ(times_of(r.data.at("SSA")), c.times);
        const std::vector<std::string> said = cap.containing(" ends at ");
        if (*c.line) {
            EXPECT_EQ(said, std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(said.empty()) << said.front();
        }
        EXPECT_EQ(r.data.contains("SA"), c.has_sa);
        EXPECT_EQ(cap.lines.back(), "Finished importing data from cut.PRN.");
    }
}

TEST(CutPrintout, KeptStepsEqualThoseOfTheWholePrintout) {
    // The cut printout's rows are the first rows of the printout it was cut from.
    const std::string cut = test::read_file(test::data_dir() / "cut_mid_run.PRN");
    const size_t at = cut.rfind("TIME     20.00");
    ASSERT_NE(at, std::string::npos);
    const std::string whole = cut.substr(0, at) + "\n";
    // Complete: the simulation ends at 10 s and SES ends the run.
    const std::string whole_complete =
        replace_once(whole, "30.00\n", "10.00\n") + "                                            END OF SIMULATION\n";
    ParseResult a = parse_buffer(cut, "cut.PRN", nullptr, Conversion::None);
    ParseResult b = parse_buffer(whole_complete, "whole.PRN", nullptr, Conversion::None);
    for (const char* code : {"SSA", "SST", "TRA"}) {
        const ResultTable& x = a.data.at(code);
        const ResultTable& y = b.data.at(code);
        ASSERT_EQ(x.rows(), y.rows()) << code;
        for (size_t k = 0; k < x.columns.size(); ++k)
            for (size_t r = 0; r < x.rows(); ++r)
                EXPECT_EQ(x.columns[k].as_text(r), y.columns[k].as_text(r)) << code << " " << x.columns[k].name;
    }
}

TEST(CutPrintout, CutInsideTheFirstStepKeepsNothing) {
    const std::string cut = test::read_file(test::data_dir() / "cut_mid_run.PRN");
    const size_t at = cut.find("TIME     10.00");
    ASSERT_NE(at, std::string::npos);
    Capture cap;
    ParseResult r = parse_buffer(cut.substr(0, at - 40), "first.PRN", &cap, Conversion::None);
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(cap.containing(" ends at "),
              std::vector<std::string>{"Printout first.PRN ends at 0 s, before the end of the simulation (30 s)."});
}

TEST(CutPrintout, EndOfTheSimulationFromForm12AndForm13) {
    auto g = [](double /*intervals*/, double len, double last) { return ControlGroup{len, last}; };
    // Control groups of a printout: 580, 585, 600, 900, 1200, 1500, 1800, 1810 s.
    const std::vector<ControlGroup> groups = {g(116, 5, 580), g(5, 1, 585),   g(3, 5, 600),    g(1, 300, 900),
                                              g(1, 300, 1200), g(1, 300, 1500), g(1, 300, 1800), g(2, 5, 1810)};
    struct C {
        std::optional<double> max_time;
        std::optional<double> end;
    } cases[] = {
        {std::nullopt, 1810.0},  // no Form 13 limit
        {1810.0, 1810.0},
        {5000.0, 1810.0},
        {1510.0, 1500.0},        // stops inside a 300 s interval: its last whole one
        {1805.0, 1805.0},        // 1800 + one 5 s interval
        {587.5, 585.0},
        {20.0, 20.0},
        {2.0, 0.0},
    };
    for (const C& c : cases)
        EXPECT_EQ(simulation_end(groups, c.max_time), c.end) << (c.max_time ? *c.max_time : -1);
    EXPECT_EQ(simulation_end({}, 100.0), std::nullopt);
}

TEST(CutPrintout, Form12RowAndForm13Line) {
    bool abb = false, sum = false;
    ControlGroup grp;
    ASSERT_TRUE(match_sum_op("     8          2          5.00         0         1 - INITIALIZE ONLY                        2"
                             "              20           1810.00\n",
                             abb, sum, &grp));
    EXPECT_EQ(grp.interval_length, 5.0);
    EXPECT_EQ(grp.last_print, 1810.0);
    // A row with a further column after the time of the last print.
    ASSERT_TRUE(match_sum_op("     1        100          5.00         1         0 - NEITHER SUMMARY NOR INITIALIZE    1    "
                             "         5          500.00       5.0\n",
                             abb, sum, &grp));
    EXPECT_EQ(grp.last_print, 500.0);
    double t = 0;
    EXPECT_TRUE(match_f13_max_time("MAXIMUM SIMULATION TIME                            20.00   SECONDS\n", t));
    EXPECT_EQ(t, 20.0);
    EXPECT_FALSE(match_f13_max_time("MAXIMUM SIMULATION TIME                            20   SECONDS\n", t));
    EXPECT_FALSE(match_f13_max_time("  MAXIMUM SIMULATION TIME                          20.00   SECONDS\n", t));
}

}  // namespace
}  // namespace tw
