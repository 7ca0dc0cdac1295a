/*
 * Shows the progress of a pool run over many files and lets the user pause or stop it. The
 * constructor builds the queued, processing and done panels, the progress row, the error log and
 * the pause control. It then starts a detached thread that runs the pool with a MonitorUi; each
 * window request from that thread is carried through a MonitorBridge onto the window's thread, and
 * the pool thread waits for it. A chain of single-shot timers redraws the window from the run
 * manager's snapshot until in_progress_ is cleared. Closing the window asks whether to stop, and
 * an accepted close writes the run record to the log and, when one was given, to the opener's
 * status sink.
 */
#include "gui/TW_GUI_multifile_monitor.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/dialogs.h"
#include "gui/status_box.h"
#include "run/run_record.h"
#include "table/TW_constants.h"
#include "platform/log.h"

namespace tw {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

struct Column {
    const char* title;
    int width;
};
// Widths are in characters; the constructor turns each into pixels. Table cells look up
// column_widths_ by column index, so this array needs at least 2 + STEP_COUNT entries.
constexpr Column COLUMN_HEADERS_AND_WIDTH[] = {{"PID", 10},        {"File", 20},  {"Simulation", 10},
                                               {"Read Output", 10}, {"Visio", 10}, {"Excel", 10},
                                               {"Route", 10},      {"Plots", 10}};

// STATUS_FONT_COLOR: the text colour of a table cell by its step's state.
QString status_font_color(StepState status) {
    // NotInRun breaks out to the black default returned below.
    switch (status) {
        case StepState::Queued: return "blue";
        case StepState::Processing: return "orange";
        case StepState::Done: return "green";
        case StepState::Failed: return "red";
        case StepState::NotInRun: break;
    }
    return "black";
}

QFont arial(int points) {
    QFont f(QStringLiteral("Arial"), points);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QGroupBox* panel(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(5 + 5, 5 + 5, 5 + 5, 5 + 5);
    return box;
}

QPlainTextEdit* name_box(QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    // About 20 characters wide, like a list box's default.
    box->setMinimumWidth(QFontMetrics(box->font()).horizontalAdvance(QLatin1Char('0')) * 20 +
                         box->verticalScrollBar()->sizeHint().width() + 2 * box->frameWidth() + 8);
    return box;
}

QString lines_of(const std::vector<std::string>& names) {
    QString out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += QLatin1Char('\n');
        out += qs(names[i]);
    }
    return out;
}

}  // namespace

// Lives on the window's thread and outlives the window until the controller
// is done with it, so that the controller never calls into a closed window.
class MonitorBridge : public QObject {
public:
    // The QPointer becomes null once the window is destroyed, so later calls through the bridge
    // find no window and do nothing.
    QPointer<Monitor_GUI> monitor;
};

// The controller's window work, carried out on the window's thread; the
// controller waits for each call.
class MonitorUi final : public ControllerUi {
public:
    explicit MonitorUi(MonitorBridge* bridge) : bridge_(bridge) {}

    void final_refresh() override {
        on_window([](Monitor_GUI& m) {
            m.update_monitor_table();
            // Clearing in_progress_ ends the timer chain in update_monitor_window after this last
            // refresh.
            m.in_progress_ = false;
        });
    }
    void set_label(const std::string& text) override {
        on_window([text](Monitor_GUI& m) { m.progress_label_->setText(qs(text)); });
    }
    void error_dialog(const std::string& title, const std::string& text) override {
        on_window([title, text](Monitor_GUI& m) {
            m.update_error_log();
            m.stay_on_top();
            m.show_message(QMessageBox::Critical, qs(title), qs(text));
        });
    }
    void show_complete() override {
        on_window([](Monitor_GUI& m) {
            m.progress_bar_->setValue(100);
            m.tracker_.set_complete();
            m.progress_label_->setText("Complete! " + qs(m.tracker_.get_progress_text()));
            m.time_label_->setText(qs(elapsed_text(m.elapsed_seconds())));
        });
    }
    void completion_dialog(bool warning, const std::string& title, const std::string& text) override {
        on_window([warning, title, text](Monitor_GUI& m) {
            m.update_error_log();
            m.stay_on_top();
            m.show_message(warning ? QMessageBox::Warning : QMessageBox::Information, qs(title), qs(text));
        });
    }
    void close_window() override {
        on_window([](Monitor_GUI& m) {
            // The close is deferred to a later pass of the event loop instead of running inside
            // the blocking call. closing_confirmed_ makes closeEvent accept without asking the
            // stop question.
            QTimer::singleShot(0, &m, [&m] {
                m.closing_confirmed_ = true;
                m.close();
            });
        });
    }

private:
    template <class F>
    void on_window(F f) {
        // BlockingQueuedConnection runs the lambda on the bridge's thread and keeps the pool
        // thread waiting until it returns. Because of that wait, capturing this is sound, since
        // MonitorUi lives on the pool thread's stack. Calling this from the bridge's own thread
        // would deadlock.
        QMetaObject::invokeMethod(
            bridge_,
            [this, f] {
                if (bridge_->monitor) f(*bridge_->monitor);
            },
            Qt::BlockingQueuedConnection);
    }
    MonitorBridge* bridge_;
};

// tracker_'s initializer reads run_, so run_ must be declared before tracker_ in the class;
// members are initialized in declaration order.
Monitor_GUI::Monitor_GUI(QWidget* parent, std::shared_ptr<PoolRun> run, Dialogs dialogs)
    : QWidget(parent, Qt::Window),
      run_(std::move(run)),
      dialogs_(std::move(dialogs)),
      tracker_(static_cast<int>(run_->plan().paths.size()), run_->plan().process_settings) {
    // 1. The plan and the queued names are made with the run. 2.
    in_progress_ = true;
    // 3.
    setWindowTitle(qs("Tarnwick " + std::string(VERSION_NUMBER) + " Monitor"));
    // 4.
    set_tarnwick_icon(*this);

    // 6. Layout.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setLineWidth(5);
    outer->addWidget(frame);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(5 + 5, 5 + 5, 5 + 5, 5 + 5);

    queued_box_ = panel("Queued (0)", frame);
    queued_list_ = name_box(queued_box_);
    queued_box_->layout()->addWidget(queued_list_);
    // The queued list is filled from a snapshot at once, so it is not empty until the first timer
    // tick.
    queued_list_->setPlainText(lines_of(run_->manager().snapshot().queued_files));
    grid->addWidget(queued_box_, 0, 0);

    processing_box_ = panel("Processing (0)", frame);
    auto* table_host = new QWidget(processing_box_);
    table_ = new QGridLayout(table_host);
    table_->setContentsMargins(0, 0, 0, 0);
    table_->setHorizontalSpacing(1);
    table_->setVerticalSpacing(1);
    const QFont cell_font = arial(12);
    const QFontMetrics fm(cell_font);
    int c = 0;
    for (const Column& col : COLUMN_HEADERS_AND_WIDTH) {
        auto* head = new QLabel(col.title, table_host);
        head->setFont(cell_font);
        // This is the character width turned into pixels with the cell font, plus 6 px. Data cells
        // reuse the same value through column_widths_.
        const int w = fm.horizontalAdvance(QLatin1Char('0')) * col.width + 6;
        column_widths_.push_back(w);
        head->setFixedWidth(w);
        head->setAutoFillBackground(true);
        head->setStyleSheet("QLabel { background-color: #FF7F00; color: black; padding: 1px; }");
        table_->addWidget(head, 0, c++);
    }
    processing_box_->layout()->addWidget(table_host);
    // The stretch keeps the table rows packed at the top of the panel.
    static_cast<QVBoxLayout*>(processing_box_->layout())->addStretch(1);
    grid->addWidget(processing_box_, 0, 1, Qt::AlignTop);

    done_box_ = panel("Done (0)", frame);
    done_list_ = name_box(done_box_);
    done_box_->layout()->addWidget(done_list_);
    grid->addWidget(done_box_, 0, 2);

    auto* progress_box = panel("Overall Progress", frame);
    progress_label_ = new QLabel("0/0 tasks (0%)", progress_box);
    progress_label_->setFont(arial(10));
    // After the progress label: the time, so a long step is not taken for a hang.
    time_label_ = new QLabel(qs(elapsed_text(0.0)), progress_box);
    time_label_->setFont(arial(10));
    time_label_->setObjectName("time");
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(progress_label_);
        row->addWidget(time_label_);
        row->addStretch(1);
        static_cast<QVBoxLayout*>(progress_box->layout())->addLayout(row);
    }
    progress_bar_ = new QProgressBar(progress_box);
    progress_bar_->setRange(0, 100);
    progress_bar_->setValue(0);
    progress_bar_->setMinimumWidth(400);
    progress_bar_->setTextVisible(false);
    progress_box->layout()->addWidget(progress_bar_);
    grid->addWidget(progress_box, 1, 0, 1, 3);

    auto* errors_box = panel("Errors", frame);
    errors_ = new QPlainTextEdit(errors_box);
    errors_->setReadOnly(true);
    errors_->setFont(arial(9));
    errors_->setStyleSheet("QPlainTextEdit { color: red; }");
    errors_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    errors_->setWordWrapMode(QTextOption::WordWrap);
    errors_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    {
        const QFontMetrics em(errors_->font());
        errors_->setMinimumWidth(em.horizontalAdvance(QLatin1Char('0')) * 60);
        errors_->setFixedHeight(em.lineSpacing() * 6 + 2 * errors_->frameWidth() + 8);
    }
    errors_box->layout()->addWidget(errors_);
    grid->addWidget(errors_box, 2, 0, 1, 3);

    auto* control_box = panel("Control", frame);
    pause_button_ = new QPushButton("Pause", control_box);
    pause_button_->setFixedWidth(QFontMetrics(pause_button_->font()).horizontalAdvance(QLatin1Char('0')) * 20 + 16);
    connect(pause_button_, &QPushButton::clicked, this, [this] { pause_press(); });
    control_box->layout()->addWidget(pause_button_);
    grid->addWidget(control_box, 3, 1, Qt::AlignHCenter);
    grid->setRowStretch(0, 1);

    // 7. The tracker is made above. 8.
    bridge_ = new MonitorBridge();
    bridge_->monitor = this;
    seperate_thread();
    // 9.
    schedule_refresh();
}

Monitor_GUI::~Monitor_GUI() {
    // A window that goes while its run goes on (its opener closed) stops it.
    if (run_ && !run_->finished()) run_->stop();
}

void Monitor_GUI::seperate_thread() {
    std::printf("Starting a single thread to control the processing pool\n");
    std::fflush(stdout);
    // The lambda holds its own shared_ptr copy, so the PoolRun lives until the pool thread ends.
    // MonitorUi is destroyed in the inner scope before the bridge is scheduled for deletion.
    std::thread([run = run_, bridge = bridge_] {
        {
            MonitorUi ui(bridge);
            run->processing_pool(ui);
        }
        // deleteLater from this thread queues the deletion to the bridge's own thread, where
        // queued calls may still be in flight.
        bridge->deleteLater();
    }).detach();
}

void Monitor_GUI::schedule_refresh() {
    QTimer::singleShot(UPDATE_FREQUENCY, this, [this] { update_monitor_window(); });
}

void Monitor_GUI::update_monitor_window() {
    if (!in_progress_) return;
    update_monitor_table();
    // Excluding user input lets repaints and queued bridge calls run without handling clicks in
    // the middle of the refresh.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    schedule_refresh();
}

void Monitor_GUI::update_monitor_table() { update_monitor_table(run_->manager().snapshot()); }

void Monitor_GUI::update_monitor_table(const RunSnapshot& snap) {
    auto in = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    // Rows of files under way: a row that still waits for steps of a file
    // that failed, or whose worker ended, is not counted.
    int active = 0;
    for (const WorkerRow& r : snap.processing_dictionary) {
        const bool open = std::any_of(r.row.steps.begin(), r.row.steps.end(), [](StepState s) {
            return s == StepState::Processing || s == StepState::Queued;
        });
        if (open && !in(snap.finished_paths, r.path) && !in(snap.failed_paths, r.path)) ++active;
    }
    const QString queued = lines_of(snap.queued_files);
    // Text is replaced only when it changes, so the list is not reset on every tick.
    if (queued_list_->toPlainText() != queued) queued_list_->setPlainText(queued);
    const QString done = lines_of(snap.done_files);
    if (done_list_->toPlainText() != done) done_list_->setPlainText(done);
    queued_box_->setTitle(QString("Queued (%1)").arg(snap.queued_files.size()));
    processing_box_->setTitle(QString("Processing (%1)").arg(active));
    done_box_->setTitle(QString("Done (%1)").arg(snap.done_files.size()));

    update_error_log(snap.error_messages);
    update_progress_bar(snap);

    const QFont cell_font = arial(12);
    for (size_t i = 0; i < snap.processing_dictionary.size(); ++i) {
        const WorkerRow& r = snap.processing_dictionary[i];
        // Rows are only ever appended. The grid grows to the longest processing_dictionary seen,
        // and rows past a shorter snapshot keep their last text.
        if (i >= rows_.size()) {
            std::array<QLabel*, 2 + STEP_COUNT> cells{};
            for (int c = 0; c < 2 + static_cast<int>(STEP_COUNT); ++c) {
                cells[c] = new QLabel(table_->parentWidget());
                cells[c]->setFont(cell_font);
                cells[c]->setFixedWidth(column_widths_[static_cast<size_t>(c)]);
                table_->addWidget(cells[c], static_cast<int>(i) + 1, c);
            }
            rows_.push_back(cells);
        }
        auto& cells = rows_[i];
        // A label is touched only when its text or style differs, which avoids restyling every
        // cell on each tick.
        auto put = [](QLabel* l, const QString& text, const QString& colour) {
            if (l->text() != text) l->setText(text);
            const QString style = "QLabel { color: " + colour + "; padding: 1px; }";
            if (l->styleSheet() != style) l->setStyleSheet(style);
        };
        put(cells[0], QString::number(r.pid), "blue");
        put(cells[1], qs(r.row.name), "black");
        for (int c = 2; c < 2 + static_cast<int>(STEP_COUNT); ++c) {
            const StepState state = r.row.steps[static_cast<size_t>(c - 2)];
            put(cells[c], qs(std::string(step_state_text(state))), status_font_color(state));
        }
    }
}

void Monitor_GUI::update_error_log() { update_error_log(run_->manager().error_messages()); }

void Monitor_GUI::update_error_log(const std::vector<std::string>& errors) {
    // An empty list leaves the shown text as it is, so errors already shown are not wiped.
    if (errors.empty()) return;
    QString text;
    for (size_t i = 0; i < errors.size(); ++i) {
        if (i) text += QLatin1Char('\n');
        text += QString::fromUtf8("\u2022 ") + qs(errors[i]);
    }
    if (errors_->toPlainText() != text) errors_->setPlainText(text);
}

void Monitor_GUI::update_progress_bar(const RunSnapshot& snap) {
    // tracker_ counts plain finished units. A separate WeightedProgressTracker, rebuilt on each
    // call, supplies the weighted total that the time estimate needs.
    tracker_.update_completed(
        finished_units(snap.processing_dictionary, snap.finished_paths, run_->plan().process_settings));
    progress_bar_->setValue(static_cast<int>(tracker_.get_progress_percentage()));
    progress_label_->setText(qs(tracker_.get_progress_text()));
    const ProcessSettings& ps = run_->plan().process_settings;
    const WeightedProgressTracker weighted(static_cast<int>(run_->plan().paths.size()), ps);
    const double elapsed = elapsed_seconds();
    const double done = weighted_finished_units(snap.processing_dictionary, snap.finished_paths, ps);
    time_label_->setText(qs(elapsed_text(
        elapsed, estimate_seconds_left(elapsed, done, weighted.get_total_work_units(), snap.finished_paths.size()))));
}

double Monitor_GUI::elapsed_seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void Monitor_GUI::pause_press() {
    std::printf("Clicked Pause\n");
    std::fflush(stdout);
    // The button's text holds the pause state: "Pause" means the run is going, so a press sends 1
    // to pause, and "Continue" sends 0 to resume.
    if (pause_button_->text() == "Pause") {
        run_->manager().set_pause_value(1);
        pause_button_->setText("Continue");
    } else {
        run_->manager().set_pause_value(0);
        pause_button_->setText("Pause");
    }
}

void Monitor_GUI::closeEvent(QCloseEvent* event) {
    // on_closing may set closing_confirmed_, so the flag is tested again after it returns.
    if (!closing_confirmed_) on_closing();
    if (!closing_confirmed_) {
        event->ignore();
        return;
    }
    event->accept();
    // The record is written only for an accepted close, after accept.
    write_record();
}

void Monitor_GUI::record_to(QWidget* window, StatusSink* sink) {
    record_window_ = window;
    record_sink_ = sink;
}

void Monitor_GUI::write_record() {
    // This guard keeps the record to a single write even if closeEvent accepts more than once.
    if (record_written_) return;
    record_written_ = true;
    const RunRecord record = make_run_record(run_->plan(), run_->manager().snapshot());
    log::info(record.heading);
    for (const std::string& line : record.files) log::info(line);
    for (const std::string& line : record.products) log::info(line);
    log::info(record.errors_heading);
    for (const std::string& text : record.errors) log::info(text);
    // Without an opener window and sink, the record goes only to the log.
    if (!record_sink_ || !record_window_) return;
    // Written once the window has gone, from the opener's event loop (the
    // status box lets its window draw at every line).
    QTimer::singleShot(0, record_window_.data(), [sink = record_sink_, record] {
        run_msg(sink, record.heading);
        for (const std::string& line : record.files) run_msg(sink, line);
        for (const std::string& line : record.products) run_msg(sink, line);
        run_msg(sink, record.errors_heading);
        for (const std::string& text : record.errors) run_msg_with_reason(sink, {}, text);
    });
}

void Monitor_GUI::on_closing() {
    // 1.
    if (in_progress_) update_monitor_table();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // 2.
    run_->manager().set_pause_value(1);
    pause_button_->setText("Continue");
    // 3.
    const QString title = "Stop processing immediately?";
    const QString text = "Click 'Yes' to quit immediately.\nClick 'No' to continue.";
    // dialogs_.ask, when set, replaces the modal question box.
    const bool yes = dialogs_.ask ? dialogs_.ask(title, text)
                                  : message_box(this, QMessageBox::Question, title, text,
                                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (yes) {
        // 4. The stop flag and the termination go together: no worker goes on
        // with a step or a file, and no cross-file product is started.
        in_progress_ = false;
        // An exception from stop is logged so that the close still goes ahead.
        try {
            run_->stop();
        } catch (const std::exception& e) {
            log::error(std::string("Stopping the pool: ") + e.what());
        }
        closing_confirmed_ = true;
        return;
    }
    // 5.
    run_->manager().set_pause_value(0);
    pause_button_->setText("Pause");
}

void Monitor_GUI::stay_on_top() {
    // Changing a window flag hides the window, so show() is needed afterwards. The early return
    // avoids a hide and show when the flag is already set.
    if (windowFlags() & Qt::WindowStaysOnTopHint) return;
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
}

void Monitor_GUI::show_message(QMessageBox::Icon icon, const QString& title, const QString& text) {
    if (dialogs_.message) {
        dialogs_.message(icon, title, text);
        return;
    }
    message_box(this, icon, title, text);
}

QString Monitor_GUI::progress_label_text() const { return progress_label_->text(); }
QString Monitor_GUI::time_text() const { return time_label_->text(); }
int Monitor_GUI::progress_value() const { return progress_bar_->value(); }
QString Monitor_GUI::pause_text() const { return pause_button_->text(); }
QString Monitor_GUI::error_text() const { return errors_->toPlainText(); }
QString Monitor_GUI::queued_text() const { return queued_list_->toPlainText(); }
QString Monitor_GUI::done_text() const { return done_list_->toPlainText(); }
// 0 gives the queued panel, 1 the processing panel, and any other value the done panel.
QString Monitor_GUI::panel_title(int which) const {
    return which == 0 ? queued_box_->title() : which == 1 ? processing_box_->title() : done_box_->title();
}

std::vector<std::array<QString, 2 + STEP_COUNT>> Monitor_GUI::table_texts() const {
    std::vector<std::array<QString, 2 + STEP_COUNT>> out;
    for (const auto& cells : rows_) {
        std::array<QString, 2 + STEP_COUNT> t;
        for (size_t c = 0; c < t.size(); ++c) t[c] = cells[c]->text();
        out.push_back(t);
    }
    return out;
}

std::vector<std::array<QString, 2 + STEP_COUNT>> Monitor_GUI::table_colours() const {
    std::vector<std::array<QString, 2 + STEP_COUNT>> out;
    for (const auto& cells : rows_) {
        std::array<QString, 2 + STEP_COUNT> t;
        for (size_t c = 0; c < t.size(); ++c) {
            const QString s = cells[c]->styleSheet();
            // This reads the colour from the style written by put: "QLabel { color: green;
            // padding: 1px; }" starts after "color: " (index + 7) and ends at the next ';', giving
            // "green".
            const int a = s.indexOf("color: ") + 7;
            t[c] = s.mid(a, s.indexOf(';', a) - a);
        }
        out.push_back(t);
    }
    return out;
}

// The count includes the header labels along with every data cell created so far.
int Monitor_GUI::table_cell_count() const { return table_->count(); }

void open_monitor_gui(QWidget* opener, const Settings& settings, Monitor_GUI::Dialogs dialogs,
                      PoolRun::Options options) {
    auto run = std::make_shared<PoolRun>(settings, std::move(options));
    auto* monitor = new Monitor_GUI(opener, std::move(run), std::move(dialogs));
    // dynamic_cast yields null when the opener is not a StatusSink, and then write_record only
    // logs.
    monitor->record_to(opener, dynamic_cast<StatusSink*>(opener));
    // With WA_DeleteOnClose, an accepted close deletes the monitor, and its destructor stops an
    // unfinished run. Application modality blocks the other windows meanwhile.
    monitor->setAttribute(Qt::WA_DeleteOnClose);
    monitor->setWindowModality(Qt::ApplicationModal);
    monitor->adjustSize();
    centre_on_parent(*monitor, opener);
    monitor->show();
    monitor->activateWindow();
    monitor->setFocus();
}

}  // namespace tw
