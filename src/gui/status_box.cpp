/*
 * Implements the status box and the icon helper. append_status briefly lifts read-only to insert
 * at the end with explicit character formats. It then scrolls to the bottom, restores the earlier
 * interaction flags and processes pending events, so the line is drawn at once. set_tarnwick_icon
 * first registers the linked resources, so that the ":/" path can resolve.
 */
#include "gui/status_box.h"

#include <QCoreApplication>
#include <QIcon>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QWidget>

// The resources live in the window library; a static library keeps them only
// when something refers to them. The macro must stand outside any namespace.
static void init_tw_resources() { Q_INIT_RESOURCE(resources); }

namespace tw {

StatusBox::StatusBox(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The width is 30 '0' digits plus the frame on both sides, 8 pixels of padding and the scroll bar;
// the height is 5 lines plus the same frame.
QSize StatusBox::sizeHint() const {
    QFontMetrics fm(font());
    const int frame = 2 * frameWidth() + 8;
    return {fm.horizontalAdvance(QLatin1Char('0')) * 30 + frame + verticalScrollBar()->sizeHint().width(),
            fm.lineSpacing() * 5 + frame};
}

void StatusBox::append_status(std::string_view status) { append_status(status, {}); }

QColor StatusBox::error_colour() { return QColor(Qt::red); }

void StatusBox::append_status(std::string_view status, std::string_view reason) {
    auto text = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
    // setReadOnly changes the interaction flags, so they are saved here and restored at the end.
    const Qt::TextInteractionFlags flags = textInteractionFlags();
    setReadOnly(false);
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    // Every piece with its own format: text after a reason is not coloured.
    const QTextCharFormat plain;
    if (reason.empty()) {
        cursor.insertText(text(status) + QLatin1Char('\n'), plain);
    } else {
        // For example, status "Done\n\n" with reason "bad\n" writes "Done\n", then "bad\n" in red,
        // then the trailing "\n\n" in plain format. An empty status writes the reason alone.
        std::string_view head = status;
        while (!head.empty() && head.back() == '\n') head.remove_suffix(1);
        if (!status.empty()) cursor.insertText(text(head) + QLatin1Char('\n'), plain);
        while (!reason.empty() && reason.back() == '\n') reason.remove_suffix(1);
        QTextCharFormat red;
        red.setForeground(error_colour());
        cursor.insertText(text(reason) + QLatin1Char('\n'), red);
        cursor.insertText(text(status.substr(head.size())), plain);
    }
    setTextCursor(cursor);
    ensureCursorVisible();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    setReadOnly(true);
    setTextInteractionFlags(flags);
    // Runs pending events, user input among them, before returning.
    QCoreApplication::processEvents();
}

void set_tarnwick_icon(QWidget& window) {
    init_tw_resources();
    const QIcon icon(QStringLiteral(":/TW_Icon.ico"));
    // An icon that failed to load reports no sizes.
    if (!icon.availableSizes().isEmpty()) window.setWindowIcon(icon);
}

}  // namespace tw
