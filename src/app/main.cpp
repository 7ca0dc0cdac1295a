// The program's entry: a worker of the processing pool, a --settings record
// run without a window (--batch), the command-line window of a --settings
// start, or the main window (no argument, or an empty --settings). A build
// without the windows (TW_GUI off) has the worker and --batch only.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/TW_multifile_pool.h"
#include "run/batch.h"
#include "core/settings.h"
#include "platform/log.h"
#include "platform/worker.h"

#if TW_WITH_GUI
#include <QApplication>

#include "gui/TW_GUI_command_line.h"
#include "gui/TW_GUI_main.h"
#endif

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

struct CommandLine {
    std::optional<std::string> settings;  // the value of --settings, when given
    bool batch = false;                   // --batch: no window
};

CommandLine parse_command_line(int argc, char** argv, const std::string& prog) {
    CommandLine cl;
    std::vector<std::string> unknown;
    bool want_help = false;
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

int main(int argc, char** argv) {
    tw::log::configure();

    // A worker of the processing pool is served before anything else.
    if (tw::platform::is_worker_start(argc, argv)) return tw::serve_pool_worker();

    const std::string prog = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "tarnwick";
    const CommandLine cl = parse_command_line(argc, argv, prog);

    tw::Settings settings;
    if (cl.settings && !cl.settings->empty()) {
        try {
            settings = tw::parse_settings_literal(*cl.settings);
        } catch (const tw::SettingsSyntaxError& e) {
            std::cerr << prog << ": error: argument --settings: " << e.what() << std::endl;
            return 1;
        }
    }

    if (cl.batch) {
        const int status = tw::run_batch(settings, std::cerr);
        report_log_file();
        return status;
    }

#if TW_WITH_GUI
    QApplication app(argc, argv);
    if (!cl.settings || cl.settings->empty()) return tw::launch_window();

    try {
        tw::command_line_screen window(settings);
        // The user may have closed the window while a single file was being
        // processed inside its construction; then there is nothing to wait for.
        if (!window.isVisible()) return 0;
        return app.exec();
    } catch (const std::exception& e) {
        // Only the output-file test harness lets a failure out of the window.
        std::cerr << prog << ": error: " << e.what() << std::endl;
        return 1;
    }
#else
    std::cerr << prog << ": this build has no windows; start with --batch --settings and a settings record."
              << std::endl;
    return 3;
#endif
}
