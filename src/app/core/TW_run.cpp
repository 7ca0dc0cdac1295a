#include "app/core/TW_run.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "analysis/TW_average.h"
#include "analysis/TW_compare.h"
#include "analysis/TW_route.h"
#include "analysis/TW_summary.h"
#include "diagram/TW_visio.h"
#include "parser/TW_parser.h"
#include "platform/log.h"
#include "platform/process.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// File name with its suffix and without its folder.
std::string file_name(const std::string& path) { return fs::path(path).filename().string(); }

std::string failure_description(const platform::ProcessResult& r) {
    if (r.kind == platform::ProcessResult::Kind::Crashed) {
        const int sig = -r.status;
        const char* name = sig > 0 ? strsignal(sig) : nullptr;
        return "Command '" + r.command + "' died with signal " + std::to_string(sig) +
               (name ? std::string(" (") + name + ")" : std::string()) + ".";
    }
    return "Command '" + r.command + "' returned non-zero exit status " + std::to_string(r.status) + ".";
}

// Starts SES and sorts the outcome: success, a failure text, or a thrown start failure.
struct SesOutcome {
    bool ok = false;
    std::string message;  // the failure text when !ok
};

SesOutcome start_ses(const std::string& exe, const std::string& input, bool hide_console) {
    // SES runs in the input's folder, so a relative input path would be taken
    // from there a second time: it is made absolute first.
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(input), ec);
    if (ec) absolute = input;
    const fs::path folder = absolute.parent_path();
    platform::ProcessOptions options;
    options.hide_console = hide_console;
    const platform::ProcessResult r = platform::run_process(exe, {absolute.string()}, folder, options);
    SesOutcome out;
    if (r.kind == platform::ProcessResult::Kind::NotFound) {
        out.message = "Process failed because the executable could not be found.\n" + r.error_text;
        return out;
    }
    if (r.kind == platform::ProcessResult::Kind::Exited && (r.status == 0 || r.status == 100)) {
        out.ok = true;
        return out;
    }
    out.message = "SES Simulation failed.Returned " + std::to_string(r.status) + "\n" + failure_description(r);
    return out;
}

// The conversion asked for; a record without the key asks for none.
std::string conversion_of(const Settings& settings) {
    if (!settings.has("conversion")) return "";
    return settings.text("conversion");
}

}  // namespace

bool run_SES(const std::string& ses_exe_path, const std::string& ses_input_file_path, StatusSink* gui) {
    SesOutcome r = start_ses(ses_exe_path, ses_input_file_path, false);
    if (!r.ok) run_failed(gui, r.message);
    return r.ok;
}

bool run_SES_worker(const std::string& ses_exe_path, const std::string& ses_input_file_path) {
    try {
        SesOutcome r = start_ses(ses_exe_path, ses_input_file_path, true);
        if (!r.ok) log::info(r.message);
        return r.ok;
    } catch (const std::exception& e) {
        log::info(e.what());
        return false;
    } catch (...) {
        log::info("SES simulation could not be started.");
        return false;
    }
}

ReadResult read_result(const Settings& settings, const std::string& path, StatusSink* sink) {
    ReadResult r;
    if (settings.file_type() == "H5_file") {
        auto stored = read_h5_file(path);
        r.data = std::move(stored.first);
        r.meta = std::move(stored.second);
        // Beside the H5 file, wherever the stored printout was.
        r.target = products_beside_h5(path, r.meta);
    } else {
        ParseResult parsed = parse_file(path, sink, conversion_of(settings));
        r.data = std::move(parsed.data);
        r.meta = std::move(parsed.meta);
        r.target = products_beside_printout(r.meta);
    }
    return r;
}

void single_sim(Settings& settings, StatusSink* gui) {
    // Step 1: the average of several results replaces the whole chain.
    if (settings.output_has("Average")) {
        try {
            average_outputs(settings, gui);
            if (settings.output_has("Visio")) run_msg(gui, "Unselect Average to create Visio Templates");
        } catch (const std::exception& e) {
            log::error(std::string("Average failed: ") + e.what());
            run_failed(gui, "ERROR! Could not average files.");
        }
        return;
    }
    const std::string started_as = settings.file_type();  // the second file of a comparison starts so too

    // Step 2: simulation.
    if (settings.file_type() == "input_file") {
        const std::string input = settings.first_path();
        StepSink sim(gui, file_name(input), Step::Simulation);
        run_msg(&sim, "Running SES Simulation for " + file_name(input));
        const std::string& exe = settings.text("path_exe");
        if (!run_SES(exe, input, &sim)) {
            run_failed(&sim, "Post-processing is stopped for " + input + ".\n");
            return;
        }
        settings.set_first_path(output_from_input(input, exe).string());
        settings.set("file_type", "output_file");
    }

    // Step 3: nothing asked.
    if (settings.outputs_all_empty()) return;

    // Step 4: results.
    const std::string path = settings.first_path();
    const std::string name = file_name(path);
    const std::string file_type = settings.file_type();
    StepSink reading(gui, name, Step::ReadOutput);
    if (file_type != "output_file" && file_type != "H5_file")
        throw SettingsError("settings key 'file_type': unknown file type '" + file_type +
                            "' (expected input_file, output_file or H5_file)");
    ReadResult result = read_result(settings, path, &reading);
    ResultSet& data = result.data;
    OutputMetaData& meta = result.meta;
    ProductTarget& target = result.target;  // where the products go
    if (file_type == "output_file" && settings.output_has("H5_file")) {
        try {
            save_h5_file(data, meta, target);
            run_done(&reading, "Created H5 File for " + name + ".");
        } catch (const std::exception& e) {
            run_failed(&reading, "ERROR creating H5 File for " + name + ": " + e.what());
        }
    }

    // Step 5: empty results.
    if (data.empty()) {
        run_failed(&reading, "Error parsing data");
        return;
    }

    // Step 6: diagram.
    if (settings.output_has("Visio")) {
        StepSink visio(gui, name, Step::Visio);
        try {
            create_visio(settings, target, data, meta, &visio);
        } catch (const std::exception& e) {
            log::error("Visio diagram for " + name + " failed: " + e.what());
            run_failed(&visio, "ERROR creating Visio file for " + name + ". Try closing the and process again");
        }
    }

    // Step 7: results workbook.
    if (settings.output_has("Excel")) {
        StepSink excel(gui, name, Step::Excel);
        try {
            create_excel(target, data, meta, &excel);
        } catch (const std::exception& e) {
            log::error("Excel workbook for " + name + " failed: " + e.what());
            run_failed(&excel, "ERROR creating Excel file " + name + ".xlsx.  Try closing this file in excel and process again");
        }
    }

    // Step 8: route data.
    if (settings.output_has("Route")) {
        StepSink route(gui, name, Step::Route);
        try {
            create_route_excel(settings, target, data, meta, &route);
        } catch (const std::exception& e) {
            log::error("Route data workbook for " + name + " failed: " + e.what());
            run_failed(&route, "Error creating Route Data Excel Files");
        }
    }

    // Step 9: summary over all paths of the record.
    if (settings.output_has("Summary")) {
        try {
            create_excel_summary(settings, gui);
        } catch (const std::exception& e) {
            run_failed(gui, std::string("Error creating Summary Excel Files: ") + e.what());
        }
    }

    // Step 10: comparison with the second file, which runs through this chain first.
    if (settings.output_has("Compare") && settings.paths().size() == 2) {
        // Results read from an H5 file are stored already.
        if (!settings.output_has("H5_file") && file_type != "H5_file") {
            try {
                save_h5_file(data, meta, target);
                run_done(&reading, "Created H5 File for " + name + ".");
            } catch (const std::exception& e) {
                run_failed(&reading, "ERROR creating H5 File in Compare for " + name + ": " + e.what());
            }
        }
        try {
            Settings second = settings;
            second.set_paths({settings.paths()[1]});
            while (second.output_remove("Compare")) {
            }
            second.output_add("H5_file");
            second.set("file_type", started_as);
            single_sim(second, gui);
            compare_outputs(settings, gui);
        } catch (const std::exception& e) {
            run_failed(gui, "ERROR comparing Files for " + name + ": " + e.what());
        }
    }

    // Step 11.
    run_msg(gui, StatusEvent{"DONE!", name, Step::None});
}

}  // namespace tw
