#include "gui/status_box.h"

#include <QCoreApplication>
#include <QIcon>
#include <QScrollBar>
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

QSize StatusBox::sizeHint() const {
    QFontMetrics fm(font());
    const int frame = 2 * frameWidth() + 8;
    return {fm.horizontalAdvance(QLatin1Char('0')) * 30 + frame + verticalScrollBar()->sizeHint().width(),
            fm.lineSpacing() * 5 + frame};
}

void StatusBox::append_status(std::string_view status) {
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
    QCoreApplication::processEvents();
}

void set_tarnwick_icon(QWidget& window) {
    init_tw_resources();
    const QIcon icon(QStringLiteral(":/TW_Icon.ico"));
    if (!icon.availableSizes().isEmpty()) window.setWindowIcon(icon);
}

}  // namespace tw
