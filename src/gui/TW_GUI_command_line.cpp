#include "gui/TW_GUI_command_line.h"

#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "gui/TW_GUI_multifile_monitor.h"
#include "gui/dialogs.h"
#include "run/dispatch.h"
#include "gui/status_box.h"
#include "run/validation.h"
#include "table/TW_constants.h"
#include "platform/log.h"

namespace tw {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

command_line_screen::command_line_screen(Settings& settings, InfoDialog info_dialog, QWidget* parent)
    : QWidget(parent), settings_(settings), info_dialog_(std::move(info_dialog)) {
    setWindowTitle(qs("Tarnwick " + std::string(VERSION_NUMBER) + " Command Line Monitor "));

    set_tarnwick_icon(*this);
    // The platform's own style gives the native look (on Windows the native
    // Windows style); nothing to choose here.

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    outer->addWidget(frame);

    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(3, 3, 3, 3);
    auto* group = new QGroupBox(QStringLiteral("Status"), frame);
    frame_layout->addWidget(group);

    auto* group_layout = new QVBoxLayout(group);
    group_layout->setContentsMargins(3 + 5, 3 + 5, 3 + 5, 3 + 5);
    status_box_ = new StatusBox(group);
    group_layout->addWidget(status_box_);

    setMinimumSize(550, 385);

    // Placed by the program (centred on the screen, or on its parent): its
    // position is known at once, so the dialogs of the run that starts right
    // away open centred on it.
    adjustSize();
    centre_on_parent(*this, parentWidget());
    show();
    QCoreApplication::processEvents();
    run();
    update();
    QCoreApplication::processEvents();
}

void command_line_screen::show_info(const QString& title, const QString& text) {
    if (info_dialog_) {
        info_dialog_(title, text);
        return;
    }
    message_box(this, QMessageBox::Information, title, text);
}

void command_line_screen::gui_text(std::string_view status) {
    status_box_->append_status(status);
}

void command_line_screen::status_event(const StatusEvent& event) {
    status_box_->append_status(event.text, event.reason);
}

QString command_line_screen::status_text() const { return status_box_->toPlainText(); }

bool command_line_screen::validation(Settings& settings) {
    const SettingsVerdict verdict = validate_settings(settings);
    if (!verdict.reason.empty()) log::error("Settings could not be validated: " + verdict.reason);
    if (verdict.dialog) show_info(qs(verdict.dialog->title), qs(verdict.dialog->text));
    request_ = verdict.request;
    return verdict.valid;
}

void command_line_screen::run() {
    if (!validation(settings_)) {
        gui_text("Error with Validation of Settings");
        return;
    }
    // A failure of the test harness ends the program (the caller reports it);
    // every other failure ends as one status line in this window.
    bool several = false;
    try {
        several = !request_->asks(Product::TestOutputFiles) && dispatch_way(settings_) == DispatchWay::Pool;
    } catch (const std::exception&) {
        several = false;  // the dispatch reports the record's fault
    }
    if (!several) {
        dispatch_settings(settings_, *request_, this,
                          RunWording{"Post processing completed. You can close this window.\n"});
        return;
    }
    try {
        gui_text("Processing multiple files, openning monitor window.");
        settings_.output_remove("visio_open");
        open_monitor_gui(this, settings_);
        gui_text("Post processing completed.\n");
    } catch (const std::exception& e) {
        report_caught(this, std::string("Processing stopped: ") + e.what(), e.what());
    }
}

}  // namespace tw
