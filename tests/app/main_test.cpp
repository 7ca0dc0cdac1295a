// The program's entry, run as the built executable.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/run_test_util.h"
#include "results/TW_h5.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

using Outcome = ProgramRun;

class Entry : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(tarnwick_path())) GTEST_SKIP() << "tarnwick not built";
    }
};

TEST_F(Entry, HelpPrintsTheDescriptionAndEndsWithZero) {
    for (const char* flag : {"-h", "--help"}) {
        SCOPED_TRACE(flag);
        Outcome r = run_tarnwick({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("usage: tarnwick [-h] [--settings SETTINGS] [--batch]"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Run the simulation or open the GUI."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--settings SETTINGS"), std::string::npos);
        EXPECT_NE(r.out.find("dictionary string"), std::string::npos);
        EXPECT_NE(r.out.find("--batch "), std::string::npos);
    }
}

TEST_F(Entry, UnknownArgumentsAreRefusedWithTwo) {
    for (auto args : std::vector<std::vector<std::string>>{{"--bogus"}, {"file.OUT"}, {"--settings"},
                                                            {"--settings", "{}", "extra"}}) {
        SCOPED_TRACE(args.front());
        Outcome r = run_tarnwick(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: tarnwick"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("error:"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(Entry, AnInvalidLiteralEndsWithOneBeforeAnyWindow) {
    for (auto args : std::vector<std::vector<std::string>>{{"--settings", "not a literal"},
                                                            {"--settings={'a': __import__('os')}"},
                                                            {"--settings", "{'output': ['Excel']"}}) {
        SCOPED_TRACE(args.front());
        Outcome r = run_tarnwick(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Invalid settings literal at position"), std::string::npos) << r.err;
    }
}

TEST_F(Entry, WorkerMarkerComesFirst) {
    Outcome r = run_tarnwick({"--tw-worker", "--bogus"});
    EXPECT_EQ(r.status, 3);
    // Started by hand, without the pool that gives a worker its channel.
    EXPECT_NE(r.err.find("a worker start needs the channel of the pool that starts it"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// Without a settings record the main window opens and stays until the user
// closes it (the test ends it); it does not write its settings file unasked.
TEST_F(Entry, WithoutSettingsTheMainWindowOpens) {
    for (auto args : std::vector<std::vector<std::string>>{{}, {"--settings", ""}, {"--settings="}}) {
        SCOPED_TRACE(args.empty() ? "no argument" : args.back());
        TempDir dir;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const fs::path here = fs::current_path();
        fs::current_path(dir.path);  // the window reads TW_settings.toml from the working folder
        pid_t pid = start_tarnwick(args, dir / "out.txt", dir / "err.txt");
        fs::current_path(here);
        int st = 0;
        bool exited = false;
        for (int i = 0; i < 20 && !exited; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            exited = waitpid(pid, &st, WNOHANG) == pid;
        }
        EXPECT_FALSE(exited) << "status " << (WIFEXITED(st) ? WEXITSTATUS(st) : -1) << ": " << read_file(dir / "err.txt");
        if (!exited) {
            kill(pid, SIGTERM);
            waitpid(pid, &st, 0);
        }
        EXPECT_EQ(read_file(dir / "err.txt").find("not available"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "TW_settings.toml"));
    }
}

// True when `p` holds a complete zip archive (its end record is in place).
bool complete_zip(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    const std::string s = read_file(p);
    return s.size() > 22 && s.compare(s.size() - 22, 4, "PK\x05\x06") == 0;
}

// The whole program on a real printout: the window runs offscreen, the products
// appear beside the printout; the window then waits for the user, so the test
// ends it once the workbook is complete.
TEST_F(Entry, SettingsRunLeavesWorkbookAndH5File) {
    TW_FIXTURE_OR_SKIP(fx, "normal-41GF.OUT");
    TempDir dir;
    const fs::path p = dir / "normal-41GF.OUT";
    fs::copy_file(fx, p);
    const std::string lit = "{'ses_output_str': " + literal_of_paths({p}) +
                            ", 'file_type': 'output_file', 'output': ['Excel', 'H5_file'], 'conversion': '', "
                            "'simtime': -1, 'visio_template': ''}";
    const fs::path out = dir / "out.txt", err = dir / "err.txt";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    pid_t pid = start_tarnwick({"--settings", lit}, out, err);
    const fs::path xlsx = dir / "normal-41GF.xlsx";
    bool exited = false;
    int st = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (complete_zip(xlsx)) break;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!exited) {
        // The workbook is written last, in one write; give the status lines a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        exited = waitpid(pid, &st, WNOHANG) == pid;
        EXPECT_FALSE(exited) << "the window should stay open until the user closes it";
        kill(pid, SIGTERM);
        waitpid(pid, &st, 0);
    }
    ASSERT_TRUE(complete_zip(xlsx)) << read_file(err);
    EXPECT_EQ(read_file(out).find("Run msg:"), std::string::npos) << "status lines belong in the window";

    auto [data, meta] = read_h5_file(dir / "normal-41GF.h5");
    EXPECT_TRUE(data.contains("SSA"));
    EXPECT_TRUE(data.contains("TRA"));
    EXPECT_EQ(meta.file_path(), p);

    // The workbook holds one worksheet per table of the stored result.
    std::string sheets;
    const int rc = run_command("/usr/bin/python3 -c \"import openpyxl,sys; "
                               "print(','.join(openpyxl.load_workbook(sys.argv[1], read_only=True).sheetnames))\" " +
                                   shell_quote(xlsx.string()),
                               &sheets);
    if (rc == 0) {
        for (const auto& code : data.codes()) EXPECT_NE(sheets.find(code), std::string::npos) << code << " in " << sheets;
        EXPECT_NE(sheets.find("SSA"), std::string::npos);
    }
}

}  // namespace
