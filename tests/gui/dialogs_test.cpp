// Dialogs open centred on the window they belong to: message boxes and file
// dialogs of every window, the command-line window's dialog that comes while
// it starts, and the monitor on its opener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "gui/TW_GUI_multifile_monitor.h"
#include "gui/dialogs.h"
#include "window_test_util.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::test;

namespace {

QRect screen_area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// The distance between two points, in pixels along the larger axis. Centres
// of rectangles with odd sides round down, so centred means at most 2 apart.
int apart(QPoint a, QPoint b) { return std::max(std::abs(a.x() - b.x()), std::abs(a.y() - b.y())); }
constexpr int kCentred = 2;

// Answers the next message box as soon as it shows, noting where it stood.
struct BoxWatcher {
    std::vector<QRect> seen;
    std::vector<std::string> titles;
    QTimer timer;
    BoxWatcher() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (box && box->isVisible()) {
                    seen.push_back(box->frameGeometry());
                    titles.push_back(box->windowTitle().toStdString());
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
                    else box->accept();
                }
            }
        });
        timer.start(10);
    }
};

}  // namespace

TEST(Dialogs, CentredOnTheirWindowAndKeptOnTheScreen) {
    qt_app();
    const QRect area = screen_area();
    struct Case {
        const char* name;
        QRect parent;   // empty: no parent shown
        QSize dialog;
        QPoint want;    // the dialog's centre
    };
    const std::vector<Case> cases = {
        {"on its window", QRect(area.left() + 150, area.top() + 120, 300, 200), QSize(120, 80),
         QRect(area.left() + 150, area.top() + 120, 300, 200).center()},
        {"window hidden: on the screen", QRect(), QSize(120, 80), area.center()},
        {"window at the edge: inside the screen", QRect(area.left(), area.top(), 100, 60), QSize(200, 160),
         QPoint(area.left() + 100, area.top() + 80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        if (!c.parent.isNull()) {
            parent.setGeometry(c.parent);
            parent.show();
        }
        Centred<QDialog> dialog(&parent);
        dialog.setFixedSize(c.dialog);
        dialog.show();
        EXPECT_LE(apart(dialog.frameGeometry().center(), c.want), kCentred)
            << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y();
        EXPECT_TRUE(area.contains(dialog.frameGeometry()));
    }
}

TEST(Dialogs, MessageBoxesOpenOnTheirWindow) {
    qt_app();
    const QRect area = screen_area();
    QWidget parent;
    parent.setGeometry(area.left() + 40, area.top() + 30, 420, 300);
    parent.show();
    BoxWatcher watch;
    EXPECT_EQ(message_box(&parent, QMessageBox::Question, "Asked", "Yes or no?", QMessageBox::Yes | QMessageBox::No),
              QMessageBox::Yes);
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_LE(apart(watch.seen[0].center(), parent.frameGeometry().center()), kCentred);
}

// The command-line window places itself on the screen before it shows, so
// the dialog of a record it refuses at once opens on it.
TEST(Dialogs, TheCommandLineWindowsDialogOpensOnIt) {
    qt_app();
    BoxWatcher watch;
    Settings s = parse_settings_literal("{'output': ['Excel']}");
    QRect window;
    {
        command_line_screen w(s);
        window = w.frameGeometry();
        EXPECT_EQ(split_lines_of(w.status_text().toStdString()),
                  std::vector<std::string>{"Error with Validation of Settings"});
    }
    EXPECT_LE(apart(window.center(), screen_area().center()), kCentred);
    ASSERT_EQ(watch.titles, std::vector<std::string>{""});  // "Error with Validation", without title
    EXPECT_LE(apart(watch.seen[0].center(), window.center()), kCentred);
}

// The monitor opens centred on its opener.
TEST(Dialogs, TheMonitorOpensOnItsOpener) {
    qt_app();
    if (!fs::exists(tarnwick_path())) GTEST_SKIP() << "tarnwick not built";
    TempDir dir;
    const QRect area = screen_area();
    QWidget opener;
    opener.setGeometry(area.left() + 20, area.top() + 10, area.width() - 40, area.height() - 20);
    opener.show();
    Settings s = parse_settings_literal("{'ses_output_str': " + literal_of_paths({dir / "a.PRN", dir / "b.PRN"}) +
                                        ", 'file_type': 'output_file', 'output': ['Excel'], 'conversion': '', "
                                        "'simtime': -1}");
    set_worker_executable(tarnwick_path());
    std::vector<std::string> messages;
    open_monitor_gui(&opener, s,
                     {[](const QString&, const QString&) { return true; },
                      [&](QMessageBox::Icon, const QString& t, const QString&) { messages.push_back(t.toStdString()); }},
                     PoolRun::Options{1, {}, {}});
    QPointer<Monitor_GUI> monitor = opener.findChild<Monitor_GUI*>();
    ASSERT_TRUE(monitor);
    const QRect at = monitor->frameGeometry();
    if (at.width() <= area.width() && at.height() <= area.height()) {
        EXPECT_LE(apart(at.center(), opener.frameGeometry().center()), kCentred);
    }
    EXPECT_TRUE(area.contains(at.topLeft()));
    spin_until([&] { return monitor.isNull(); });
    set_worker_executable({});
    EXPECT_EQ(messages, std::vector<std::string>{"Post-processing complete with 2 error(s)"});
}
