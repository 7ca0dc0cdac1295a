// Running SES: every outcome of the child, through the fake SES.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "run/TW_run.h"
#include "run_test_util.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

// Reads the record that the fake SES leaves beside its input.
std::vector<std::string> fake_record(const fs::path& input) {
    // For an input case.inp the record is case.fake_ses.txt in the same folder; its lines are the
    // working folder, the argument count and the argument.
    return split_lines_of(read_file(input.parent_path() / (input.stem().string() + ".fake_ses.txt")));
}

class RunSes : public ::testing::Test {
protected:
    // Every test of this fixture runs the fake SES from the build folder, so without it they are
    // skipped rather than failed.
    void SetUp() override {
        if (!fs::exists(fake_ses_path())) GTEST_SKIP() << "fake_ses not built";
    }
    // Writes the directives the fake SES obeys (FAKE_EXIT, FAKE_CRASH) as the input file in the
    // test's temporary folder.
    fs::path input(const std::string& name, const std::string& directives) {
        fs::path p = dir / name;
        write_file(p, directives);
        return p;
    }
    TempDir dir;
};

TEST_F(RunSes, SuccessStatusesAreZeroAndHundred) {
    // Both statuses count as success, and a successful run writes no line to the sink.
    for (int status : {0, 100}) {
        SCOPED_TRACE(status);
        fs::path in = input("case.inp", "FAKE_EXIT=" + std::to_string(status) + "\n");
        LineSink sink;
        EXPECT_TRUE(run_SES(fake_ses_path().string(), in.string(), &sink));
        EXPECT_TRUE(sink.lines.empty());
    }
}

TEST_F(RunSes, StartsWithOneUnchangedArgumentInTheInputsFolder) {
    // Blanks, quotes and shell syntax in the path reach SES unchanged as one argument.
    fs::create_directory(dir / "sub folder");
    const fs::path in = dir / "sub folder" / "a b; touch pwned $(id) 'q'.inp";
    write_file(in, "FAKE_EXIT=0\n");
    LineSink sink;
    ASSERT_TRUE(run_SES(fake_ses_path().string(), in.string(), &sink));
    const auto rec = fake_record(in);
    // argc=2 is the program plus one argument, so the path was neither split at its blanks nor
    // changed by quotes.
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0], "cwd=" + (dir / "sub folder").string());
    EXPECT_EQ(rec[1], "argc=2");
    EXPECT_EQ(rec[2], "arg1=" + in.string());
    // No file named pwned in either folder shows the path's shell syntax was never run by a shell.
    EXPECT_FALSE(fs::exists(dir / "sub folder" / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(RunSes, AFailingStatusIsReportedWithTheCommand) {
    fs::path in = input("case.inp", "FAKE_EXIT=3\n");
    LineSink sink;
    EXPECT_FALSE(run_SES(fake_ses_path().string(), in.string(), &sink));
    ASSERT_EQ(sink.lines.size(), 2u);
    // The first line gives the status and the second the command as text, program and input joined
    // by a blank.
    EXPECT_EQ(sink.lines[0], "SES Simulation failed.Returned 3");
    EXPECT_EQ(sink.lines[1], "Command '" + fake_ses_path().string() + " " + in.string() +
                                 "' returned non-zero exit status 3.");
}

TEST_F(RunSes, ACrashIsAFailedRun) {
    fs::path in = input("case.inp", "FAKE_CRASH=1\n");
    LineSink sink;
    EXPECT_FALSE(run_SES(fake_ses_path().string(), in.string(), &sink));
    ASSERT_EQ(sink.lines.size(), 2u);
    // A child killed by a signal is reported with the signal's number negated, here 6 as -6.
    EXPECT_EQ(sink.lines[0], "SES Simulation failed.Returned -6");
    EXPECT_NE(sink.lines[1].find("died with signal 6"), std::string::npos) << sink.lines[1];
}

TEST_F(RunSes, AMissingExecutableIsReported) {
    fs::path in = input("case.inp", "FAKE_EXIT=0\n");
    const fs::path missing = dir / "no" / "SES41.exe";
    LineSink sink;
    EXPECT_FALSE(run_SES(missing.string(), in.string(), &sink));
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0], "Process failed because the executable could not be found.");
    EXPECT_NE(sink.lines[1].find("No such file or directory"), std::string::npos) << sink.lines[1];
    EXPECT_NE(sink.lines[1].find(missing.string()), std::string::npos) << sink.lines[1];
    // No record beside the input shows the fake SES never ran.
    EXPECT_FALSE(fs::exists(dir / "case.fake_ses.txt"));
}

TEST_F(RunSes, OtherStartFailuresReachTheCaller) {
    fs::path in = input("case.inp", "FAKE_EXIT=0\n");
    const fs::path not_exe = dir / "notes.txt";
    write_file(not_exe, "not a program\n");
    chmod(not_exe.c_str(), 0644);
    LineSink sink;
    // A file that exists but cannot be run is not reported in the sink; the call throws and the
    // sink stays empty.
    EXPECT_THROW(run_SES(not_exe.string(), in.string(), &sink), platform::ProcessStartError);
    EXPECT_TRUE(sink.lines.empty());
    // An input in a folder that does not exist cannot be started there.
    EXPECT_THROW(run_SES(fake_ses_path().string(), (dir / "gone" / "x.inp").string(), &sink),
                 platform::ProcessStartError);
}

// The worker's call catches the start failure instead of throwing, and every failure ends as
// false.
TEST_F(RunSes, WorkerVariantLogsAndReturnsFalseForEveryFailure) {
    fs::path in = input("case.inp", "FAKE_EXIT=7\n");
    const fs::path not_exe = dir / "notes.txt";
    write_file(not_exe, "not a program\n");
    chmod(not_exe.c_str(), 0644);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool failed_status = run_SES_worker(fake_ses_path().string(), in.string());
    const bool missing = run_SES_worker((dir / "nothing").string(), in.string());
    const bool not_started = run_SES_worker(not_exe.string(), in.string());
    const bool ok = run_SES_worker(fake_ses_path().string(), input("ok.inp", "FAKE_EXIT=100\n").string());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(failed_status);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(not_started);
    EXPECT_TRUE(ok);
    // The worker's messages go only to standard error, each with an " INFO -  " prefix.
    EXPECT_EQ(out.find("Run msg:"), std::string::npos) << out;
    EXPECT_NE(err.find("INFO -  SES Simulation failed.Returned 7"), std::string::npos) << err;
    EXPECT_NE(err.find("INFO -  Process failed because the executable could not be found."), std::string::npos)
        << err;
    // The start failure that run_SES throws is logged here as a Cannot start line naming the
    // program.
    EXPECT_NE(err.find("Cannot start " + not_exe.string()), std::string::npos) << err;
}

// Restores the working folder when it goes.
struct WorkingFolder {
    // This member is initialized before the constructor body changes the folder, so it holds the
    // folder from before the change.
    fs::path before = fs::current_path();
    explicit WorkingFolder(const fs::path& to) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(before); }
};

TEST_F(RunSes, ARelativeInputPathIsMadeAbsolute) {
    // SES runs in the input's folder: the relative path is not taken from
    // there a second time, in the pipeline's call and in the worker's.
    fs::create_directory(dir / "rel");
    const fs::path in = dir / "rel" / "case.inp";
    write_file(in, "FAKE_EXIT=0\n");
    WorkingFolder here(dir.path);
    LineSink sink;
    // Were the path left relative, SES starting in rel would look for rel/rel/case.inp.
    ASSERT_TRUE(run_SES(fake_ses_path().string(), "rel/case.inp", &sink)) << ::testing::PrintToString(sink.lines);
    auto rec = fake_record(in);
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0], "cwd=" + (dir / "rel").string());
    EXPECT_EQ(rec[2], "arg1=" + in.string());
    // Removing the first run's record makes the next check read only what the worker's run wrote.
    fs::remove(dir / "rel" / "case.fake_ses.txt");
    ASSERT_TRUE(run_SES_worker(fake_ses_path().string(), "rel/case.inp"));
    rec = fake_record(in);
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0], "cwd=" + (dir / "rel").string());
    EXPECT_EQ(rec[2], "arg1=" + in.string());
}

TEST(ProcessText, CommandTextQuotesWhereNeeded) {
    EXPECT_EQ(platform::command_text("/bin/ses", {"a.inp"}), "/bin/ses a.inp");
    EXPECT_EQ(platform::command_text("/x y/ses", {"my case.inp", ""}), "\"/x y/ses\" \"my case.inp\" \"\"");
}

}  // namespace
