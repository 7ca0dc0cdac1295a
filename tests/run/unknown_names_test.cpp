// Output items and file kinds that no record may hold are refused before
// anything runs, the same way for one file and for several: by validation,
// by `tarnwick --batch` (in this process and as a program), and by the record
// readers of the pipeline and the pool.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run/TW_multifile_pool.h"
#include "run/TW_run.h"
#include "run/batch.h"
#include "run/validation.h"
#include "run_test_util.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

const std::string kOutputs =
    "; known: Excel, Visio, Summary, Route, Compare, Average, Envelope, H5_file, visio_2_pdf, visio_2_png, visio_2_svg, "
    "visio_open, Plots, plots_2_pdf, plots_2_png, tw_file, test_output_files, ''\n";
const std::string kKinds = "; known: input_file, output_file, H5_file\n";

struct Case {
    const char* name;
    const char* file_type;
    const char* outputs;
    std::string lines;  // the refusal lines; empty: the record is accepted
};

const Case kCases[] = {
    {"known names", "output_file", "['H5_file', 'Excel', '']", ""},
    {"a product in lower case", "output_file", "['excel']", "Unknown output 'excel'" + kOutputs},
    {"a misspelt product", "output_file", "['Exel']", "Unknown output 'Exel'" + kOutputs},
    {"nonsense beside a product", "output_file", "['H5_file', 'Nonsense']", "Unknown output 'Nonsense'" + kOutputs},
    {"an output item as file kind", "tw_file", "['H5_file']", "Unknown file_type 'tw_file'" + kKinds},
    {"a file kind in another case", "Output_file", "['H5_file']", "Unknown file_type 'Output_file'" + kKinds},
    {"both", "h5", "['Exel', 'H5_file']", "Unknown file_type 'h5'" + kKinds + "Unknown output 'Exel'" + kOutputs},
};

// The files of a run of `n` printouts in `dir`.
std::vector<fs::path> printouts(const TempDir& dir, size_t n) {
    std::vector<fs::path> paths;
    for (size_t i = 0; i < n; ++i) {
        paths.push_back(dir / (std::string(1, static_cast<char>('a' + i)) + ".PRN"));
        if (!fs::exists(paths.back())) fs::copy_file(data_dir() / "si_walls.PRN", paths.back());
    }
    return paths;
}

// Nothing but the printouts is in the folder.
void expect_nothing_made(const TempDir& dir) {
    for (const auto& f : fs::directory_iterator(dir.path))
        EXPECT_EQ(f.path().extension(), ".PRN") << f.path();
}

}  // namespace

TEST(UnknownNames, RefusedByValidationForOneFileAndForSeveral) {
    TempDir dir;
    for (size_t n : {1u, 3u}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " file(s)");
            Settings s = parse_settings_literal(record_text(printouts(dir, n), c.file_type, c.outputs));
            const SettingsVerdict v = validate_settings(s);
            EXPECT_EQ(v.valid, c.lines.empty());
            EXPECT_EQ(v.lines, c.lines);
            EXPECT_EQ(v.request.has_value(), c.lines.empty());
            if (!c.lines.empty()) {
                EXPECT_EQ(v.dialog, (Dialog{"Error with settings", c.lines}));
            }
        }
    }
}

TEST(UnknownNames, RefusedByBatchForOneFileAndForSeveral) {
    TempDir dir;
    for (size_t n : {1u, 3u}) {
        for (const Case& c : kCases) {
            if (c.lines.empty()) continue;
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " file(s)");
            const std::string literal = record_text(printouts(dir, n), c.file_type, c.outputs);
            Settings s = parse_settings_literal(literal);
            std::ostringstream err;
            ::testing::internal::CaptureStdout();
            const int status = run_batch(s, err);
            const std::string out = ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(status, 1);
            EXPECT_EQ(out, "Run msg: Error with Validation of Settings\n");
            EXPECT_EQ(err.str(), "Error with settings\n" + c.lines);

            if (!fs::exists(tarnwick_path())) continue;
            const ProgramRun r = run_tarnwick({"--batch", "--settings", literal});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "Run msg: Error with Validation of Settings\n");
            EXPECT_EQ(before_log_path_line(r.err), "Error with settings\n" + c.lines);
            expect_nothing_made(dir);
        }
    }
}

// A record that skipped validation: the pipeline and the pool read it into
// their request and refuse it with the same lines, before anything runs.
TEST(UnknownNames, RefusedByThePipelineAndThePool) {
    TempDir dir;
    for (const Case& c : kCases) {
        if (c.lines.empty()) continue;
        SCOPED_TRACE(c.name);
        std::string joined = c.lines.substr(0, c.lines.size() - 1);
        for (size_t at = joined.find('\n'); at != std::string::npos; at = joined.find('\n', at))
            joined.replace(at, 1, "; ");
        Settings one = parse_settings_literal(record_text(printouts(dir, 1), c.file_type, c.outputs));
        LineSink sink;
        try {
            single_sim(one, &sink);
            ADD_FAILURE() << "the pipeline ran";
        } catch (const SettingsError& e) {
            EXPECT_EQ(e.what(), joined);
        }
        EXPECT_TRUE(sink.lines.empty());
        try {
            PoolRun run(parse_settings_literal(record_text(printouts(dir, 3), c.file_type, c.outputs)));
            ADD_FAILURE() << "the pool was made";
        } catch (const SettingsError& e) {
            EXPECT_EQ(e.what(), joined);
        }
        expect_nothing_made(dir);
    }
}
