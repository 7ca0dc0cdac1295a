/*
 * Carries one file through its steps and tells a ChainReporter about each of them. The steps are
 * an optional SES simulation, then reading the printout or H5 file (saving an H5 result file when
 * a later product needs one), then the diagram, workbook, route data and plots in that fixed
 * order, each only as the plan enables it. The reporter supplies the status sinks and, through
 * reports_stopping_failures, decides whether exceptions become reported failures or are rethrown
 * to the caller. make_diagram writes the settled time and the drawing path back into the request.
 */
#include "run/file_chain.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

#include "analysis/TW_plots.h"
#include "analysis/TW_route.h"
#include "diagram/TW_visio.h"
#include "parser/TW_parser.h"
#include "platform/process.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_h5.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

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
        // A crashed child carries its signal as a negative status, so a status of -6 reads as
        // signal 6; a non-positive value gets no signal name.
        const int sig = -r.status;
        const char* name = sig > 0 ? strsignal(sig) : nullptr;
        return "Command '" + r.command + "' died with signal " + std::to_string(sig) +
               (name ? std::string(" (") + name + ")" : std::string()) + ".";
    }
    return "Command '" + r.command + "' returned non-zero exit status " + std::to_string(r.status) + ".";
}

}  // namespace

SesRun start_SES(const std::string& exe, const std::string& input, bool hide_console) {
    // SES runs in the input's folder, so a relative input path would be taken
    // from there a second time: it is made absolute first.
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(input), ec);
    // If the path cannot be made absolute, the input is used as given.
    if (ec) absolute = input;
    const fs::path folder = absolute.parent_path();
    platform::ProcessOptions options;
    options.hide_console = hide_console;
    const platform::ProcessResult r = platform::run_process(exe, {absolute.string()}, folder, options);
    SesRun out;
    if (r.kind == platform::ProcessResult::Kind::NotFound) {
        out.message = "Process failed because the executable could not be found.\n" + r.error_text;
        return out;
    }
    // Only a normal exit with 0 or 100 succeeds; a crash or any other status gets the failure
    // text, for example "SES Simulation failed.Returned 2" followed by the command's exit
    // description.
    if (r.kind == platform::ProcessResult::Kind::Exited && (r.status == 0 || r.status == 100)) {
        out.ok = true;
        return out;
    }
    out.message = "SES Simulation failed.Returned " + std::to_string(r.status) + "\n" + failure_description(r);
    return out;
}

// An H5 source gives back its stored tables, metadata and inputs; any other kind is parsed with
// the sink and the inputs callback. In both cases the product target is derived from the metadata.
ReadResult read_result(FileKind kind, Conversion conversion, const std::string& path, StatusSink* sink,
                       const InputsRead& inputs_read) {
    ReadResult r;
    if (kind == FileKind::H5File) {
        H5Contents stored = read_h5_contents(path);
        r.data = std::move(stored.data);
        r.meta = std::move(stored.meta);
        r.inputs = std::move(stored.inputs);
        // Beside the H5 file, wherever the stored printout was.
        r.target = products_beside_h5(path, r.meta);
    } else {
        ParseResult parsed = parse_file(path, sink, conversion, inputs_read);
        r.data = std::move(parsed.data);
        r.meta = std::move(parsed.meta);
        r.inputs = std::move(parsed.inputs);
        r.target = products_beside_printout(r.meta);
    }
    return r;
}

// Settling the time, storing it and the diagram path in the request, and building the options can
// each throw; the throw returns a failed outcome before create_visio, while the request keeps
// whatever fields were already set.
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

ProductOutcome make_plots(const RunRequest& request, const ReadResult& result, StatusSink* sink) {
    PlotRequest plots;
    try {
        plots = plot_request(request);
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
    return create_plots(result.target, result.data, result.meta, plots,
                        {request.asks(Product::PlotsToPdf), request.asks(Product::PlotsToPng)}, sink);
}

namespace {

// A product of the chain; a failure it raises (it should not) is its failure.
ProductOutcome guarded(const std::function<ProductOutcome()>& make, const ChainReporter& reporter) {
    // A std::exception always becomes a failed outcome; anything else is rethrown unless the
    // reporter reports stopping failures.
    try {
        return make();
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    } catch (...) {
        if (!reporter.reports_stopping_failures()) throw;
        return ProductOutcome::failed("unknown failure");
    }
}

}  // namespace

ChainResult run_file_chain(RunRequest& request, const std::string& path, const ProcessSettings& plan,
                           ChainReporter& reporter) {
    ChainResult out;
    out.path = path;
    // Tracked locally so that reading after a simulation treats the printout as an output file,
    // whatever kind the request holds.
    FileKind kind = request.file_kind;

    // Simulation.
    if (plan.step(Step::Simulation)) {
        reporter.step_started(Step::Simulation, out.path);
        std::optional<std::string> failure;
        std::string printout;
        try {
            const std::string& exe = request.path_exe.get();
            const SesRun ses = start_SES(exe, out.path, reporter.hides_console());
            if (ses.ok)
                printout = output_from_input(out.path, exe).string();
            else
                failure = ses.message;
        } catch (const std::exception& e) {
            // An exception from reading the executable path or from starting SES is rethrown
            // unless the reporter reports stopping failures; otherwise it becomes the simulation's
            // failure text.
            if (!reporter.reports_stopping_failures()) throw;
            failure = e.what();
        } catch (...) {
            if (!reporter.reports_stopping_failures()) throw;
            failure = "SES simulation could not be started.";
        }
        // A failed simulation returns before reading, with path still the input.
        if (failure) {
            reporter.simulation_failed(out.path, *failure);
            return out;
        }
        // simulated() is called before the path switches, so it receives both the input and the
        // printout.
        reporter.simulated(out.path, printout);
        out.path = printout;
        kind = FileKind::OutputFile;
    }

    // Reading, with the H5 result file of a printout.
    if (!plan.step(Step::ReadOutput)) {
        // Without the reading step no product runs either, whatever the plan says for them.
        out.end = ChainEnd::NotRead;
        return out;
    }
    reporter.step_started(Step::ReadOutput, out.path);
    ReadResult& result = out.result;
    // The average, the envelope and the plots of several files are made from
    // the H5 files.
    const bool saves_h5 = kind != FileKind::H5File &&
                          (request.asks(Product::H5File) || request.asks(Product::Average) ||
                           request.asks(Product::Envelope) || (request.asks(Product::Plots) && request.paths.size() > 1));
    try {
        // The H5 file is begun with the input tables on another thread
        // while the parse reads the time steps.
        std::optional<H5FileStart> h5_start;
        InputsRead inputs_read;
        // Only when the H5 file will be saved is its start object made and the parse given a
        // callback that passes the input tables on as soon as they are read; otherwise inputs_read
        // stays empty.
        if (saves_h5) {
            h5_start.emplace();
            inputs_read = [&](const ResultSet& inputs) { h5_start->inputs_read(inputs); };
        }
        result = read_result(kind, request.conversion, out.path, reporter.sink(Step::ReadOutput, out.path),
                             inputs_read);
        // An H5 source is never saved again; only a parsed printout can fail for emptiness or
        // write the H5 file.
        if (kind == FileKind::H5File) {
            reporter.h5_file_read(out.path);
        } else {
            // This throw reaches the catch below, so the reporter sees it as reading_failed or it
            // is rethrown.
            if (result.data.empty() && reporter.empty_printout_fails_reading())
                throw std::runtime_error("the printout holds no result table");
            if (saves_h5)
                reporter.h5_file_saved(out.path, result.target,
                                       save_h5_file(result.data, result.meta, result.target, result.inputs,
                                                    h5_start ? &*h5_start : nullptr));
        }
    } catch (const std::exception& e) {
        if (!reporter.reports_stopping_failures()) throw;
        reporter.reading_failed(out.path, e.what());
        return out;
    }
    // When no_tables returns false, the products still run, on empty data.
    if (result.data.empty() && reporter.no_tables(out.path)) return out;
    reporter.read(out.path);

    // The products, in this order.
    const std::pair<Step, std::function<ProductOutcome(StatusSink*)>> products[] = {
        {Step::Visio, [&](StatusSink* s) { return make_diagram(request, result, s); }},
        {Step::Excel,
         [&](StatusSink* s) { return create_excel(result.target, result.data, result.inputs, result.meta, s); }},
        {Step::Route, [&](StatusSink* s) { return create_route_excel(result.target, result.data, result.meta, s); }},
        {Step::Plots, [&](StatusSink* s) { return make_plots(request, result, s); }},
    };
    // A product failure, caught by guarded, never stops the next product; the reporter receives
    // every outcome.
    for (const auto& product : products) {
        const Step step = product.first;
        if (!plan.step(step)) continue;
        reporter.step_started(step, out.path);
        StatusSink* sink = reporter.sink(step, out.path);
        reporter.product_made(step, out.path, result.target, guarded([&] { return product.second(sink); }, reporter));
    }
    // Set only after reading succeeded, whether or not the products failed.
    out.end = ChainEnd::Completed;
    return out;
}

}  // namespace tw
