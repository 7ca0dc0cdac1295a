// The small window of a --settings start: checks the record, processes at
// once and shows the status lines of the run.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include <QString>
#include <QWidget>

#include "core/request.h"
#include "core/settings.h"
#include "core/status.h"

namespace tw { class StatusBox; }

namespace tw {

class command_line_screen : public QWidget, public StatusSink {
    Q_OBJECT
public:
    // Shows an information dialog (title may be empty). The default shows a
    // modal QMessageBox; tests pass their own to record the dialogs.
    using InfoDialog = std::function<void(const QString& title, const QString& text)>;

    // Builds and shows the window, then runs the record (processing a single
    // file completely before returning). The record is used by reference.
    explicit command_line_screen(Settings& settings, InfoDialog info_dialog = {}, QWidget* parent = nullptr);

    void run();
    bool validation(Settings& settings);
    void gui_text(std::string_view status) override;
    // The text, and the reason behind it in the error colour on the next line.
    void status_event(const StatusEvent& event) override;

    QString status_text() const;  // the whole content of the status box

private:
    void show_info(const QString& title, const QString& text);

    Settings& settings_;
    std::optional<RunRequest> request_;  // read by the last validation that passed
    InfoDialog info_dialog_;
    StatusBox* status_box_ = nullptr;
};

}  // namespace tw
