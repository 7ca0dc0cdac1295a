// Helpers shared by the tests of the command-line window (Qt).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>

#include "gui/TW_GUI_command_line.h"
#include "gui/status_box.h"
#include "run/run_test_util.h"

namespace tw::test {

// The one QApplication of the test process, made on first use.
inline QApplication& qt_app() {
    static int argc = 1;
    static char arg0[] = "test_app";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);  // lives until exit
    return *app;
}

using Dialog = tw::Dialog;

// Lets the event loop run until `cond` holds (the test's timeout ends a hang).
template <class F>
void spin_until(F cond) {
    while (!cond()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The lines of a status box shown in the error colour (the reasons).
inline std::vector<std::string> error_coloured_lines(const QPlainTextEdit& box) {
    std::vector<std::string> out;
    for (QTextBlock b = box.document()->begin(); b.isValid(); b = b.next()) {
        bool red = !b.text().isEmpty();
        for (auto it = b.begin(); !it.atEnd(); ++it)
            red = red && it.fragment().charFormat().foreground().color() == StatusBox::error_colour();
        if (red) out.push_back(b.text().toStdString());
    }
    return out;
}

// What a command-line window showed for one record.
struct WindowRun {
    std::vector<std::string> lines;   // the status box, line by line
    std::vector<std::string> reasons; // its lines in the error colour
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
    r.reasons = error_coloured_lines(*w.findChild<QPlainTextEdit*>());
    r.title = w.windowTitle().toStdString();
    return r;
}

}  // namespace tw::test
