#include "app/core/TW_run.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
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

namespace tw {

namespace fs = std::filesystem;

namespace {

// File name with its suffix and without its folder.
std::string file_name(const std::string& path) { return fs::path(path).filename().string(); }

// The diagram at a settled time: the template (read here, so a fault in its
// key fails the diagram), the exports and whether to show it.
DiagramOptions diagram_options(const RunRequest& request, double time) {
    DiagramOptions o;
    o.time = time;
    o.visio_template = request.visio_template.get();
    o.exports = {request.asks(Product::VisioToPdf), request.asks(Product::VisioToPng),
                 request.asks(Product::VisioToSvg)};
    o.open = request.asks(Product::VisioOpen);
    return o;
}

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

ReadResult read_result(FileKind kind, Conversion conversion, const std::string& path, StatusSink* sink) {
    ReadResult r;
    if (kind == FileKind::H5File) {
        auto stored = read_h5_file(path);
        r.data = std::move(stored.first);
        r.meta = std::move(stored.second);
        // Beside the H5 file, wherever the stored printout was.
        r.target = products_beside_h5(path, r.meta);
    } else {
        ParseResult parsed = parse_file(path, sink, conversion_name(conversion));
        r.data = std::move(parsed.data);
        r.meta = std::move(parsed.meta);
        r.target = products_beside_printout(r.meta);
    }
    return r;
}

ProductOutcome make_diagram(RunRequest& request, const ReadResult& result, StatusSink* sink) {
    DiagramOptions options;
    try {
        const double time = diagram_time(request.simtime.get(), result.data, sink);
        request.simtime = SimTime{time, std::nullopt};
        request.new_visio = diagram_path(result.target, time).string();
        options = diagram_options(request, time);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
    return create_visio(result.target, result.data, result.meta, options, sink);
}

void single_sim(Settings& settings, StatusSink* gui) {
    RunRequest request = request_from_record(settings);
    single_sim(request, gui);
    request.store_changes(settings);
}

void single_sim(RunRequest& request, StatusSink* gui) {
    // Step 1: the average of several results replaces the whole chain.
    if (request.asks(Product::Average)) {
        const ProductOutcome averaged = average_outputs(request.paths, gui);
        if (averaged.ok()) {
            if (request.asks(Product::Visio)) run_msg(gui, "Unselect Average to create Visio Templates");
        } else {
            log::error("Average failed: " + averaged.reason());
            run_failed(gui, "ERROR! Could not average files.");
        }
        return;
    }
    const FileKind started_as = request.file_kind;  // the second file of a comparison starts so too

    // Step 2: simulation.
    if (request.file_kind == FileKind::InputFile) {
        const std::string input = request.first_path();
        StepSink sim(gui, file_name(input), Step::Simulation);
        run_msg(&sim, "Running SES Simulation for " + file_name(input));
        const std::string& exe = request.path_exe.get();
        if (!run_SES(exe, input, &sim)) {
            run_failed(&sim, "Post-processing is stopped for " + input + ".\n");
            return;
        }
        request.set_first_path(output_from_input(input, exe).string());
        request.file_kind = FileKind::OutputFile;
    }

    // Step 3: nothing asked.
    if (request.products.asks_nothing()) return;

    // Step 4: results.
    const std::string path = request.first_path();
    const std::string name = file_name(path);
    const FileKind file_kind = request.file_kind;
    StepSink reading(gui, name, Step::ReadOutput);
    ReadResult result = read_result(file_kind, request.conversion, path, &reading);
    ResultSet& data = result.data;
    OutputMetaData& meta = result.meta;
    ProductTarget& target = result.target;  // where the products go
    if (file_kind == FileKind::OutputFile && request.asks(Product::H5File)) {
        const ProductOutcome saved = save_h5_file(data, meta, target);
        if (saved.ok())
            run_done(&reading, "Created H5 File for " + name + ".");
        else
            run_failed(&reading, "ERROR creating H5 File for " + name + ": " + saved.reason());
    }

    // Step 5: empty results.
    if (data.empty()) {
        run_failed(&reading, "Error parsing data");
        return;
    }

    // Step 6: diagram.
    if (request.asks(Product::Visio)) {
        StepSink visio(gui, name, Step::Visio);
        // A failed export or opening has its own line; a drawing not made this one.
        const ProductOutcome drawn = make_diagram(request, result, &visio);
        if (!drawn.made_file()) {
            log::error("Visio diagram for " + name + " failed: " + drawn.reason());
            run_failed(&visio, "ERROR creating Visio file for " + name + ". Try closing the and process again");
        }
    }

    // Step 7: results workbook.
    if (request.asks(Product::Excel)) {
        StepSink excel(gui, name, Step::Excel);
        // The workbook writer's own failure lines say what they are.
        const ProductOutcome book = create_excel(target, data, meta, &excel);
        if (!book.ok() && !book.reported()) {
            log::error("Excel workbook for " + name + " failed: " + book.reason());
            run_failed(&excel, "ERROR creating Excel file " + name + ".xlsx.  Try closing this file in excel and process again");
        }
    }

    // Step 8: route data.
    if (request.asks(Product::Route)) {
        StepSink route(gui, name, Step::Route);
        const ProductOutcome routes = create_route_excel(target, data, meta, &route);
        if (!routes.ok()) {
            log::error("Route data workbook for " + name + " failed: " + routes.reason());
            run_failed(&route, "Error creating Route Data Excel Files");
        }
    }

    // Step 9: summary over all paths of the request.
    if (request.asks(Product::Summary)) {
        const ProductOutcome summary = create_excel_summary(request.paths, request.summary, gui);
        if (!summary.ok() && !summary.reported())
            run_failed(gui, "Error creating Summary Excel Files: " + summary.reason());
    }

    // Step 10: comparison with the second file, which runs through this chain first.
    if (request.asks(Product::Compare) && request.paths.size() == 2) {
        // Results read from an H5 file are stored already.
        if (!request.asks(Product::H5File) && file_kind != FileKind::H5File) {
            const ProductOutcome saved = save_h5_file(data, meta, target);
            if (saved.ok())
                run_done(&reading, "Created H5 File for " + name + ".");
            else
                run_failed(&reading, "ERROR creating H5 File in Compare for " + name + ": " + saved.reason());
        }
        std::optional<std::string> failure;
        try {
            RunRequest second = request;
            second.paths = {request.paths[1]};
            second.products.remove(Product::Compare);
            second.products.add(Product::H5File);
            second.file_kind = started_as;
            single_sim(second, gui);
            const ProductOutcome compared = compare_outputs(request.paths, gui);
            if (!compared.ok()) failure = compared.reason();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (failure) run_failed(gui, "ERROR comparing Files for " + name + ": " + *failure);
    }

    // Step 11.
    run_msg(gui, StatusEvent{"DONE!", name, Step::None});
}

}  // namespace tw
