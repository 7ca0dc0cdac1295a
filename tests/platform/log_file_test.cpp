// The log file: its folder after the user's data folder, the day's file that
// every process appends whole lines to, and the removal of old files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/log.h"
#include "platform/log_file.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace tw;
using namespace tw::test;

namespace {

// Sets an environment variable (unsets it for nullopt) for the life of the
// object, then puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

const std::string kLogLine = R"( \d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} -  (DEBUG|INFO|WARNING|ERROR) -  .*)";

}  // namespace

TEST(LogFolder, FollowsTheUsersDataFolder) {
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::string want;  // relative to HOME when it does not start with '/'
    };
    const std::vector<Case> cases = {
        {"XDG_DATA_HOME set", "/data/me", "/data/me/tarnwick/logs"},
        {"unset", std::nullopt, ".local/share/tarnwick/logs"},
        {"empty", "", ".local/share/tarnwick/logs"},
        {"relative: ignored", "data/me", ".local/share/tarnwick/logs"},
    };
    EnvVar home("HOME", "/home/tester");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvVar xdg("XDG_DATA_HOME", c.xdg);
        const fs::path want = c.want.front() == '/' ? fs::path(c.want) : fs::path("/home/tester") / c.want;
        EXPECT_EQ(platform::log_folder(), want);
    }
}

TEST(LogFile, NamedByTheDay) {
    EXPECT_EQ(log::file_name(year{2024} / March / 5), "tarnwick-20240305.log");
    EXPECT_EQ(log::file_name(year{1999} / December / 31), "tarnwick-19991231.log");
}

// The files of the last 30 days stay (today and the 29 before it); older
// log files go; other files and names that are no day stay.
TEST(LogFile, OldFilesAreRemoved) {
    TempDir dir;
    const std::vector<std::string> kept = {"tarnwick-20240201.log",  // 29 days before today (leap year)
                                           "tarnwick-20240301.log",  // today
                                           "tarnwick-20240302.log",  // a later day (clock set back)
                                           "tarnwick-2024013.log",   "tarnwick-20241399.log", "notes.txt",
                                           "tarnwick-2024013a.log",  "other-20200101.log"};
    const std::vector<std::string> old = {"tarnwick-20240131.log", "tarnwick-20231231.log", "tarnwick-19990101.log"};
    for (const auto& n : kept) write_file(dir / n, "x\n");
    for (const auto& n : old) write_file(dir / n, "x\n");

    std::vector<fs::path> removed = log::remove_old_files(dir.path, year{2024} / March / 1);
    std::sort(removed.begin(), removed.end());
    std::vector<fs::path> want;
    for (const auto& n : old) want.push_back(dir / n);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(removed, want);
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir / n)) << n;
    for (const auto& n : old) EXPECT_FALSE(fs::exists(dir / n)) << n;
    EXPECT_TRUE(log::remove_old_files(dir / "missing", year{2024} / March / 1).empty());
}

// Lines go to standard error and to the day's file in the data folder, in
// the log's format; the folder is made when missing and old files go when
// the file is first written.
TEST(LogFile, LinesAreAppendedToTheDaysFile) {
    TempDir data;
    EnvVar xdg("XDG_DATA_HOME", data.path.string());
    const fs::path logs = data / "tarnwick" / "logs";
    fs::create_directories(logs);
    write_file(logs / "tarnwick-20000101.log", "old\n");
    write_file(logs / "notes.txt", "mine\n");

    const fs::path file = log::file_path();
    EXPECT_EQ(file.parent_path(), logs);
    log::info("first line of the test");
    log::error("second line\nwith a line break inside");
    const fs::path after = log::file_path();  // the day may have turned
    ASSERT_TRUE(fs::exists(after)) << after;
    const std::string text = read_file(after) + (after == file ? "" : read_file(file));
    const std::vector<std::string> lines = split_lines_of(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_TRUE(matches_whole(kLogLine, lines[0])) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" -  INFO -  first line of the test"));
    EXPECT_TRUE(lines[1].ends_with(" -  ERROR -  second line"));
    EXPECT_EQ(lines[2], "with a line break inside");
    EXPECT_EQ(log::file_error(), "");
    EXPECT_FALSE(fs::exists(logs / "tarnwick-20000101.log"));
    EXPECT_EQ(read_file(logs / "notes.txt"), "mine\n");
}

// Where the data folder cannot hold the log, the line still reaches standard
// error and the reason is kept.
TEST(LogFile, AFolderThatCannotBeMadeIsReported) {
    TempDir data;
    write_file(data / "tarnwick", "a file where the folder should be");
    EnvVar xdg("XDG_DATA_HOME", data.path.string());
    log::info("a line without a file");
    EXPECT_NE(log::file_error().find("cannot make the folder"), std::string::npos) << log::file_error();
    EnvVar back("XDG_DATA_HOME", test_data_home().string());
    log::info("a line with a file again");
    EXPECT_EQ(log::file_error(), "");
}

// Several processes append to one file at once: every line arrives whole.
TEST(LogFile, ProcessesAppendWholeLines) {
    TempDir data;
    EnvVar xdg("XDG_DATA_HOME", data.path.string());
    constexpr int kProcesses = 4, kLines = 400;
    const std::string padding(300, 'x');
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 2);
            for (int i = 0; i < kLines; ++i)
                log::info("process " + std::to_string(p) + " line " + std::to_string(i) + " " + padding);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t c : children) {
        int st = 0;
        waitpid(c, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    std::string text;
    for (const auto& e : fs::directory_iterator(data / "tarnwick" / "logs")) text += read_file(e.path());
    const std::vector<std::string> lines = split_lines_of(text);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kProcesses * kLines));
    std::vector<int> next(kProcesses, 0);  // each process's lines in its order
    const std::string line_rx = R"(.* -  INFO -  process (\d) line (\d+) x{300})";
    for (const std::string& l : lines) {
        std::vector<std::string> m;
        ASSERT_TRUE(matches_whole(line_rx, l, &m)) << l.substr(0, 120);
        const int p = std::stoi(m[0]);
        EXPECT_EQ(std::stoi(m[1]), next[static_cast<size_t>(p)]++);
    }
}
