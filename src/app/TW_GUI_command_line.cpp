/*
 * Builds a small window holding one read-only status box, runs the requested processing from
 * inside its constructor, and appends each status line the processing reports to that box. The
 * constructor shows the window and pumps events before and after run(), so the box is already on
 * screen while processing runs on the GUI thread. run() first validates the settings record. It
 * then hands a single path to single_sim, or gives each of several paths its own copy of the
 * record in run_files_in_turn. gui_text is the sink the processing calls back, and it pumps events
 * after every line so the window keeps repainting.
 */
#include "app/TW_GUI_command_line.h"

#include <exception>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/core/TW_run.h"
#include "app/core/test_output_files.h"
#include "parser/TW_constants.h"
#include "platform/log.h"

// The resources live in the window library; a static library keeps them only
// when something refers to them.
static void init_tw_resources() { Q_INIT_RESOURCE(resources); }

namespace tw {

namespace {

// Converts as UTF-8 with an explicit length, so a string_view that is not null-terminated, or that
// holds embedded nulls, converts in full.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A status box that asks for about 30 characters by 5 lines and takes any
// extra space it is given.
class StatusBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // The width is thirty advances of the digit zero plus the frame and the vertical scroll bar,
    // which is always shown. The height is five line spacings plus the frame. The frame term is
    // both frame widths plus a fixed 8 pixels of padding.
    QSize sizeHint() const override {
        QFontMetrics fm(font());
        const int frame = 2 * frameWidth() + 8;
        return {fm.horizontalAdvance(QLatin1Char('0')) * 30 + frame + verticalScrollBar()->sizeHint().width(),
                fm.lineSpacing() * 5 + frame};
    }
};

}  // namespace

command_line_screen::command_line_screen(Settings& settings, InfoDialog info_dialog, QWidget* parent)
    : QWidget(parent), settings_(settings), info_dialog_(std::move(info_dialog)) {
    setWindowTitle(qs("Tarnwick " + std::string(VERSION_NUMBER) + " Command Line Monitor "));

    // Runs before the icon is loaded so the resource path can resolve; an icon with no available
    // sizes is simply not set.
    init_tw_resources();
    const QIcon icon(QStringLiteral(":/TW_Icon.ico"));
    if (!icon.availableSizes().isEmpty()) setWindowIcon(icon);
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
    // Eight on each side: the outer frame's 3 plus 5 more inside the group box.
    group_layout->setContentsMargins(3 + 5, 3 + 5, 3 + 5, 3 + 5);
    status_box_ = new StatusBox(group);
    status_box_->setReadOnly(true);
    status_box_->setLineWrapMode(QPlainTextEdit::NoWrap);
    status_box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    status_box_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    group_layout->addWidget(status_box_);

    setMinimumSize(550, 385);

    // Showing the window and processing events before run() puts the window on screen before
    // processing starts; run() blocks inside the constructor until every file has been handled.
    show();
    QCoreApplication::processEvents();
    run();
    update();
    QCoreApplication::processEvents();
}

void command_line_screen::show_info(const QString& title, const QString& text) {
    // A supplied dialog callback replaces the modal message box, so a caller can capture the title
    // and text instead.
    if (info_dialog_) {
        info_dialog_(title, text);
        return;
    }
    QMessageBox::information(this, title, text);
}

void command_line_screen::gui_text(std::string_view status) {
    // The box is writable only for the insertion. The cursor is moved to the end so the line is
    // appended even after the user clicked elsewhere. The scroll bar is forced to its maximum so
    // the newest line stays in view.
    status_box_->setReadOnly(false);
    QTextCursor cursor = status_box_->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(qs(status) + QLatin1Char('\n'));
    status_box_->setTextCursor(cursor);
    status_box_->ensureCursorVisible();
    status_box_->verticalScrollBar()->setValue(status_box_->verticalScrollBar()->maximum());
    status_box_->setReadOnly(true);
    // Processing runs on the GUI thread, so without this pump the box would not repaint between
    // lines.
    QCoreApplication::processEvents();
}

QString command_line_screen::status_text() const { return status_box_->toPlainText(); }

// Every failing check adds its line to one message, so the user sees all problems in a single
// dialog. An exception while reading the record is logged and counts as invalid.
bool command_line_screen::validation(Settings& settings) {
    try {
        // This changes the caller's record, not a copy: asking for the tw file also asks for the
        // H5 file from here on.
        if (settings.output_has("tw_file")) settings.output_add("H5_file");

        bool valid = true;
        std::string message;
        if (settings.output_has("Visio") && settings.text("visio_template").empty()) {
            message += "No Visio Template File is Specified. \n";
            valid = false;
        }
        if (!settings.at("simtime").is_number()) {
            message += "Simulation Time is not a number. \n";
            valid = false;
        }
        if (settings.paths().empty()) {
            message += "Files to process. Check if input or output files are present.\n";
            valid = false;
        }
        // Only an input-file run needs the executable. The error_code overload of exists does not
        // throw on an unreadable path and reports it as absent.
        if (settings.file_type() == "input_file") {
            const std::string& exe = settings.text("path_exe");
            std::error_code ec;
            if (exe.empty() || !std::filesystem::exists(exe, ec)) {
                message += "Select an SES executable to perform simulations.\n";
                valid = false;
            }
        }
        if (!valid) show_info(QStringLiteral("Error with settings"), qs(message));
        return valid;
    } catch (const std::exception& e) {
        log::error(std::string("Settings could not be validated: ") + e.what());
        show_info(QString(), QStringLiteral("Error with Validation"));
        return false;
    }
}

void command_line_screen::run() {
    if (!validation(settings_)) {
        gui_text("Error with Validation of Settings");
        return;
    }
    // The test-output harness takes the place of the normal processing entirely.
    if (settings_.output_has("test_output_files")) {
        // A failure of the harness ends the program (the caller reports it).
        profile_test_output_files(settings_, this);
        return;
    }
    try {
        // Exactly one path goes to single_sim with the window's own record; an empty list cannot
        // reach here because validation refuses it.
        if (settings_.paths().size() == 1) {
            single_sim(settings_, this);
            gui_text("Post processing completed. You can close this window.\n");
        } else {
            run_files_in_turn();
        }
    } catch (const std::exception& e) {
        log::error(std::string("Processing stopped: ") + e.what());
        gui_text("Error after validation, before single_sim or multiple_sim. \n");
    } catch (...) {
        log::error("Processing stopped by an unknown failure.");
        gui_text("Error after validation, before single_sim or multiple_sim. \n");
    }
}

// Several files: until the processing pool and its monitor window exist, the
// files go through the single-file pipeline one after another in this window.
// Each file gets its own copy of the record, so a simulated input file does
// not turn the next input file into a printout.
void command_line_screen::run_files_in_turn() {
    // Removed from the shared record before any copy is made, so no file in the loop gets
    // visio_open.
    settings_.output_remove("visio_open");
    const std::vector<std::string> paths = settings_.paths();
    gui_text("Processing " + std::to_string(paths.size()) + " files one after another in this window.");
    for (const std::string& path : paths) {
        Settings one = settings_;
        one.set_paths({path});
        // A failure of one file is logged and the loop moves on to the next; the completion line
        // is written even when some files failed.
        try {
            single_sim(one, this);
        } catch (const std::exception& e) {
            log::error("Processing of " + path + " stopped: " + e.what());
            gui_text("Error after validation, before single_sim or multiple_sim. \n");
        }
    }
    gui_text("Post processing completed. You can close this window.\n");
}

}  // namespace tw
