#include "app/core/dispatch.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <vector>

#include "analysis/TW_average.h"
#include "analysis/TW_summary.h"
#include "app/core/TW_run.h"
#include "app/core/test_output_files.h"
#include "platform/log.h"
#include "results/TW_file_tools.h"

namespace tw {

namespace {

void report_caught(StatusSink* gui, const std::string& what) {
    log::error(what);
    run_failed(gui, CAUGHT_FAILURE_LINE);
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Until the processing pool exists, several files go through the single-file
// pipeline one after another. Each file gets its own copy of the record, so a
// simulated input file does not turn the next input file into a printout. As
// in the pool, the average and the summary are made once after all files: the
// average over the H5 result files of the files (sorted by folder, then name,
// ignoring case), which each file writes when the average is asked for.
void run_files_in_turn(Settings& settings, StatusSink* gui, const RunWording& wording) {
    namespace fs = std::filesystem;
    settings.output_remove("visio_open");
    const bool average = settings.output_has("Average");
    const bool summary = settings.output_has("Summary");
    const std::vector<std::string> paths = settings.paths();
    run_msg(gui, "Processing " + std::to_string(paths.size()) + " files one after another" + wording.in_turn_end);
    std::vector<fs::path> h5_paths;
    for (const std::string& path : paths) {
        Settings one = settings;
        one.set_paths({path});
        while (one.output_remove("Average") || one.output_remove("Summary")) {
        }
        if (average && !one.output_has("H5_file")) one.output_add("H5_file");
        try {
            single_sim(one, gui);
            const fs::path h5 = get_file_path_with_suffix(one.first_path(), ".h5");
            if (average && fs::exists(h5)) h5_paths.push_back(h5);
        } catch (const std::exception& e) {
            report_caught(gui, "Processing of " + path + " stopped: " + e.what());
        } catch (...) {
            report_caught(gui, "Processing of " + path + " stopped by an unknown failure.");
        }
    }
    if (average) {
        std::sort(h5_paths.begin(), h5_paths.end(), [](const fs::path& a, const fs::path& b) {
            const std::string fa = lower(a.parent_path().string()), fb = lower(b.parent_path().string());
            if (fa != fb) return fa < fb;
            return lower(a.filename().string()) < lower(b.filename().string());
        });
        std::vector<std::string> sorted;
        for (const auto& p : h5_paths) sorted.push_back(p.string());
        settings.set_paths(sorted);
        try {
            average_outputs(settings, gui);
        } catch (const std::exception& e) {
            run_failed(gui, std::string("CRITICAL: Error with averaging - ") + e.what());
        }
    }
    if (summary) {
        try {
            create_excel_summary(settings, gui);
        } catch (const std::exception& e) {
            run_failed(gui, std::string("CRITICAL: Error creating summary - ") + e.what());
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
