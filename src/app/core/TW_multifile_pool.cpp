/*
 * Runs many files through the processing chain in a pool of separate worker processes and gathers
 * their progress into one shared run state. make_plan drops files whose products would overwrite
 * each other's; PoolRun queues the rest in Manager_Class, and WorkerPool starts service threads
 * that each drive one worker process over a line channel. On the worker side, serve_pool_worker
 * runs single_process with a PoolReporter, whose ChannelState sends every state change as a
 * tab-separated line that the service thread replays into Manager_Class. Once every task is
 * resolved, processing_pool makes the cross-file average and summary and reports completion
 * through a ControllerUi: a window, or LinesUi for a run without one.
 */
#include "app/core/TW_multifile_pool.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <future>
#include <ostream>
#include <thread>

#include "analysis/TW_average.h"
#include "analysis/TW_route.h"
#include "analysis/TW_summary.h"
#include "app/core/TW_run.h"
#include "diagram/TW_visio.h"
#include "parser/TW_parser.h"
#include "platform/log.h"
#include "platform/process_id.h"
#include "platform/worker.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// Lowers byte by byte through unsigned char, so bytes outside ASCII compare exactly as they are in
// the case-blind path keys.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ------------------------------------------------ the channel's lines ----
// A message is one line of fields separated by tabs; backslash, tab, line
// feed and carriage return inside a field are escaped (docs/pool.md).

std::string escape_field(const std::string& s) {
    // Escaping the backslash itself keeps a literal backslash-t in a field from coming back as a
    // tab. For example, a field holding a, tab, b goes on the wire as a, backslash, t, b, and
    // split_fields restores the tab.
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string> split_fields(const std::string& line) {
    // Starts with one empty field, so an empty line yields one empty field and f[0] always exists
    // for the callers. A backslash before any other character yields that character. A trailing
    // lone backslash is kept as it is.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            out.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char n = line[++i];
            out.back().push_back(n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n);
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

std::string join_fields(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line.push_back('\t');
        line += escape_field(fields[i]);
    }
    return line;
}

std::string steps_field(const ProcessSettings& ps) {
    std::string s;
    // One character per step in row order; for example, steps on, off, on, off, off give "10100".
    for (bool b : ps.steps) s.push_back(b ? '1' : '0');
    return s;
}

ProcessSettings steps_from_field(const std::string& f) {
    std::array<bool, 5> steps{};
    // A shorter field leaves the remaining steps off, and any character but '1' counts as off.
    // Characters past the fifth are ignored.
    for (size_t i = 0; i < steps.size() && i < f.size(); ++i) steps[i] = f[i] == '1';
    return ProcessSettings::from_steps(steps);
}

// The shared run state as a worker reaches it: one line per request.
class ChannelState final : public SharedRunState {
public:
    explicit ChannelState(platform::LineChannel& ch) : ch_(ch) {}
    void send(const std::vector<std::string>& fields) {
        // Without its service the worker has nothing left to do.
        if (!ch_.send_line(join_fields(fields))) std::_Exit(0);
    }
    void remove_queued(const std::string& name) override { send({"remove_queued", name}); }
    void publish(long pid, const StatusRow& row, const std::string& path) override {
        std::vector<std::string> f = {"publish", std::to_string(pid), path};
        const std::vector<std::string> texts = status_row_texts(row);
        f.insert(f.end(), texts.begin(), texts.end());
        send(f);
    }
    void append_done(const std::string& name, const std::string& path) override { send({"done", name, path}); }
    void append_error(const std::string& text) override { send({"error", text}); }
    void append_h5(const std::string& path) override { send({"h5", path}); }
    void mark_failed(const std::string& path) override { send({"failed", path}); }
    int pause_value() override {
        // The only request that waits for an answer: the worker blocks until the service thread
        // replies. Anything other than "pause" then "1", including a malformed reply, counts as
        // not paused, and a closed channel ends the worker.
        send({"pause"});
        auto reply = ch_.read_line();
        if (!reply) std::_Exit(0);
        const auto f = split_fields(*reply);
        return f.size() >= 2 && f[0] == "pause" && f[1] == "1" ? 1 : 0;
    }

private:
    platform::LineChannel& ch_;
};

std::string list_text(const std::vector<std::string>& items) {
    SettingList l;
    for (const auto& i : items) l.emplace_back(i);
    // Renders the paths in the settings value's own text form, for the log line of the average
    // step.
    return SettingValue(l).repr();
}

}  // namespace

// ------------------------------------------------------------ the plan ----

int row_step_index(Step step) noexcept {
    // The step's column in the status row, or -1 for a step that has none; callers must check
    // before indexing.
    for (size_t i = 0; i < ROW_STEPS.size(); ++i)
        if (ROW_STEPS[i] == step) return static_cast<int>(i);
    return -1;
}

namespace {
constexpr std::array<std::pair<StepState, std::string_view>, 5> STATE_TEXTS = {{
    {StepState::NotInRun, "-"},
    {StepState::Queued, "Queued"},
    {StepState::Processing, "Processing"},
    {StepState::Done, "Done"},
    {StepState::Failed, "Failed"},
}};
}  // namespace

// An unknown state falls back to "-", the same text as NotInRun.
std::string_view step_state_text(StepState state) noexcept {
    for (const auto& [s, text] : STATE_TEXTS)
        if (s == state) return text;
    return "-";
}

std::optional<StepState> step_state_from_text(std::string_view text) noexcept {
    for (const auto& [s, t] : STATE_TEXTS)
        if (t == text) return s;
    return std::nullopt;
}

std::vector<std::string> status_row_texts(const StatusRow& row) {
    std::vector<std::string> out{row.name};
    for (StepState s : row.steps) out.emplace_back(step_state_text(s));
    return out;
}

// Field 0 is the name and the following fields are step states in row order. Missing or
// unrecognized texts become NotInRun, so every cell is filled even when the line carried fewer
// fields.
StatusRow status_row_from_texts(const std::vector<std::string>& texts) {
    StatusRow row;
    if (!texts.empty()) row.name = texts[0];
    for (size_t i = 0; i < row.steps.size() && i + 1 < texts.size(); ++i)
        row.steps[i] = step_state_from_text(texts[i + 1]).value_or(StepState::NotInRun);
    return row;
}

// Steps that are on start Queued and the others NotInRun. The column index maps "name" to 0 and
// each step name to its position plus one, which matches the order of status_row_texts.
ProcessSettings ProcessSettings::from_steps(const std::array<bool, 5>& steps) {
    ProcessSettings ps;
    ps.steps = steps;
    ps.process_status_start_values.name = "name";
    for (size_t i = 0; i < steps.size(); ++i)
        ps.process_status_start_values.steps[i] = steps[i] ? StepState::Queued : StepState::NotInRun;
    ps.process_status_value_index.emplace_back("name", 0);
    for (size_t i = 0; i < STEP_NAMES.size(); ++i)
        ps.process_status_value_index.emplace_back(std::string(STEP_NAMES[i]), static_cast<int>(i) + 1);
    return ps;
}

bool ProcessSettings::step(Step step) const {
    const int i = row_step_index(step);
    // A step without a row column is never part of the run.
    return i >= 0 && steps[static_cast<size_t>(i)];
}

int ProcessSettings::index(std::string_view column) const {
    for (const auto& [c, i] : process_status_value_index)
        if (c == column) return i;
    return -1;
}

std::string pool_file_name(const std::string& path) { return fs::path(path).stem().string(); }

// Simulation is on only for input files. Reading is on for output files or when an H5 file is
// asked, and it is forced on whenever any of the three products is asked. For example, an input
// file asking only for Excel gives 1,1,0,1,0.
ProcessSettings process_settings_for(const RunRequest& request) {
    std::array<bool, 5> steps{};
    steps[0] = request.file_kind == FileKind::InputFile;
    steps[1] = request.file_kind == FileKind::OutputFile || request.asks(Product::H5File);
    const Product products[] = {Product::Visio, Product::Excel, Product::Route};
    for (size_t i = 0; i < 3; ++i) {
        steps[2 + i] = request.asks(products[i]);
        if (steps[2 + i]) steps[1] = true;
    }
    return ProcessSettings::from_steps(steps);
}

// Two paths collide when their absolute, normalized folders and their stems match case-blind, so
// a\x.out and A\X.prn in the same folder name the same products. The later path is skipped with an
// error naming the earlier one. seen and plan.paths grow together, so the distance into seen
// indexes the earlier planned path. When absolute fails, the path is used as given.
Plan make_plan(const RunRequest& request) {
    Plan plan;
    plan.process_settings = process_settings_for(request);
    std::vector<std::pair<std::string, std::string>> seen;  // (folder, stem) in lower case
    for (const std::string& path : request.paths) {
        const fs::path p(path);
        std::error_code ec;
        fs::path whole = fs::absolute(p, ec);
        if (ec) whole = p;
        const fs::path folder = whole.lexically_normal().parent_path();
        const auto key = std::make_pair(lower(folder.string()), lower(p.stem().string()));
        const auto earlier = std::find(seen.begin(), seen.end(), key);
        if (earlier != seen.end()) {
            const std::string& first = plan.paths[static_cast<size_t>(earlier - seen.begin())];
            plan.skipped_paths.push_back(path);
            plan.skipped_errors.push_back(pool_file_name(path) + ": Not processed - " + p.filename().string() +
                                          " has the folder and name of " + fs::path(first).filename().string() +
                                          ", whose products it would replace");
            continue;
        }
        seen.push_back(key);
        plan.paths.push_back(path);
        plan.names.push_back(pool_file_name(path));
    }
    return plan;
}

// ---------------------------------------------------- shared run state ----

Manager_Class::Manager_Class() { log::debug("Start of manager class"); }

// Only the first matching name is removed, so a name queued twice leaves the queue one entry at a
// time.
void Manager_Class::remove_queued(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& q = state_.queued_files;
    auto it = std::find(q.begin(), q.end(), name);
    if (it != q.end()) q.erase(it);
}

// Keeps one row per worker process id: a later task on the same worker replaces its row and path
// instead of adding a row.
void Manager_Class::publish(long pid, const StatusRow& row, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (WorkerRow& r : state_.processing_dictionary) {
        if (r.pid == pid) {
            r.row = row;
            r.path = path;
            return;
        }
    }
    state_.processing_dictionary.push_back({pid, row, path});
}

void Manager_Class::append_done(const std::string& name, const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.done_files.push_back(name);
    state_.finished_paths.push_back(path);
}

void Manager_Class::append_error(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.error_messages.push_back(text);
}

void Manager_Class::append_h5(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.H5_file_paths.push_back(path);
}

void Manager_Class::mark_failed(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.failed_paths.push_back(path);
}

int Manager_Class::pause_value() {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.pause_value;
}

void Manager_Class::append_queued(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.queued_files.push_back(name);
}

void Manager_Class::set_pause_value(int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.pause_value = value;
}

// Only the row with this pid and this path changes: its first Processing cell, or else its first
// Queued cell, becomes Failed. A failure in simulation or reading also marks the path failed,
// which keeps it out of the summary. The error line and finished entry are added even when no row
// matches, as for a worker that could not start (pid -1).
void Manager_Class::worker_ended(long pid, const std::string& path, const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string name = pool_file_name(path);
    for (WorkerRow& r : state_.processing_dictionary) {
        if (r.pid != pid || r.path != path) continue;
        // The step it was in: the one under way, else the next one waiting.
        auto& steps = r.row.steps;
        auto cell = std::find(steps.begin(), steps.end(), StepState::Processing);
        if (cell == steps.end()) cell = std::find(steps.begin(), steps.end(), StepState::Queued);
        if (cell != steps.end()) {
            *cell = StepState::Failed;
            const Step step = ROW_STEPS[static_cast<size_t>(cell - steps.begin())];
            if (step == Step::Simulation || step == Step::ReadOutput) state_.failed_paths.push_back(path);
        }
    }
    state_.error_messages.push_back(name + ": worker process ended unexpectedly (" + reason + ")");
    state_.finished_paths.push_back(path);
}

// A copy taken under the lock, which callers read without holding the mutex.
RunSnapshot Manager_Class::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

std::vector<std::string> Manager_Class::error_messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.error_messages;
}

std::vector<std::string> Manager_Class::H5_file_paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.H5_file_paths;
}

// ---------------------------------------------------- the worker's chain ----

void pause_check(SharedRunState& state, std::chrono::milliseconds interval) {
    while (state.pause_value() == 1) std::this_thread::sleep_for(interval);
}

namespace {

// The chain told in the shared run state: the worker's status row published
// at every change, one error text per failure, and the log. A file that
// cannot be simulated or read fails its step and ends its task.
class PoolReporter final : public ChainReporter {
public:
    PoolReporter(SharedRunState& state, long pid, std::string file_path, std::string name, StatusRow row)
        : state_(state), pid_(pid), file_path_(std::move(file_path)), name_(std::move(name)), row_(std::move(row)) {}

    // Waits while paused, takes the file from the queued names and publishes its row.
    void start() {
        // The pause is checked before the name leaves the queue, so a paused run still lists the
        // file as queued.
        pause_check(state_);
        state_.remove_queued(name_);
        row_.name = name_;
        state_.publish(pid_, row_, file_path_);
    }

    // A null sink sends the chain's status lines to standard output instead of a window.
    StatusSink* sink(Step, const std::string&) override { return nullptr; }  // standard output
    void step_started(Step step, const std::string&) override {
        // Each step start is a point where a pause takes hold; a step already under way is not
        // interrupted.
        pause_check(state_);
        if (step == Step::Simulation) {
            set(step, StepState::Processing);
            log::info("Staring SES simlaution of " + name_);
        } else if (step == Step::ReadOutput) {
            log::info("Parsing " + name_);
            set(step, StepState::Processing);
        } else {
            set(step, StepState::Processing);
            log::info(std::string("Staring to create ") + what(step) + " file for " + name_);
        }
    }
    bool reports_stopping_failures() const override { return true; }
    bool hides_console() const override { return true; }

    void simulation_failed(const std::string&, const std::string& message) override {
        log::info(message);
        log::info("SES simulation failed for " + name_);
        state_.append_error(name_ + ": SES simulation failed");
        set(Step::Simulation, StepState::Failed);
        // Marking the path failed keeps this file out of the run's summary.
        state_.mark_failed(file_path_);
    }
    void simulated(const std::string&, const std::string&) override {
        log::info("Finished running SES Simualtion " + name_);
        set(Step::Simulation, StepState::Done);
    }

    bool empty_printout_fails_reading() const override { return true; }
    void h5_file_read(const std::string& path) override { state_.append_h5(path); }
    void h5_file_saved(const std::string&, const ProductTarget& target, const ProductOutcome& saved) override {
        if (saved.ok()) {
            log::info("Created H5 File for " + name_);
            const std::string h5 = target.path(".h5").string();
            state_.append_h5(h5);
            log::info("Finished saving " + h5);
        } else {
            // A result file not written must not stand in for this run's
            // results: no path, and an error text.
            log::error("Error creating H5 File for " + name_ + ": " + saved.reason());
            state_.append_error(name_ + ": Error creating H5 File - " + saved.reason());
        }
    }
    void reading_failed(const std::string&, const std::string& reason) override {
        set(Step::ReadOutput, StepState::Failed);
        state_.append_error(name_ + ": Error parsing file - " + reason);
        log::info("Error Parsing " + name_ + ": " + reason);
        // Marked failed, like a failed simulation, so the summary leaves out this file's old
        // results.
        state_.mark_failed(file_path_);
    }
    // A stored result without a table goes on to the products.
    bool no_tables(const std::string&) override { return false; }
    void read(const std::string&) override {
        set(Step::ReadOutput, StepState::Done);
        log::info("Finished Parsing " + name_);
    }

    void product_made(Step step, const std::string&, const ProductOutcome& made) override {
        if (made.ok()) {
            log::info(std::string("Finished writing ") + what(step) + " file for " + name_);
            set(step, StepState::Done);
        } else {
            set(step, StepState::Failed);
            state_.append_error(name_ + ": Error creating " + what(step) + " - " + made.reason());
            log::info(failure_word(step) + name_ + ": " + made.reason());
        }
    }

private:
    static const char* what(Step step) {
        return step == Step::Visio ? "Visio" : step == Step::Excel ? "Excel" : "Route";
    }
    // The log line of a failed product.
    static std::string failure_word(Step step) {
        return step == Step::Visio   ? "Error writing Visio file for "
               : step == Step::Excel ? "Error writing Excel file for "
                                     : "Error creating Route Excel file for ";
    }
    // Each cell change is published at once with the whole row, so the pool side always holds a
    // complete current row.
    void set(Step step, StepState state) {
        row_.at(step) = state;
        state_.publish(pid_, row_, file_path_);
    }

    SharedRunState& state_;
    long pid_;
    std::string file_path_;
    std::string name_;
    StatusRow row_;
};

}  // namespace

// A chain that ends Stopped returns before the done entry, so the file never appears in
// done_files.
void single_process(const std::string& file_path, const ProcessSettings& process_settings, RunRequest request,
                    SharedRunState& state, long pid) {
    const std::string name = pool_file_name(file_path);
    PoolReporter reporter(state, pid, file_path, name, process_settings.process_status_start_values);
    // 1.
    reporter.start();
    // 2 to 6.
    if (run_file_chain(request, file_path, process_settings, reporter).end == ChainEnd::Stopped) return;
    // 7.
    state.append_done(name, file_path);
    log::info("Finished processing " + name);
}

// Serves tasks until the channel closes or a "stop" line arrives. A "task" line carries the path,
// the steps field and the settings literal; lines with another op or fewer than four fields are
// ignored. Each handled task, whether it finished or threw, ends with an "end" line, which the
// service thread waits for. A start without a channel exits with status 3.
int serve_pool_worker() {
    std::unique_ptr<platform::LineChannel> ch = platform::worker_channel();
    if (!ch) {
        std::fputs("tarnwick: a worker start needs the channel of the pool that starts it\n", stderr);
        return 3;
    }
    ChannelState state(*ch);
    const long pid = platform::current_process_id();
    for (;;) {
        auto line = ch->read_line();
        if (!line) return 0;
        const std::vector<std::string> f = split_fields(*line);
        // f[0] always exists because split_fields never returns an empty list.
        if (f[0] == "stop") return 0;
        if (f[0] != "task" || f.size() < 4) continue;
        try {
            single_process(f[1], steps_from_field(f[2]), request_from_record(parse_settings_literal(f[3])), state,
                           pid);
        } catch (const std::exception& e) {
            // A record that a reader refuses, or a failure outside the steps.
            state.append_error(pool_file_name(f[1]) + ": " + e.what());
            log::error("Processing of " + f[1] + " stopped: " + e.what());
        }
        state.send({"end"});
    }
}

// ------------------------------------------------------------ the pool ----

size_t pool_size(unsigned processors, size_t files) {
    // One processor is left free when there are several, and there are never more workers than
    // files. For example, 8 processors and 3 files give 3, 8 processors and 20 files give 7, a
    // single processor gives 1, and zero files give 0.
    const size_t n = processors > 1 ? processors - 1 : 1;
    return std::min(n, files);
}

namespace {
std::mutex g_exe_mutex;
fs::path g_worker_exe;
}  // namespace

void set_worker_executable(const fs::path& path) {
    std::lock_guard<std::mutex> lock(g_exe_mutex);
    g_worker_exe = path;
}

fs::path worker_executable() {
    std::lock_guard<std::mutex> lock(g_exe_mutex);
    // With no path set, the running program is started as its own worker.
    return g_worker_exe.empty() ? platform::own_executable() : g_worker_exe;
}

// The worker processes and their service threads. Tasks are handed out in
// submission order: each service thread takes the next task when its worker
// is free. A worker that ends in the middle of a task is noticed when its
// channel closes; its file is reported and a new worker takes the next task.
class WorkerPool {
public:
    // One promise and one shared future per planned path, in plan order, all created before any
    // service thread starts.
    WorkerPool(Manager_Class& manager, const Plan& plan, std::string settings_literal, size_t workers,
               fs::path exe, std::function<void(const WorkerRow&)> on_task_end)
        : manager_(manager),
          plan_(plan),
          literal_(std::move(settings_literal)),
          exe_(std::move(exe)),
          on_task_end_(std::move(on_task_end)),
          slots_(workers, nullptr),
          resolved_(plan.paths.size(), false) {
        for (size_t i = 0; i < plan.paths.size(); ++i) {
            promises_.emplace_back();
            handles_.push_back(promises_.back().get_future().share());
        }
    }
    // Destruction kills every worker and resolves every task, so no service thread outlives the
    // pool.
    ~WorkerPool() {
        terminate();
    }

    void start() {
        for (size_t s = 0; s < slots_.size(); ++s) threads_.emplace_back([this, s] { serve(s); });
    }

    // Waits for every task's handle; returns early when `stop` is set.
    void wait(const std::atomic<bool>& stop) {
        // Handles are awaited in order with 50 ms polls, so a set stop flag is noticed within
        // about that time. The threads are joined only after every handle is ready.
        for (auto& h : handles_) {
            while (h.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
                if (stop) return;
        }
        join();
    }

    bool unfinished() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(resolved_.begin(), resolved_.end(), false) != resolved_.end();
    }

    // Ends every worker and its children at once and waits for them.
    void terminate() {
        {
            // Setting terminating_ under the lock stops next_task from handing out more work. A
            // worker that registers its slot after this point is killed by serve itself.
            std::lock_guard<std::mutex> lock(mutex_);
            terminating_ = true;
            for (platform::WorkerProcess* w : slots_)
                if (w) w->kill_group();
        }
        join();
        std::lock_guard<std::mutex> lock(mutex_);
        // Tasks that never ran are resolved as well, so wait() and every holder of a handle can
        // return.
        for (size_t t = 0; t < resolved_.size(); ++t) resolve_locked(t);
    }

private:
    void join() {
        // join_mutex_ keeps wait() and terminate() from joining the same threads at the same time.
        std::lock_guard<std::mutex> lock(join_mutex_);
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

    void resolve_locked(size_t t) {
        // A promise can be set only once; the flag makes a second resolve of the same task do
        // nothing.
        if (resolved_[t]) return;
        resolved_[t] = true;
        promises_[t].set_value();
    }
    void resolve(size_t t) {
        std::lock_guard<std::mutex> lock(mutex_);
        resolve_locked(t);
    }

    // Hands out indexes in plan order, one per call, each exactly once across all threads, and
    // none after termination begins.
    std::optional<size_t> next_task() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (terminating_ || next_ >= plan_.paths.size()) return std::nullopt;
        return next_++;
    }

    // One service thread: its worker process, one task after another.
    void serve(size_t slot) {
        std::unique_ptr<platform::WorkerProcess> w;
        auto drop_worker = [&] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slots_[slot] = nullptr;
            }
            w.reset();
        };
        while (auto t = next_task()) {
            const std::string& path = plan_.paths[*t];
            if (!w) {
                try {
                    // Started on the first task and kept across tasks. When it cannot start, the
                    // task is reported as ended with pid -1 and the next task tries again with a
                    // fresh start.
                    w = platform::WorkerProcess::start(exe_);
                } catch (const std::exception& e) {
                    manager_.worker_ended(-1, path, e.what());
                    resolve(*t);
                    continue;
                }
                std::lock_guard<std::mutex> lock(mutex_);
                slots_[slot] = w.get();
                // Checking terminating_ after registering closes the gap in which terminate() has
                // already walked the slots.
                if (terminating_) w->kill_group();
            }
            const long pid = w->pid();
            // The whole settings literal goes as one escaped field after the path and the 0/1
            // steps text.
            w->channel().send_line(
                join_fields({"task", path, steps_field(plan_.process_settings), literal_}));
            WorkerRow last{pid, {}, path};
            bool published = false;
            bool ended = false;
            // Replays each worker line into the manager until "end" or until the channel closes.
            // Only "pause" gets an answer, and lines with an unknown op or too few fields are
            // ignored.
            while (auto line = w->channel().read_line()) {
                const std::vector<std::string> f = split_fields(*line);
                const std::string& op = f[0];
                if (op == "end") {
                    ended = true;
                    break;
                } else if (op == "pause") {
                    w->channel().send_line("pause\t" + std::to_string(manager_.pause_value()));
                } else if (op == "publish" && f.size() >= 3) {
                    // The row is stored under the process id the service knows.
                    last.row = status_row_from_texts({f.begin() + 3, f.end()});
                    published = true;
                    manager_.publish(pid, last.row, f[2]);
                } else if (op == "remove_queued" && f.size() >= 2) {
                    manager_.remove_queued(f[1]);
                } else if (op == "done" && f.size() >= 3) {
                    manager_.append_done(f[1], f[2]);
                } else if (op == "error" && f.size() >= 2) {
                    manager_.append_error(f[1]);
                } else if (op == "h5" && f.size() >= 2) {
                    manager_.append_h5(f[1]);
                } else if (op == "failed" && f.size() >= 2) {
                    manager_.mark_failed(f[1]);
                }
            }
            if (ended) {
                // The callback gets the last published row, and is not called when the worker
                // never published one.
                if (on_task_end_ && published) on_task_end_(last);
                resolve(*t);
                continue;
            }
            // The channel closed in the middle of the task: the worker ended.
            const std::string reason = w->wait();
            bool terminating;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                terminating = terminating_;
            }
            // During termination the kill is expected, so nothing is recorded. Otherwise the
            // callback sees the manager's row, which now holds its Failed cell.
            if (!terminating) {
                log::error("Worker process " + std::to_string(pid) + " ended unexpectedly (" + reason +
                           ") while processing " + path);
                manager_.worker_ended(pid, path, reason);
                if (on_task_end_) {
                    for (const WorkerRow& r : manager_.snapshot().processing_dictionary)
                        if (r.pid == pid) on_task_end_(r);
                }
            }
            // The ended worker is dropped so that the next task starts a new one.
            drop_worker();
            resolve(*t);
        }
        // A worker still alive after the last task is told to stop and awaited before its thread
        // ends.
        if (w) {
            w->channel().send_line("stop");
            w->wait();
            drop_worker();
        }
    }

    Manager_Class& manager_;
    const Plan& plan_;
    std::string literal_;
    fs::path exe_;
    std::function<void(const WorkerRow&)> on_task_end_;

    std::mutex mutex_;  // guards everything below but the threads
    std::vector<platform::WorkerProcess*> slots_;
    std::vector<bool> resolved_;
    std::vector<std::promise<void>> promises_;
    std::vector<std::shared_future<void>> handles_;
    size_t next_ = 0;
    bool terminating_ = false;

    std::mutex join_mutex_;
    std::vector<std::thread> threads_;
};

// Sorts by the lower-cased folder components and then the lower-cased file name, so B/x.h5 comes
// after a/y.h5. The stable sort keeps equal keys in the order the workers reported them.
std::vector<std::string> sorted_h5_paths(std::vector<std::string> paths) {
    auto key = [](const std::string& p) {
        const fs::path fp(p);
        std::vector<std::string> parts;
        for (const auto& part : fp.parent_path()) parts.push_back(lower(part.string()));
        return std::make_pair(parts, lower(fp.filename().string()));
    };
    std::stable_sort(paths.begin(), paths.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return paths;
}

CrossFileProducts default_cross_file_products() {
    // Both default products run on the request's paths and report to no status sink.
    return {[](const RunRequest& r) { return average_outputs(r.paths, nullptr); },
            [](const RunRequest& r) { return create_excel_summary(r.paths, r.summary, nullptr); }};
}

namespace {

// The outcome of a cross-file product; a failure it raises (it should not)
// is a failure with its description.
template <class F>
ProductOutcome made_or_failed(F&& make) {
    // Only std::exception becomes a failure; anything else still propagates to the caller.
    try {
        return make();
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
}

// A pool run makes no diagram to open on screen.
Settings without_opening(Settings settings) {
    if (settings.has("output")) settings.output_remove("visio_open");
    return settings;
}

}  // namespace

// The request is read from the record after visio_open has been removed.
PoolRun::PoolRun(const Settings& settings, Options options)
    : settings_(without_opening(settings)),
      request_(request_from_record(settings_)),
      options_(std::move(options)),
      plan_(make_plan(request_)) {
    // Every planned name starts queued, and each skipped path's error line is recorded before any
    // worker runs.
    for (const std::string& name : plan_.names) manager_.append_queued(name);
    for (const std::string& e : plan_.skipped_errors) manager_.append_error(e);
    // An explicit worker count is capped at the number of files, and zero picks the count from the
    // processors.
    workers_ = options_.workers ? std::min(options_.workers, plan_.paths.size())
                                : pool_size(platform::processor_count(), plan_.paths.size());
}

PoolRun::~PoolRun() {
    if (pool_) pool_->terminate();
}

// Sets the flag under the same lock that processing_pool holds while creating the pool, so a stop
// before that point prevents the pool entirely. Returns true only when it cut off tasks that were
// still unfinished.
bool PoolRun::stop() {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stopped_ = true;
    if (!pool_ || !pool_->unfinished()) return false;
    pool_->terminate();
    return true;
}

void PoolRun::processing_pool(ControllerUi& ui) {
    // Sets finished_ on every way out of this method, the early returns after a stop included.
    struct Finished {
        std::atomic<bool>& f;
        ~Finished() { f = true; }
    } finished{finished_};

    log::info("Getting ready to start the pool");
    {
        std::lock_guard<std::mutex> lock(stop_mutex_);
        if (stopped_) return;
        log::info("Starting loop for multiprocesing");
        pool_ = std::make_unique<WorkerPool>(manager_, plan_, settings_.repr(), workers_, worker_executable(),
                                             options_.on_task_end);
        pool_->start();
    }
    // Waiting happens outside stop_mutex_, so stop() can take the lock and terminate the pool
    // during the wait.
    pool_->wait(stopped_);
    {
        std::lock_guard<std::mutex> lock(stop_mutex_);
        if (stopped_) return;
    }
    log::info("Processing Pool finished");
    ui.final_refresh();

    // When averaging runs, the summary reuses its sorted H5 paths; otherwise the summary takes the
    // planned paths minus those that failed.
    bool averaged = false;
    if (request_.asks(Product::Average)) {
        if (stopped_) return;
        ui.set_label("Post-processing: Creating average output...");
        const std::vector<std::string> h5 = manager_.H5_file_paths();
        log::info("TW File Paths: " + list_text(h5));
        // Both the request and the record are repointed to the H5 files, so the caller's
        // copied-back settings list them.
        request_.paths = sorted_h5_paths(h5);
        settings_.set_paths(request_.paths);
        averaged = true;
        // This outcome shadows the flag inside the block; the flag set just above stays true even
        // when averaging fails.
        const ProductOutcome averaged = made_or_failed([&] { return options_.products.average(request_); });
        if (!averaged.ok()) {
            manager_.append_error("CRITICAL: Error with averaging - " + averaged.reason());
            if (stopped_) return;
            ui.error_dialog("Averaging Error", "Failed to create average output:\n\n" + averaged.reason());
        }
    }
    if (request_.asks(Product::Summary)) {
        if (stopped_) return;
        ui.set_label("Post-processing: Creating summary output...");
        if (!averaged) {
            // Files whose simulation or reading failed in this run have no
            // results of this run (an H5 file beside them is an old one).
            const RunSnapshot snap = manager_.snapshot();
            std::vector<std::string> keep;
            for (const std::string& p : plan_.paths)
                if (std::find(snap.failed_paths.begin(), snap.failed_paths.end(), p) == snap.failed_paths.end())
                    keep.push_back(p);
            request_.paths = keep;
            settings_.set_paths(keep);
        }
        // A refused workbook has its own failure line.
        const ProductOutcome summary = made_or_failed([&] { return options_.products.summary(request_); });
        // A failure that is already reported, a workbook refused by the write test, adds no second
        // error line or dialog.
        if (!summary.ok() && !summary.reported()) {
            manager_.append_error("CRITICAL: Error creating summary - " + summary.reason());
            if (stopped_) return;
            ui.error_dialog("Summary Error", "Failed to create summary output:\n\n" + summary.reason());
        }
    }
    if (stopped_) return;
    ui.show_complete();
    // Counts every error gathered during the run: skipped duplicates, ended workers and every step
    // failure.
    const size_t errors = manager_.error_messages().size();
    const std::string back = "Click 'Okay' to return to main screen.";
    if (errors > 0) {
        const std::string n = std::to_string(errors);
        ui.completion_dialog(true, "Post-processing complete with " + n + " error(s)",
                             "Processing finished with " + n + " error(s).\nCheck the 'Errors' section above for "
                             "details.\n\n" + back);
    } else {
        ui.completion_dialog(false, "Post-processing complete.", "All files processed successfully!\n\n" + back);
    }
    // Checked again after the completion dialog returns, so a stop during it keeps close_window
    // from being called.
    if (stopped_) return;
    ui.close_window();
}

// ------------------------------------------------- run without a window ----

namespace {

// Plays the controller's part without a window: labels go to standard output, dialogs and the
// error list go to the given stream, and refreshing and closing do nothing.
class LinesUi final : public ControllerUi {
public:
    LinesUi(std::ostream& err, PoolRun& run) : err_(err), run_(run) {}
    void final_refresh() override {}
    void set_label(const std::string& text) override { std::printf("%s\n", text.c_str()), std::fflush(stdout); }
    void error_dialog(const std::string& title, const std::string& text) override { dialog(title, text); }
    void show_complete() override {
        // The progress text comes from a tracker marked complete for the planned count and steps,
        // not from the run's actual outcome.
        ProgressTracker tracker(static_cast<int>(run_.plan().paths.size()), run_.plan().process_settings);
        tracker.set_complete();
        set_label("Complete! " + tracker.get_progress_text());
    }
    void completion_dialog(bool warning, const std::string& title, const std::string& text) override {
        if (warning) {
            err_ << "Errors\n";
            for (const std::string& e : run_.manager().error_messages()) err_ << "\u2022 " << e << '\n';
        }
        dialog(title, text);
    }
    void close_window() override {}

private:
    void dialog(const std::string& title, const std::string& text) {
        err_ << title << '\n' << text << '\n';
        err_.flush();
    }
    std::ostream& err_;
    PoolRun& run_;
};

}  // namespace

size_t run_pool_without_window(Settings& settings, std::ostream& err, PoolRun::Options options) {
    // Unless the caller supplies one, each task end prints a line with the file name and the state
    // of every step in the run, such as "name: <step> Done, <step> Failed", with the trailing
    // comma removed.
    if (!options.on_task_end) {
        const ProcessSettings ps = process_settings_for(request_from_record(settings));
        options.on_task_end = [ps](const WorkerRow& r) {
            std::string line = r.row.name + ":";
            for (size_t i = 0; i < STEP_NAMES.size(); ++i)
                if (ps.steps[i])
                    line += std::string(" ") + std::string(STEP_NAMES[i]) + " " +
                            std::string(step_state_text(r.row.steps[i])) + ",";
            if (line.back() == ',') line.pop_back();
            run_msg(nullptr, line);
        };
    }
    PoolRun run(settings, std::move(options));
    run_msg(nullptr, "Processing " + std::to_string(run.plan().paths.size()) + " files with " +
                         std::to_string(run.workers()) + " worker process(es).");
    LinesUi ui(err, run);
    run.processing_pool(ui);
    // The record is copied back so the caller sees the paths set by averaging or the summary; the
    // return value is the number of error lines.
    settings = run.settings();
    return run.manager().error_messages().size();
}

}  // namespace tw
