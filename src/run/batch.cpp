/*
 * Runs a --settings record without a window. Validation comes first, and a refused record's dialog
 * goes to the error stream. The record then goes through the shared dispatch, with status lines
 * sent to a stdout sink, and that sink's record of failed lines decides the exit status.
 */
#include "run/batch.h"

#include <exception>
#include <ostream>

#include "run/dispatch.h"
#include "run/validation.h"
#include "platform/log.h"

namespace tw {

namespace {

void write_dialog(std::ostream& err, const Dialog& d) {
    if (!d.title.empty()) err << d.title << '\n';
    err << d.text;
    // A text that is empty or lacks a final newline gets one, so whatever is written next starts
    // on its own line.
    if (d.text.empty() || d.text.back() != '\n') err << '\n';
    err.flush();
}

}  // namespace

int run_batch(Settings& settings, std::ostream& err) {
    StdoutSink sink;
    const SettingsVerdict verdict = validate_settings(settings);
    if (!verdict.valid) {
        if (verdict.dialog) write_dialog(err, *verdict.dialog);
        run_failed(&sink, "Error with Validation of Settings");
        return 1;
    }
    try {
        dispatch_settings(settings, *verdict.request, &sink, RunWording{BATCH_COMPLETED_LINE, &err});
    } catch (const std::exception& e) {
        // Only the test harness lets a failure out of the dispatch.
        log::error(std::string("Processing stopped: ") + e.what());
        return 1;
    }
    // Failures reported as status lines rather than thrown are seen only here, so a run that
    // finished with a failed product still exits with 1.
    return sink.failed() ? 1 : 0;
}

}  // namespace tw
