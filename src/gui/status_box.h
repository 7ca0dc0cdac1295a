// The read-only status box of the windows: a line per status text, the view
// kept at the end; and the program's icon, which every window carries.
#pragma once

#include <string_view>

#include <QColor>
#include <QPlainTextEdit>

namespace tw {

class StatusBox : public QPlainTextEdit {
    Q_OBJECT
public:
    // Read-only, not wrapped, with a vertical scroll bar always shown; takes
    // any extra space it is given.
    explicit StatusBox(QWidget* parent = nullptr);
    // About 30 characters by 5 lines.
    QSize sizeHint() const override;
    // Appends the text and one line break, scrolls to the end and lets the
    // window draw at once, so the line shows while a long step runs.
    void append_status(std::string_view status);
    // The same with the failure's own description behind the text: the
    // reason stands on the line after the text, in the error colour, and the
    // empty lines the text ends in follow it. An empty text shows the reason
    // alone.
    void append_status(std::string_view status, std::string_view reason);
    // The colour of the reasons (the monitor's error colour).
    static QColor error_colour();
};

// Gives the window the Tarnwick icon (":/TW_Icon.ico" of the resources) when
// it loads with at least one size; otherwise the window keeps its own.
void set_tarnwick_icon(QWidget& window);

}  // namespace tw
