/*
 * Delivers status events either to a sink or, with none, as one "Run msg: " line on standard
 * output, and implements three sinks that sit in front of that path. StepSink fills in the file
 * and step an event lacks, then passes it on. StdoutSink notes the first failure, then prints.
 * HeldLines copies each event into owned strings so the lines outlive their views and can be
 * replayed in order later through run_msg.
 */
#include "core/status.h"

#include <cstdio>
#include <string>

namespace tw {

void run_msg(StatusSink* gui, const StatusEvent& event) noexcept {
    try {
        if (gui) {
            gui->status_event(event);
            return;
        }
        std::string line;
        line.reserve(event.text.size() + 10);
        line.append("Run msg: ").append(event.text).push_back('\n');
        // The line is built first, written with one call, then flushed so it shows before any
        // later output.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    } catch (...) {
        // A status line must never fail the step that sends it.
    }
}

void run_msg(StatusSink* gui, std::string_view text) noexcept { run_msg(gui, StatusEvent{text, {}, Step::None}); }

void run_failed(StatusSink* gui, std::string_view text) noexcept {
    run_msg(gui, StatusEvent{text, {}, Step::None, Outcome::Failed});
}

void run_done(StatusSink* gui, std::string_view text) noexcept {
    run_msg(gui, StatusEvent{text, {}, Step::None, Outcome::Done});
}

void run_msg_with_reason(StatusSink* gui, std::string_view text, std::string_view reason, Outcome outcome) noexcept {
    StatusEvent event{text, {}, Step::None, outcome};
    event.reason = reason;
    run_msg(gui, event);
}

void StdoutSink::status_event(const StatusEvent& event) {
    // Only the first failure is kept; later Failed events are still printed but leave failure_ as
    // it was. For "disk full \n\n" the stored text is "disk full".
    if (event.outcome == Outcome::Failed && !failed_) {
        failed_ = true;
        failure_ = std::string(event.text);
        while (!failure_.empty() && (failure_.back() == '\n' || failure_.back() == ' ')) failure_.pop_back();
    }
    run_msg(nullptr, event);
}

void StepSink::status_event(const StatusEvent& event) {
    StatusEvent named = event;
    if (named.file.empty()) named.file = file_;
    if (named.step == Step::None) named.step = step_;
    run_msg(inner_, named);
}

void HeldLines::status_event(const StatusEvent& event) {
    // The event's views are copied into owned strings because the texts they point to may be gone
    // by the time send runs.
    lines_.push_back({std::string(event.text), std::string(event.file), std::string(event.reason), event.step,
                      event.outcome});
}

void HeldLines::send(StatusSink* gui) const noexcept {
    for (const Line& l : lines_) {
        StatusEvent event{l.text, l.file, l.step, l.outcome};
        event.reason = l.reason;
        run_msg(gui, event);
    }
}

}  // namespace tw
