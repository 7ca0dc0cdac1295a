/*
 * Runs inside a worker process: serve_pool_worker reads task lines from the pool's channel and
 * runs single_process for each one. single_process drives run_file_chain with a PoolReporter,
 * which turns each step start, success and failure into status-row publishes, error texts and
 * failed paths on a SharedRunState. In a worker that state is a ChannelState, which sends each
 * call as one request line and, for pause_value, waits for the reply. Each task runs in a fixed
 * order: the pause wait, removal from the queue and a first publish, then the chain, then
 * append_done. After every task, whether it finished, stopped or threw, the worker sends "end" so
 * its service thread can resolve the task.
 */
#include "run/pool_worker.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "run/file_chain.h"
#include "run/pool_channel.h"
#include "run/pool_plan.h"
#include "platform/log.h"
#include "platform/process_id.h"
#include "platform/worker.h"

namespace tw {

// Only the value 1 holds the worker; any other value lets it go on. Over a channel each look is
// one request and one reply, so a paused worker asks once per interval.
void pause_check(SharedRunState& state, std::chrono::milliseconds interval) {
    while (state.pause_value() == 1) std::this_thread::sleep_for(interval);
}

namespace {

// The chain told in the shared run state: the worker's status row published
// at every change, one error text per failure, and the log. A file that
// cannot be simulated or read fails its step and ends its task.
class PoolReporter final : public ChainReporter {
public:
    // row starts from the plan's start values and is the only row this reporter changes; each
    // change is published whole.
    PoolReporter(SharedRunState& state, long pid, std::string file_path, std::string name, StatusRow row)
        : state_(state), pid_(pid), file_path_(std::move(file_path)), name_(std::move(name)), row_(std::move(row)) {}

    // Waits while paused, takes the file from the queued names and publishes its row.
    void start() {
        // The pause wait comes before the name leaves queued_files, so during a pause the file
        // still shows as queued.
        pause_check(state_);
        state_.remove_queued(name_);
        row_.name = name_;
        state_.publish(pid_, row_, file_path_);
    }

    StatusSink* sink(Step, const std::string&) override { return nullptr; }  // standard output
    // Each step waits out a pause before it starts, so a pause takes effect between steps, not
    // inside one.
    void step_started(Step step, const std::string&) override {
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
        state_.mark_failed(file_path_);
    }
    void simulated(const std::string&, const std::string&) override {
        log::info("Finished running SES Simualtion " + name_);
        set(Step::Simulation, StepState::Done);
    }

    bool empty_printout_fails_reading() const override { return true; }
    // An H5 file that is read back is listed in the same way as a newly saved one.
    void h5_file_read(const std::string& path) override { state_.append_h5(path); }
    void h5_file_saved(const std::string&, const ProductTarget& target, const ProductOutcome& saved) override {
        if (saved.ok()) {
            log::info("Created H5 File for " + name_);
            // The saved file's path is the product target with the .h5 suffix.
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
        state_.mark_failed(file_path_);
    }
    // A stored result without a table goes on to the products.
    bool no_tables(const std::string&) override { return false; }
    void read(const std::string&) override {
        set(Step::ReadOutput, StepState::Done);
        log::info("Finished Parsing " + name_);
    }

    // A failed product adds one error text naming the product and the reason, but does not mark
    // the path failed; only Simulation and Read Output failures do that.
    void product_made(Step step, const std::string&, const ProductTarget&, const ProductOutcome& made) override {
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
    // Any step other than Visio, Excel or Plots is worded as Route.
    static const char* what(Step step) {
        return step == Step::Visio ? "Visio" : step == Step::Excel ? "Excel" : step == Step::Plots ? "Plots" : "Route";
    }
    // The log line of a failed product.
    static std::string failure_word(Step step) {
        return step == Step::Visio   ? "Error writing Visio file for "
               : step == Step::Excel ? "Error writing Excel file for "
               : step == Step::Plots ? "Error writing Plots workbook for "
                                     : "Error creating Route Excel file for ";
    }
    // Changes one cell and then publishes the whole row, so the shared state always holds this
    // reporter's latest row for its pid and path.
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

void single_process(const std::string& file_path, const ProcessSettings& process_settings, RunRequest request,
                    SharedRunState& state, long pid) {
    const std::string name = pool_file_name(file_path);
    // The reporter gets its own copy of the start row, so the plan's start values stay unchanged.
    PoolReporter reporter(state, pid, file_path, name, process_settings.process_status_start_values);
    // 1.
    reporter.start();
    // 2 to 6.
    if (run_file_chain(request, file_path, process_settings, reporter).end == ChainEnd::Stopped) return;
    // 7.
    state.append_done(name, file_path);
    // Reached only when the chain did not end Stopped; a stopped file gets neither a done entry
    // nor this log line.
    log::info("Finished processing " + name);
}

namespace {

// The shared run state as a worker reaches it: one line per request.
class ChannelState final : public SharedRunState {
public:
    explicit ChannelState(platform::LineChannel& ch) : ch_(ch) {}
    // std::_Exit ends the process at once, without running destructors or flushing streams.
    void send(const std::vector<std::string>& fields) {
        // Without its service the worker has nothing left to do.
        if (!ch_.send_line(join_fields(fields))) std::_Exit(0);
    }
    void remove_queued(const std::string& name) override { send({"remove_queued", name}); }
    // The fields are the op, this worker's pid, the path, then the row's texts; serve rebuilds the
    // row from the fourth field on.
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
    // Blocks until the reply arrives. Only a reply whose first field is pause and whose second is
    // 1 counts as paused, and a closed channel ends the process.
    int pause_value() override {
        send({"pause"});
        auto reply = ch_.read_line();
        if (!reply) std::_Exit(0);
        const auto f = split_fields(*reply);
        return f.size() >= 2 && f[0] == "pause" && f[1] == "1" ? 1 : 0;
    }

private:
    platform::LineChannel& ch_;
};

}  // namespace

int serve_pool_worker() {
    std::unique_ptr<platform::LineChannel> ch = platform::worker_channel();
    // Exit status 3 marks a start without a pool channel; 0 is returned when the channel closes or
    // stop arrives.
    if (!ch) {
        std::fputs("tarnwick: a worker start needs the channel of the pool that starts it\n", stderr);
        return 3;
    }
    ChannelState state(*ch);
    // This process's own id goes into every publish line.
    const long pid = platform::current_process_id();
    for (;;) {
        auto line = ch->read_line();
        if (!line) return 0;
        const std::vector<std::string> f = split_fields(*line);
        if (f[0] == "stop") return 0;
        // A line that is not a task with at least four fields is skipped, and no end reply is sent
        // for it.
        if (f[0] != "task" || f.size() < 4) continue;
        try {
            // Each task parses its own settings literal, so the request built from it belongs to
            // that task alone.
            single_process(f[1], steps_from_field(f[2]), request_from_record(parse_settings_literal(f[3])), state,
                           pid);
        } catch (const std::exception& e) {
            // A record that a reader refuses, or a failure outside the steps.
            state.append_error(pool_file_name(f[1]) + ": " + e.what());
            log::error("Processing of " + f[1] + " stopped: " + e.what());
        }
        // end is sent after every task, including one that stopped or threw; it is what lets the
        // service thread resolve the task.
        state.send({"end"});
    }
}

}  // namespace tw
