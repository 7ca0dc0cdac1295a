// The plots through `tarnwick --batch`: each file's workbook, and with
// several files the workbook of all runs, one line per run on every chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_test_util.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

// The status lines of standard output without their "Run msg: " mark.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    const std::string mark = "Run msg: ";
    for (const std::string& l : split_lines_of(text)) out.push_back(l.rfind(mark, 0) == 0 ? l.substr(mark.size()) : l);
    return out;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(PlotsBatch, SeveralFilesMakeOneWorkbookWithALinePerRunOnEveryChart) {
    if (!fs::exists(tarnwick_path())) GTEST_SKIP() << "tarnwick not built";
    if (!fs::exists(binary_dir() / "tw-dump")) GTEST_SKIP() << "tw-dump not built";
    if (!python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    // Two runs of one model by two SES versions and a run of another model
    // (with other print times) whose segments 4 and 5 have their first two
    // subsegments too.
    const char* fixtures[] = {"normal-41GF.OUT", "normal-41.PRN", "inferno-41GF.OUT"};
    TempDir dir;
    std::vector<fs::path> paths;
    for (const char* name : fixtures) {
        TW_FIXTURE_OR_SKIP(fixture, name);
        paths.push_back(dir / name);
        fs::copy_file(fixture, paths.back());
    }
    std::string record = record_text(paths, "output_file", "['Plots']");
    record.pop_back();
    record += ", 'plot_segments': [4, 5]}";
    const ProgramRun r = run_tarnwick({"--batch", "--settings", record});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    for (const char* stem : {"normal-41GF", "normal-41", "inferno-41GF"})
        EXPECT_TRUE(has_line(lines, std::string(stem) + ": Read Output Done, Plots Done")) << stem << "\n" << r.out;

    // The H5 files sorted as the average sorts them: inferno first.
    const fs::path book = dir / "Plots of inferno-41GF and 2 others.xlsx";
    ASSERT_TRUE(fs::is_regular_file(book)) << r.out;
    std::vector<std::string> args{book.string()};
    for (const char* name : {"inferno-41GF.OUT", "normal-41.PRN", "normal-41GF.OUT"}) {
        const fs::path csv = dir / (std::string(name) + ".csv");
        const std::string cmd = shell_quote((binary_dir() / "tw-dump").string()) + " " +
                                shell_quote((dir / name).string()) + " --csv " + shell_quote(csv.string()) +
                                " > /dev/null 2>&1";
        ASSERT_EQ(run_command(cmd), 0) << cmd;
        args.push_back(csv.string());
    }
    std::string out;
    ASSERT_EQ(run_python("plots_check.py", args, &out), 0) << out;
    const nlohmann::json checked = nlohmann::json::parse(out);
    EXPECT_TRUE(checked["mismatches"].empty()) << checked["mismatches"].dump(1);
    std::vector<std::string> sheets;
    for (const auto& chart : checked["charts"]) {
        sheets.push_back(chart["sheet"]);
        std::vector<std::string> names;
        for (const auto& s : chart["series"]) {
            EXPECT_TRUE(s["checked"].get<bool>()) << chart["sheet"] << " / " << s["name"];
            names.push_back(s["name"]);
        }
        ASSERT_EQ(names.size(), 3u) << chart["sheet"];
        // Named by the runs' stems (a profile adds its time), in the sorted order.
        const char* stems[] = {"inferno-41GF", "normal-41", "normal-41GF"};
        for (size_t k = 0; k < 3; ++k)
            EXPECT_TRUE(names[k] == stems[k] || names[k].rfind(std::string(stems[k]) + " at ", 0) == 0)
                << chart["sheet"] << ": " << names[k];
    }
    for (const char* sheet : {"Airflow 4", "Air_Velocity 4", "Air_Temp 4-1", "Air_Temp 4-2", "Airflow 5",
                              "Air_Velocity 5", "Air_Temp 5-2", "RT1 Air_Temp", "RT1 Air_Velocity"})
        EXPECT_NE(std::find(sheets.begin(), sheets.end(), sheet), sheets.end()) << sheet;
    EXPECT_EQ(checked["about"]["Segments"], "4, 5");
}

}  // namespace
