// Dialogs that open centred on the window they belong to, whatever the
// window manager would choose, and message boxes made that way.
#pragma once

#include <QMessageBox>
#include <QShowEvent>
#include <QString>
#include <QWidget>

namespace tw {

// Moves the top-level `widget` so that it stands centred on `parent`'s
// window when that is shown, otherwise on the screen (the parent's, or the
// primary one); it is kept inside the screen's available area.
void centre_on_parent(QWidget& widget, const QWidget* parent);

// A dialog class whose windows centre themselves on their parent each time
// they are shown (after the dialog's own placement, before they appear).
template <class Dialog>
class Centred final : public Dialog {
public:
    using Dialog::Dialog;

protected:
    void showEvent(QShowEvent* event) override {
        Dialog::showEvent(event);
        if (!event->spontaneous()) centre_on_parent(*this, this->parentWidget());
    }
};

// A modal message box centred on `parent`; returns the button pressed (the
// escape button when it is dismissed).
QMessageBox::StandardButton message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton default_button = QMessageBox::NoButton);

}  // namespace tw
