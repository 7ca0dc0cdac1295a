// Helpers shared by the tests of the run control (no Qt).
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/request.h"
#include "core/settings.h"
#include "run/validation.h"
#include "core/status.h"
#include "test_support.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tw {
inline std::ostream& operator<<(std::ostream& os, const Dialog& d) {
    return os << "Dialog{" << d.title << " | " << d.text << "}";
}
}  // namespace tw

namespace tw::test {

// A status line as the pipeline sent it. Two events are equal when text and
// outcome are; tests that care about the step check it on its own.
struct Event {
    std::string text;
    Outcome outcome = Outcome::Info;
    Step step = Step::None;
    bool operator==(const Event& o) const { return text == o.text && outcome == o.outcome; }
};
inline std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << "{" << e.text << " | "
              << (e.outcome == Outcome::Done ? "Done" : e.outcome == Outcome::Failed ? "Failed" : "Info") << "}";
}

// Records every status line with its outcome and step.
struct EventSink : StatusSink {
    std::vector<Event> events;
    void gui_text(std::string_view s) override { events.push_back({std::string(s), Outcome::Info, Step::None}); }
    void status_event(const StatusEvent& e) override { events.push_back({std::string(e.text), e.outcome, e.step}); }
    // The first event whose text starts with `prefix`, or null.
    const Event* find(std::string_view prefix) const {
        for (const Event& e : events)
            if (e.text.rfind(prefix, 0) == 0) return &e;
        return nullptr;
    }
};

// A status sink that keeps every line (for calling the pipeline directly).
struct LineSink : StatusSink {
    std::vector<std::string> lines;
    void gui_text(std::string_view s) override {
        for (auto& l : split_lines_of(std::string(s) + "\n")) lines.push_back(l);
    }
};

// Writes the lines of `from` before its first time-step heading ("TIME ...
// SECONDS ... TRAIN"), then its last three lines: a printout whose simulation
// never started.
inline void write_never_started(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::vector<std::string> lines = split_lines_of(read_file(from));
    std::string out;
    size_t k = 0;
    for (; k < lines.size(); ++k) {
        const std::string& l = lines[k];
        if (l.rfind("TIME ", 0) == 0 && l.find("SECONDS") != std::string::npos && l.find("TRAIN") != std::string::npos)
            break;
        out += l + "\n";
    }
    for (size_t t = lines.size() >= 3 ? lines.size() - 3 : 0; t < lines.size(); ++t) out += lines[t] + "\n";
    write_file(to, out);
}

inline std::filesystem::path fake_ses_path() { return binary_dir() / "fake_ses"; }
inline std::filesystem::path tarnwick_path() { return binary_dir() / "tarnwick"; }

// Starts tarnwick with the given arguments (no shell), its standard output and
// error going to the two files. Returns the child's process id.
inline pid_t start_tarnwick(const std::vector<std::string>& args, const std::filesystem::path& out,
                            const std::filesystem::path& err) {
    std::vector<std::string> copy = args;
    std::string exe = tarnwick_path().string();
    std::vector<char*> argv;
    argv.push_back(exe.data());
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// What a finished start of tarnwick left: exit status (-1 when it did not
// exit) and both streams.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Standard error of a `tarnwick --batch` run before its last line, which must
// be the log line naming the log file in the tests' data folder.
inline std::string before_log_path_line(const std::string& err) {
    const std::string marker = " -  INFO -  The log of this run is kept in " + test_data_home().string() +
                               "/tarnwick/logs/tarnwick-";
    const size_t nl = err.size() >= 2 ? err.rfind('\n', err.size() - 2) : std::string::npos;
    const size_t start = nl == std::string::npos ? 0 : nl + 1;
    EXPECT_NE(err.find(marker, start), std::string::npos) << err;
    return err.substr(0, start);
}

// Runs tarnwick to its end, capturing both streams.
inline ProgramRun run_tarnwick(const std::vector<std::string>& args) {
    TempDir tmp;
    const std::filesystem::path out = tmp / "out.txt", err = tmp / "err.txt";
    pid_t pid = start_tarnwick(args, out, err);
    ProgramRun r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

// Quotes a text for a POSIX shell command line.
inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out.push_back(c);
    }
    return out + "'";
}

// A settings literal text for the given pieces (paths quoted with r'' so
// nothing in them is an escape).
inline std::string literal_of_paths(const std::vector<std::filesystem::path>& paths) {
    std::string s = "[";
    for (size_t i = 0; i < paths.size(); ++i) s += (i ? ", r'" : "r'") + paths[i].string() + "'";
    return s + "]";
}

// The request of a settings record literal.
inline RunRequest request_of(const std::string& literal) { return request_from_record(parse_settings_literal(literal)); }

// The text of a settings record for `paths`: no conversion, every time step,
// and the template and simulation program given as their literal texts (none
// unless given, e.g. "r'/opt/ses'" for a program).
inline std::string record_text(const std::vector<std::filesystem::path>& paths, const std::string& file_type,
                               const std::string& outputs, const std::string& visio_template = "''",
                               const std::string& path_exe = "''") {
    return "{'ses_output_str': " + literal_of_paths(paths) + ", 'file_type': '" + file_type + "', 'output': " + outputs +
           ", 'conversion': '', 'simtime': -1, 'visio_template': " + visio_template + ", 'path_exe': " + path_exe + "}";
}

}  // namespace tw::test
