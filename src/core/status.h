// Status routing: every processing step reports through run_msg.
//
// A status line travels as an event that also names the file and the step it
// belongs to, so a monitor can place it without reading its text. The steps
// that make a product wrap the sink they were given in a StepSink; the
// operations below them (the parser, the writers) only send texts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

// The steps of one file's chain, in the order the pool shows them (saving the
// H5 result file belongs to Read Output).
enum class Step { None, Simulation, ReadOutput, Visio, Excel, Route, Plots };

// What a status line tells of its step: news, a product in place, or a
// failure (a product not made, a simulation or reading that failed).
enum class Outcome { Info, Done, Failed };

struct StatusEvent {
    std::string_view text;
    std::string_view file;  // file name of the printout or result file; "" when none
    Step step = Step::None;
    Outcome outcome = Outcome::Info;
    // The failure's own description behind the text (the system's reason, the
    // line where reading stopped); "" when none. A window shows it on the line
    // after the text's first line, in its error colour; standard output leaves
    // it to the log.
    std::string_view reason = {};
};

// Whatever shows status lines: a window, the batch runner, a test.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    // Appends the status text (a window's status box).
    virtual void gui_text(std::string_view status) = 0;
    // The whole event; a sink that shows only texts keeps this default.
    virtual void status_event(const StatusEvent& event) { gui_text(event.text); }
};

// With a sink: the event goes to sink->status_event (and by default to
// gui_text). Without: "Run msg: " + text + "\n" on standard output.
// Never throws.
void run_msg(StatusSink* gui, std::string_view text) noexcept;
void run_msg(StatusSink* gui, const StatusEvent& event) noexcept;
// run_msg for the line that reports a failure (Outcome::Failed) or a product
// complete and in place (Outcome::Done).
void run_failed(StatusSink* gui, std::string_view text) noexcept;
void run_done(StatusSink* gui, std::string_view text) noexcept;
// run_msg for a line with the failure's own description behind it.
void run_msg_with_reason(StatusSink* gui, std::string_view text, std::string_view reason,
                         Outcome outcome = Outcome::Info) noexcept;

// The sink of a run without a window (tarnwick --batch, tw-dump, a pool
// worker): sends every line as run_msg does without one ("Run msg: " + text on
// standard output), notes whether any line reported a failure and keeps the
// first failure's text (trailing newlines and spaces cut) for writers that
// report a failure by a line instead of raising.
class StdoutSink final : public StatusSink {
public:
    void gui_text(std::string_view status) override { status_event({status, {}, Step::None, Outcome::Info}); }
    void status_event(const StatusEvent& event) override;
    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }

private:
    bool failed_ = false;
    std::string failure_;
};

// Names the file and step of every event that passes through it and hands it
// on to `inner` (or to standard output when `inner` is null). Fields that the
// event already names are kept.
class StepSink final : public StatusSink {
public:
    StepSink(StatusSink* inner, std::string file, Step step) : inner_(inner), file_(std::move(file)), step_(step) {}
    void gui_text(std::string_view status) override { status_event({status, {}, Step::None, Outcome::Info}); }
    void status_event(const StatusEvent& event) override;

private:
    StatusSink* inner_;
    std::string file_;
    Step step_;
};

// Status lines kept in order, whole, to be sent on later: the lines of a part
// of the work that runs beside another whose lines are to come first.
class HeldLines final : public StatusSink {
public:
    void gui_text(std::string_view status) override { status_event({status, {}, Step::None, Outcome::Info}); }
    void status_event(const StatusEvent& event) override;
    // Sends the lines kept, in their order, to `gui` as run_msg does.
    void send(StatusSink* gui) const noexcept;

private:
    struct Line {
        std::string text, file, reason;
        Step step;
        Outcome outcome;
    };
    std::vector<Line> lines_;
};

}  // namespace tw
