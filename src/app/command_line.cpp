/*
 * Reads the command line by hand. Help prints and exits with status 0, while unknown or incomplete
 * arguments print the usage and exit with status 2. start_without_window configures the log and
 * first serves a pool worker if this process was started as one. It then parses the settings
 * literal and runs --batch, returning an exit status. Any other start is handed back as a
 * WindowStart for the window program.
 */
#include "app/command_line.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "platform/log.h"
#include "platform/worker.h"
#include "run/TW_multifile_pool.h"
#include "run/batch.h"

namespace tw::app {

namespace {

constexpr const char* DESCRIPTION = "Run the simulation or open the GUI.";

std::string usage(const std::string& prog) { return "usage: " + prog + " [-h] [--settings SETTINGS] [--batch]\n"; }

std::string help(const std::string& prog) {
    return usage(prog) + "\n" + DESCRIPTION +
           "\n\n"
           "options:\n"
           "  -h, --help           show this help message and exit\n"
           "  --settings SETTINGS  The settings as a dictionary string\n"
           "  --batch              Run the settings without a window: status lines on standard\n"
           "                       output, exit status 1 when anything failed\n";
}

[[noreturn]] void refuse(const std::string& prog, const std::string& what) {
    std::cerr << usage(prog) << prog << ": error: " << what << std::endl;
    std::exit(2);
}

CommandLine parse_command_line(int argc, char** argv, const std::string& prog) {
    CommandLine cl;
    std::vector<std::string> unknown;
    bool want_help = false;
    // Help is only noted inside the loop, so -h wins over unknown arguments before or after it.
    // --settings takes the next argument even when it starts with a dash, and a repeated
    // --settings keeps the last value.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "-h" || a == "--help") {
            want_help = true;
        } else if (a == "--settings") {
            if (i + 1 >= argc) refuse(prog, "argument --settings: expected one argument");
            cl.settings = argv[++i];
        } else if (a == "--batch") {
            cl.batch = true;
        } else if (a.rfind("--settings=", 0) == 0) {
            // Offset 11 is the length of "--settings=", so "--settings=abc" gives "abc"; an empty
            // value is accepted here and later treated as no record.
            cl.settings = std::string(a.substr(11));
        } else {
            unknown.emplace_back(a);
        }
    }
    if (want_help) {
        std::cout << help(prog);
        std::cout.flush();
        std::exit(0);
    }
    if (!unknown.empty()) {
        std::string list;
        for (const auto& u : unknown) list += (list.empty() ? "" : " ") + u;
        refuse(prog, "unrecognized arguments: " + list);
    }
    // --batch with an empty "--settings=" is refused the same way as one with no --settings at
    // all.
    if (cl.batch && (!cl.settings || cl.settings->empty()))
        refuse(prog, "argument --batch: needs --settings with a settings record");
    return cl;
}

// The last line of a run without a window: where its log is kept (a log
// line itself, so that it is in the file too).
void report_log_file() {
    const std::filesystem::path path = tw::log::file_path();
    tw::log::info("The log of this run is kept in " + path.string());
    const std::string error = tw::log::file_error();
    if (!error.empty()) tw::log::warning("The log file could not be written: " + error);
}

}  // namespace

std::variant<int, WindowStart> start_without_window(int argc, char** argv) {
    tw::log::configure();

    // A worker of the processing pool is served before anything else.
    if (tw::platform::is_worker_start(argc, argv)) return tw::serve_pool_worker();

    WindowStart start;
    start.prog = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "tarnwick";
    start.command_line = parse_command_line(argc, argv, start.prog);

    const CommandLine& cl = start.command_line;
    // An empty value leaves the default record in place; a literal that fails to parse prints its
    // reason and ends the start with status 1.
    if (cl.settings && !cl.settings->empty()) {
        try {
            start.settings = tw::parse_settings_literal(*cl.settings);
        } catch (const tw::SettingsSyntaxError& e) {
            std::cerr << start.prog << ": error: argument --settings: " << e.what() << std::endl;
            return 1;
        }
    }

    // The log location is reported after the batch run and before its status is returned, so it is
    // the last line even when the run failed.
    if (cl.batch) {
        const int status = tw::run_batch(start.settings, std::cerr);
        report_log_file();
        return status;
    }
    return start;
}

}  // namespace tw::app
