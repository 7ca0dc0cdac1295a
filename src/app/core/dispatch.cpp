#include "app/core/dispatch.h"

#include <exception>
#include <vector>

#include "app/core/TW_run.h"
#include "app/core/test_output_files.h"
#include "platform/log.h"

namespace tw {

namespace {

void report_caught(StatusSink* gui, const std::string& what) {
    log::error(what);
    run_failed(gui, CAUGHT_FAILURE_LINE);
}

// Until the processing pool exists, several files go through the single-file
// pipeline one after another. Each file gets its own copy of the record, so a
// simulated input file does not turn the next input file into a printout.
void run_files_in_turn(Settings& settings, StatusSink* gui, const RunWording& wording) {
    settings.output_remove("visio_open");
    const std::vector<std::string> paths = settings.paths();
    run_msg(gui, "Processing " + std::to_string(paths.size()) + " files one after another" + wording.in_turn_end);
    for (const std::string& path : paths) {
        Settings one = settings;
        one.set_paths({path});
        try {
            single_sim(one, gui);
        } catch (const std::exception& e) {
            report_caught(gui, "Processing of " + path + " stopped: " + e.what());
        } catch (...) {
            report_caught(gui, "Processing of " + path + " stopped by an unknown failure.");
        }
    }
}

}  // namespace

DispatchWay dispatch_way(const Settings& settings) {
    const size_t n = settings.paths().size();
    if (n == 1 || (n == 2 && settings.output_has("Compare"))) return DispatchWay::SingleFile;
    return DispatchWay::FilesInTurn;
}

void dispatch_settings(Settings& settings, StatusSink* gui, const RunWording& wording) {
    if (settings.output_has("test_output_files")) {
        profile_test_output_files(settings, gui);
        return;
    }
    try {
        if (dispatch_way(settings) == DispatchWay::SingleFile)
            single_sim(settings, gui);
        else
            run_files_in_turn(settings, gui, wording);
        run_msg(gui, wording.completed);
    } catch (const std::exception& e) {
        report_caught(gui, std::string("Processing stopped: ") + e.what());
    } catch (...) {
        report_caught(gui, "Processing stopped by an unknown failure.");
    }
}

}  // namespace tw
