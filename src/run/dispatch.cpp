/*
 * Runs a validated record in one of three ways: the test harness, the single-file pipeline or the
 * windowless pool. Any exception that escapes the last two becomes a logged error plus one Failed
 * status line. The harness runs outside that catch, so its exceptions reach the caller.
 */
#include "run/dispatch.h"

#include <exception>
#include <iostream>
#include <vector>

#include "run/TW_multifile_pool.h"
#include "run/TW_run.h"
#include "run/test_output_files.h"
#include "platform/log.h"

namespace tw {

void report_caught(StatusSink* gui, const std::string& what, std::string_view reason) {
    log::error(what);
    run_msg_with_reason(gui, CAUGHT_FAILURE_LINE, reason, Outcome::Failed);
}

namespace {

// Several files: the processing pool, without a window.
void run_pool(Settings& settings, StatusSink* gui, const RunWording& wording) {
    std::ostream& dialogs = wording.dialogs ? *wording.dialogs : std::cerr;
    const size_t errors = run_pool_without_window(settings, dialogs);
    // A line is added only for a non-zero count; for example, 3 errors gives "Processing finished
    // with 3 error(s).".
    if (errors > 0) run_failed(gui, "Processing finished with " + std::to_string(errors) + " error(s).");
}

}  // namespace

DispatchWay dispatch_way(const Settings& settings) {
    const size_t n = settings.paths().size();
    // Two paths without Compare, as well as zero or three or more paths, go to the pool.
    if (n == 1 || (n == 2 && settings.output_has("Compare"))) return DispatchWay::SingleFile;
    return DispatchWay::Pool;
}

void dispatch_settings(Settings& settings, RunRequest request, StatusSink* gui, const RunWording& wording) {
    if (request.asks(Product::TestOutputFiles)) {
        profile_test_output_files(request, gui);
        request.store_changes(settings);
        return;
    }
    try {
        if (dispatch_way(settings) == DispatchWay::SingleFile) {
            single_sim(request, gui);
            request.store_changes(settings);
        } else {
            run_pool(settings, gui, wording);
        }
        // The completed line is sent only when nothing threw; after a caught failure, the Failed
        // line stands alone.
        run_msg(gui, wording.completed);
    } catch (const std::exception& e) {
        report_caught(gui, std::string("Processing stopped: ") + e.what(), e.what());
    } catch (...) {
        report_caught(gui, "Processing stopped by an unknown failure.", "an unknown failure");
    }
}

}  // namespace tw
