/*
 * A read-only, unwrapped status pane whose size hint fits about 30 digit widths by 5 lines;
 * append_status adds each line at the end and scrolls to it.
 */
#include "app/status_box.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextCursor>

namespace tw {

StatusBox::StatusBox(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize StatusBox::sizeHint() const {
    QFontMetrics fm(font());
    const int frame = 2 * frameWidth() + 8;
    return {fm.horizontalAdvance(QLatin1Char('0')) * 30 + frame + verticalScrollBar()->sizeHint().width(),
            fm.lineSpacing() * 5 + frame};
}

void StatusBox::append_status(std::string_view status) {
    // setReadOnly changes the interaction flags, so they are saved here and restored after the
    // insert.
    const Qt::TextInteractionFlags flags = textInteractionFlags();
    setReadOnly(false);
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromUtf8(status.data(), static_cast<qsizetype>(status.size())) + QLatin1Char('\n'));
    setTextCursor(cursor);
    ensureCursorVisible();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    setReadOnly(true);
    setTextInteractionFlags(flags);
    // Handles pending events so the new line is drawn before the caller's work goes on.
    QCoreApplication::processEvents();
}

}  // namespace tw
