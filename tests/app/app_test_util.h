// Helpers shared by the tests of the run control.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QString>

#include "app/TW_GUI_command_line.h"
#include "app/core/settings.h"
#include "core/status.h"
#include "test_support.h"

namespace tw::test {

// The one QApplication of the test process, made on first use.
inline QApplication& qt_app() {
    static int argc = 1;
    static char arg0[] = "test_app";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);  // lives until exit
    return *app;
}

// Splits status-box text into its lines; the line end after the last line
// does not make an extra line.
inline std::vector<std::string> split_lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

struct Dialog {
    std::string title, text;
    bool operator==(const Dialog& o) const { return title == o.title && text == o.text; }
};
inline std::ostream& operator<<(std::ostream& os, const Dialog& d) {
    return os << "Dialog{" << d.title << " | " << d.text << "}";
}

// What a command-line window showed for one record.
struct WindowRun {
    std::vector<std::string> lines;   // the status box, line by line
    std::vector<Dialog> dialogs;      // information dialogs, in order
    std::string title;
    bool read_only = false;
};

inline WindowRun run_window(Settings& settings) {
    qt_app();
    WindowRun r;
    command_line_screen w(settings, [&](const QString& title, const QString& text) {
        r.dialogs.push_back({title.toStdString(), text.toStdString()});
    });
    r.lines = split_lines_of(w.status_text().toStdString());
    r.title = w.windowTitle().toStdString();
    return r;
}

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

}  // namespace tw::test
