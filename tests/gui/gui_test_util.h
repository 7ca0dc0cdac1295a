// Helpers for the main-window tests: a window whose dialogs and ways of
// running are recorded instead of shown or run.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>

#include "window_test_util.h"
#include "gui/TW_GUI_main.h"

namespace tw::test {

struct Shown {
    std::string kind;  // "info", "error", "ask", "open_file", "open_files", "open_folder"
    std::string title;
    std::string text;  // message, or the dialog's starting folder and filter
    bool operator==(const Shown& o) const { return kind == o.kind && title == o.title && text == o.text; }
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "{" << s.kind << " | " << s.title << " | " << s.text << "}";
}

struct Recorder {
    std::vector<Shown> shown;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    std::deque<QString> files;           // answers of the one-file dialogs ("" cancels)
    std::deque<QStringList> many_files;  // answers of the many-files dialogs
    std::deque<QString> folders;         // answers of the folder dialogs
    std::vector<Settings> single_sim, monitor, summary;  // records handed to each way of running
    std::string fail_single_sim, fail_summary;             // a failure to raise
    // The room of the screens the window sees: a desktop of 1920 by 1040, so
    // that the tests do not depend on the platform's screen; the platform's
    // own screens when `platform_screen` is set.
    ScreenArea screen{0, 0, 1920, 1040};
    bool platform_screen = false;

    ScreenHooks hooks() {
        ScreenHooks h;
        h.info = [this](const QString& t, const QString& x) { shown.push_back({"info", t.toStdString(), x.toStdString()}); };
        h.error = [this](const QString& t, const QString& x) { shown.push_back({"error", t.toStdString(), x.toStdString()}); };
        h.ask = [this](const QString& t, const QString& x) {
            shown.push_back({"ask", t.toStdString(), x.toStdString()});
            return answer;
        };
        h.open_file = [this](const QString& t, const QString& d, const QString& f) {
            shown.push_back({"open_file", t.toStdString(), d.toStdString() + "|" + f.toStdString()});
            QString r = files.empty() ? QString() : files.front();
            if (!files.empty()) files.pop_front();
            return r;
        };
        h.open_files = [this](const QString& t, const QString& d, const QString& f) {
            shown.push_back({"open_files", t.toStdString(), d.toStdString() + "|" + f.toStdString()});
            QStringList r = many_files.empty() ? QStringList() : many_files.front();
            if (!many_files.empty()) many_files.pop_front();
            return r;
        };
        h.open_folder = [this](const QString& t, const QString& d) {
            shown.push_back({"open_folder", t.toStdString(), d.toStdString()});
            QString r = folders.empty() ? QString() : folders.front();
            if (!folders.empty()) folders.pop_front();
            return r;
        };
        h.single_sim = [this](Settings& s, StatusSink* g) {
            single_sim.push_back(s);
            run_msg(g, "single_sim ran");
            if (!fail_single_sim.empty()) throw std::runtime_error(fail_single_sim);
        };
        h.open_monitor = [this](QWidget*, const Settings& s) { monitor.push_back(s); };
        if (!platform_screen) h.screen_area = [this]() -> std::optional<ScreenArea> { return screen; };
        h.summary = [this](const Settings& s, StatusSink*) {
            summary.push_back(s);
            return fail_summary.empty() ? ProductOutcome::made() : ProductOutcome::failed(fail_summary);
        };
        return h;
    }
};

// A window made from the settings file `file` (which need not exist).
inline std::unique_ptr<Start_Screen> make_screen(Recorder& r, const std::filesystem::path& file) {
    qt_app();
    return std::make_unique<Start_Screen>(r.hooks(), file);
}

template <class W = QAbstractButton>
W* widget(QWidget& w, const char* name) {
    W* found = w.findChild<W*>(QString::fromLatin1(name));
    if (!found) throw std::runtime_error(std::string("no widget ") + name);
    return found;
}

inline void click(QWidget& w, const char* name) { widget(w, name)->click(); }
inline void type(QWidget& w, const char* name, const std::string& text) {
    widget<QLineEdit>(w, name)->setText(QString::fromStdString(text));
}

inline std::vector<std::string> status_lines(const Start_Screen& w) {
    return split_lines_of(w.status_text().toStdString());
}

}  // namespace tw::test
