// The monitor of a run of several files: which files wait, what each worker
// process is doing step by step, which files are done, the errors so far and
// the overall progress; pause and resume; closing stops the run.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "run/TW_multifile_pool.h"
#include "core/settings.h"
#include "core/status.h"

class QGroupBox;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tw {

inline constexpr int UPDATE_FREQUENCY = 200;  // milliseconds
inline constexpr int DEFAULT_WIDTH = 10;      // characters

class MonitorBridge;

class Monitor_GUI : public QWidget {
    Q_OBJECT
public:
    // The dialogs of the monitor; tests pass their own. `ask` answers a
    // yes/no question (true: Yes); `message` shows an error, warning or
    // information dialog and returns when it is dismissed.
    struct Dialogs {
        std::function<bool(const QString& title, const QString& text)> ask;
        std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text)> message;
    };

    // Builds the window over `run` (whose plan is made), creates the progress
    // tracker, starts the controller and schedules the first refresh.
    Monitor_GUI(QWidget* parent, std::shared_ptr<PoolRun> run, Dialogs dialogs = {});
    ~Monitor_GUI() override;

    void update_monitor_window();
    // One refresh reads the run state once: the table, the error log and the
    // progress bar are shown from the same snapshot.
    void update_monitor_table();
    void update_monitor_table(const RunSnapshot& snap);
    void update_error_log();
    void update_error_log(const std::vector<std::string>& errors);
    void update_progress_bar(const RunSnapshot& snap);
    double elapsed_seconds() const;
    void pause_press();
    // The window's close action: asks, then stops the run or resumes it.
    void on_closing();
    // Where the run's record goes when the window closes (the opener's status
    // box): the outcome of each file's steps, then every error text (in the
    // error colour). Null: nowhere. `window` guards the sink: a sink whose
    // window is gone gets nothing.
    void record_to(QWidget* window, StatusSink* sink);

    // For tests and the controller.
    PoolRun& run() { return *run_; }
    bool in_progress() const { return in_progress_; }
    QString progress_label_text() const;
    // The elapsed time and, once a file is finished, the estimate of the time left.
    QString time_text() const;
    int progress_value() const;
    QString pause_text() const;
    QString error_text() const;
    QString queued_text() const;
    QString done_text() const;
    QString panel_title(int which) const;  // 0 Queued, 1 Processing, 2 Done
    // The worker table below its titles: one entry per row, seven texts.
    std::vector<std::array<QString, 2 + STEP_COUNT>> table_texts() const;
    std::vector<std::array<QString, 2 + STEP_COUNT>> table_colours() const;  // colour names
    int table_cell_count() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class MonitorUi;
    void seperate_thread();
    void show_message(QMessageBox::Icon icon, const QString& title, const QString& text);
    void stay_on_top();
    void schedule_refresh();
    void write_record();

    std::shared_ptr<PoolRun> run_;
    Dialogs dialogs_;
    bool in_progress_ = true;
    bool closing_confirmed_ = false;
    bool record_written_ = false;
    QPointer<QWidget> record_window_;
    StatusSink* record_sink_ = nullptr;
    ProgressTracker tracker_;
    MonitorBridge* bridge_ = nullptr;

    QGroupBox* queued_box_ = nullptr;
    QGroupBox* processing_box_ = nullptr;
    QGroupBox* done_box_ = nullptr;
    QPlainTextEdit* queued_list_ = nullptr;
    QPlainTextEdit* done_list_ = nullptr;
    QGridLayout* table_ = nullptr;
    std::vector<std::array<QLabel*, 2 + STEP_COUNT>> rows_;
    std::vector<int> column_widths_;
    QLabel* progress_label_ = nullptr;
    QLabel* time_label_ = nullptr;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    QProgressBar* progress_bar_ = nullptr;
    QPlainTextEdit* errors_ = nullptr;
    QPushButton* pause_button_ = nullptr;
};

// Opens the monitor of a run of several files as a child window of `opener`,
// with its own copy of `settings`, and returns at once; the run goes on while
// the opener's event loop runs. "visio_open" is removed from the outputs
// before the files are handed out. The monitor takes the input of the
// program until it closes; then the run's record goes to the opener's status
// box when the opener shows status lines (a StatusSink). Tests pass their own
// dialogs and pool options.
void open_monitor_gui(QWidget* opener, const Settings& settings, Monitor_GUI::Dialogs dialogs = {},
                      PoolRun::Options options = {});

}  // namespace tw
