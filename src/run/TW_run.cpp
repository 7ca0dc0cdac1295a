#include "run/TW_run.h"

#include <exception>
#include <filesystem>
#include <optional>

#include "analysis/TW_average.h"
#include "analysis/TW_envelope.h"
#include "analysis/TW_compare.h"
#include "analysis/TW_summary.h"
#include "core/path_text.h"
#include "platform/log.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// File name with its suffix and without its folder.
std::string file_name(const std::string& path) { return fs::path(path).filename().string(); }

// The steps of a file in the pipeline: SES for input files; the results and
// the products when anything is asked for.
ProcessSettings pipeline_plan(const RunRequest& request) {
    const bool read = !request.products.asks_nothing();
    return ProcessSettings::from_steps({request.file_kind == FileKind::InputFile, read,
                                        read && request.asks(Product::Visio), read && request.asks(Product::Excel),
                                        read && request.asks(Product::Route), read && request.asks(Product::Plots)});
}

// The chain told by status lines, each marked with its file and step. A file
// that cannot be simulated or read stops the pipeline; a failure to read
// reaches the caller.
class PipelineReporter final : public ChainReporter {
public:
    PipelineReporter(RunRequest& request, StatusSink* gui) : request_(request), gui_(gui) {}

    StatusSink* sink(Step step, const std::string& path) override {
        Slot& slot = sinks_[static_cast<size_t>(step)];
        if (!slot.sink || slot.path != path) {
            slot.sink.emplace(gui_, file_name(path), step);
            slot.path = path;
        }
        return &*slot.sink;
    }
    void step_started(Step step, const std::string& path) override {
        if (step == Step::Simulation) run_msg(sink(step, path), "Running SES Simulation for " + file_name(path));
    }
    bool reports_stopping_failures() const override { return false; }
    bool hides_console() const override { return false; }

    void simulation_failed(const std::string& input, const std::string& message) override {
        StatusSink* s = sink(Step::Simulation, input);
        run_failed(s, message);
        run_failed(s, "Post-processing is stopped for " + input + ".\n");
    }
    // The printout becomes the request's first path.
    void simulated(const std::string&, const std::string& printout) override {
        request_.set_first_path(printout);
        request_.file_kind = FileKind::OutputFile;
    }

    bool empty_printout_fails_reading() const override { return false; }
    void h5_file_read(const std::string&) override {}
    void h5_file_saved(const std::string& path, const ProductTarget&, const ProductOutcome& saved) override {
        const std::string name = file_name(path);
        if (saved.ok())
            run_done(sink(Step::ReadOutput, path), "Created H5 File for " + name + ".");
        else
            run_failed(sink(Step::ReadOutput, path), "ERROR creating H5 File for " + name + ": " + saved.reason());
    }
    void reading_failed(const std::string&, const std::string&) override {}  // not reached: the failure is raised
    bool no_tables(const std::string& path) override {
        run_failed(sink(Step::ReadOutput, path), "Error parsing data");
        return true;
    }
    void read(const std::string&) override {}

    // The pipeline's own line after a product that was not made, as each
    // product has always had it: the diagram's when the drawing was not
    // made (a failed export or opening has its own line), the workbook's when
    // the writer did not report the failure itself, route data's always.
    void product_made(Step step, const std::string& path, const ProductTarget& target,
                      const ProductOutcome& made) override {
        const std::string name = file_name(path);
        StatusSink* s = sink(step, path);
        if (step == Step::Visio && !made.made_file()) {
            log::error("Visio diagram for " + name + " failed: " + made.reason());
            run_failed(s, "ERROR creating Visio file for " + name + ". Try closing the and process again");
        } else if (step == Step::Excel && !made.ok() && !made.reported()) {
            log::error("Excel workbook for " + name + " failed: " + made.reason());
            // The name is the printout's with its own suffix; the workbook's
            // real path follows.
            run_failed(s, "ERROR creating Excel file " + name +
                              ".xlsx.  Try closing this file in excel and process again (the workbook is " +
                              shown_path(target.path(".xlsx").native()) + ")");
        } else if (step == Step::Plots && !made.ok() && !made.reported()) {
            log::error("Plots workbook for " + name + " failed: " + made.reason());
            run_failed(s, "Error creating Plots workbook for " + name + ": " + made.reason());
        } else if (step == Step::Route && !made.ok()) {
            log::error("Route data workbook for " + name + " failed: " + made.reason());
            run_failed(s, "Error creating Route Data Excel Files");
        }
    }

private:
    struct Slot {
        std::string path;
        std::optional<StepSink> sink;
    };
    RunRequest& request_;
    StatusSink* gui_;
    Slot sinks_[7];  // by Step
};

}  // namespace

bool run_SES(const std::string& ses_exe_path, const std::string& ses_input_file_path, StatusSink* gui) {
    const SesRun r = start_SES(ses_exe_path, ses_input_file_path, false);
    if (!r.ok) run_failed(gui, r.message);
    return r.ok;
}

bool run_SES_worker(const std::string& ses_exe_path, const std::string& ses_input_file_path) {
    try {
        const SesRun r = start_SES(ses_exe_path, ses_input_file_path, true);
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

    // Steps 2 to 8: simulation, nothing asked, results, empty results, diagram,
    // results workbook, route data.
    PipelineReporter reporter(request, gui);
    const ChainResult chain = run_file_chain(request, request.first_path(), pipeline_plan(request), reporter);
    if (chain.end != ChainEnd::Completed) return;
    const std::string name = file_name(chain.path);
    const ReadResult& result = chain.result;

    // Step 9: summary over all paths of the request.
    if (request.asks(Product::Summary)) {
        const ProductOutcome summary = create_excel_summary(request.paths, request.summary, gui);
        if (!summary.ok() && !summary.reported())
            run_failed(gui, "Error creating Summary Excel Files: " + summary.reason());
    }

    // The envelope of this one result, beside it.
    if (request.asks(Product::Envelope)) {
        const fs::path named = result.target.folder / (result.target.stem + fs::path(chain.path).extension().string());
        const ProductOutcome envelope =
            envelope_of_result(named.string(), result.data, result.meta, request.envelope.get(), gui);
        if (!envelope.ok() && !envelope.reported())
            run_failed(gui, "Error creating the envelope Excel file: " + envelope.reason());
    }

    // Step 10: comparison with the second file, which runs through this chain first.
    if (request.asks(Product::Compare) && request.paths.size() == 2) {
        // Results read from an H5 file are stored already.
        if (!request.asks(Product::H5File) && request.file_kind != FileKind::H5File) {
            const ProductOutcome saved = save_h5_file(result.data, result.meta, result.target, result.inputs);
            StatusSink* reading = reporter.sink(Step::ReadOutput, chain.path);
            if (saved.ok())
                run_done(reading, "Created H5 File for " + name + ".");
            else
                run_failed(reading, "ERROR creating H5 File in Compare for " + name + ": " + saved.reason());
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
