/*
 * Places top-level widgets centred on their parent's window, or on a screen, and shows message
 * boxes through Centred so they get that placement.
 */
#include "gui/dialogs.h"

#include <algorithm>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace tw {

// The target is the parent window's centre only when that window is visible; otherwise the centre
// of the screen's available area. With no screen at all, the widget is not moved.
void centre_on_parent(QWidget& widget, const QWidget* parent) {
    const QWidget* window = parent ? parent->window() : nullptr;
    QScreen* screen = window ? window->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QPoint centre = window && window->isVisible() ? window->frameGeometry().center() : available.center();
    QRect r = widget.frameGeometry();
    r.moveCenter(centre);
    // Inside the screen: the top left corner wins when the widget is larger.
    r.moveLeft(std::max(available.left(), std::min(r.left(), available.right() - r.width() + 1)));
    r.moveTop(std::max(available.top(), std::min(r.top(), available.bottom() - r.height() + 1)));
    widget.move(r.topLeft());
}

QMessageBox::StandardButton message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) {
    Centred<QMessageBox> box(icon, title, text, buttons, parent);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    const int answer = box.exec();
    return static_cast<QMessageBox::StandardButton>(answer);
}

}  // namespace tw
