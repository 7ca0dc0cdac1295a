/*
 * Drives a pool run from its record to the end. PoolRun builds the request and plan, queues the
 * file names and picks the worker count. processing_pool starts the WorkerPool under the stop lock
 * and waits for it. It then makes the average, envelope, plots of several files and summary in
 * that order, records failures in the shared Manager_Class and reports through a ControllerUi.
 * stop() takes the same lock as the pool's start, so a stop either comes before the pool exists or
 * terminates it; run_pool_without_window runs the same controller with LinesUi writing lines
 * instead of dialogs.
 */
#include "run/pool_controller.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <ostream>
#include <utility>

#include "analysis/TW_average.h"
#include "analysis/TW_envelope.h"
#include "analysis/TW_plots.h"
#include "analysis/TW_summary.h"
#include "run/pool_processes.h"
#include "platform/log.h"
#include "platform/worker.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// Formats a list of paths for the log through the settings' own list representation.
std::string list_text(const std::vector<std::string>& items) {
    SettingList l;
    for (const auto& i : items) l.emplace_back(i);
    return SettingValue(l).repr();
}

}  // namespace

// A Done line needs both a good outcome and a made file; a good outcome without any file also
// gives a Failed line, with its reason text.
std::string envelope_record_line(const ProductOutcome& envelope) {
    if (envelope.ok() && envelope.made_file())
        return "Envelope: Done, " + envelope.files().front().filename().string();
    return "Envelope: Failed, " + envelope.reason();
}

// The key is the lower-cased folder components as a vector, then the lower-cased file name. The
// vectors compare part by part, so files in folder a come before those in a/b (a is a prefix), and
// A/z.h5 comes before b/a.h5. The stable sort keeps the given order of paths whose keys are equal.
std::vector<std::string> sorted_h5_paths(std::vector<std::string> paths) {
    auto key = [](const std::string& p) {
        const fs::path fp(p);
        std::vector<std::string> parts;
        for (const auto& part : fp.parent_path()) parts.push_back(lower_case(part.string()));
        return std::make_pair(parts, lower_case(fp.filename().string()));
    };
    std::stable_sort(paths.begin(), paths.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return paths;
}

CrossFileProducts default_cross_file_products() {
    return {[](const RunRequest& r) { return average_outputs(r.paths, nullptr); },
            [](const RunRequest& r) { return create_excel_summary(r.paths, r.summary, nullptr); },
            [](const RunRequest& r) { return envelope_outputs(r.paths, r.envelope.get(), nullptr); },
            [](const RunRequest& r) { return plots_of_outputs(r.paths, plot_request(r), nullptr); }};
}

namespace {

// The outcome of a cross-file product; a failure it raises (it should not)
// is a failure with its description.
template <class F>
ProductOutcome made_or_failed(F&& make) {
    try {
        return make();
    } catch (const std::exception& e) {
        return ProductOutcome::failed(e.what());
    }
}

// A pool run makes no diagram to open on screen.
Settings without_opening(Settings settings) {
    // The item is removed only when the record has an output section.
    if (settings.has("output")) settings.output_remove("visio_open");
    return settings;
}

}  // namespace

PoolRun::PoolRun(const Settings& settings, Options options)
    : settings_(without_opening(settings)),
      request_(request_from_record(settings_)),
      options_(std::move(options)),
      plan_(make_plan(request_)) {
    for (const std::string& name : plan_.names) manager_.append_queued(name);
    for (const std::string& e : plan_.skipped_errors) manager_.append_error(e);
    // An explicit worker count is capped at the number of planned files (8 requested with 3 files
    // gives 3); 0 leaves the choice to pool_size.
    workers_ = options_.workers ? std::min(options_.workers, plan_.paths.size())
                                : pool_size(platform::processor_count(), plan_.paths.size());
}

PoolRun::~PoolRun() {
    // A pool that still exists when the run is destroyed is terminated.
    if (pool_) pool_->terminate();
}

bool PoolRun::stop() {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stopped_ = true;
    // Without a pool (not yet started, or the controller returned early) or with every task
    // finished, only the flag is set. The same lock guards the pool's creation, so a stop cannot
    // miss a pool being started.
    if (!pool_ || !pool_->unfinished()) return false;
    pool_->terminate();
    return true;
}

void PoolRun::processing_pool(ControllerUi& ui) {
    // Sets finished_ on every return of the controller, including the early ones after a stop.
    struct Finished {
        std::atomic<bool>& f;
        ~Finished() { f = true; }
    } finished{finished_};

    log::info("Getting ready to start the pool");
    {
        std::lock_guard<std::mutex> lock(stop_mutex_);
        // A stop before the pool was created skips the whole run.
        if (stopped_) return;
        log::info("Starting loop for multiprocesing");
        pool_ = std::make_unique<WorkerPool>(manager_, plan_, settings_.repr(), workers_, worker_executable(),
                                             options_.on_task_end);
        pool_->start();
    }
    // Waits outside the lock so stop() can take it and terminate the pool during the wait; the
    // stop flag is handed to the wait.
    pool_->wait(stopped_);
    {
        std::lock_guard<std::mutex> lock(stop_mutex_);
        if (stopped_) return;
    }
    log::info("Processing Pool finished");
    ui.final_refresh();

    // True once request_.paths and the record's paths hold the sorted H5 paths. The envelope sets
    // it too, so the paths are gathered once, and the summary then takes these H5 paths instead of
    // the plan's.
    bool averaged = false;
    if (request_.asks(Product::Average)) {
        if (stopped_) return;
        ui.set_label("Post-processing: Creating average output...");
        const std::vector<std::string> h5 = manager_.H5_file_paths();
        log::info("TW File Paths: " + list_text(h5));
        request_.paths = sorted_h5_paths(h5);
        settings_.set_paths(request_.paths);
        averaged = true;
        // Any exception from the product becomes a failed outcome, so one failing product does not
        // stop the products after it.
        const ProductOutcome averaged = made_or_failed([&] { return options_.products.average(request_); });
        if (!averaged.ok()) {
            manager_.append_error("CRITICAL: Error with averaging - " + averaged.reason());
            if (stopped_) return;
            ui.error_dialog("Averaging Error", "Failed to create average output:\n\n" + averaged.reason());
        }
    }
    if (request_.asks(Product::Envelope)) {
        if (stopped_) return;
        ui.set_label("Post-processing: Creating envelope output...");
        if (!averaged) {
            const std::vector<std::string> h5 = manager_.H5_file_paths();
            log::info("TW File Paths: " + list_text(h5));
            request_.paths = sorted_h5_paths(h5);
            settings_.set_paths(request_.paths);
            averaged = true;
        }
        const ProductOutcome envelope = made_or_failed([&] {
            // A run given no envelope function records a failed envelope instead of calling an
            // empty function.
            if (!options_.products.envelope) return ProductOutcome::failed("the run makes no envelope");
            return options_.products.envelope(request_);
        });
        // The envelope's line goes into the run's record whether it succeeded or not.
        manager_.append_product(envelope_record_line(envelope));
        if (!envelope.ok()) {
            manager_.append_error("CRITICAL: Error with envelope - " + envelope.reason());
            if (stopped_) return;
            ui.error_dialog("Envelope Error", "Failed to create envelope output:\n\n" + envelope.reason());
        } else {
            ui.set_label("Post-processing: Created envelope output " + envelope.files().front().filename().string());
        }
    }
    // Plots of several files need more than one planned file and a plots function. They use a copy
    // of the request, so request_.paths, which the summary may take, stays unchanged.
    if (request_.asks(Product::Plots) && plan_.paths.size() > 1 && options_.products.plots) {
        if (stopped_) return;
        ui.set_label("Post-processing: Creating plots of the output files...");
        RunRequest several = request_;
        several.paths = sorted_h5_paths(manager_.H5_file_paths());
        const ProductOutcome plotted = made_or_failed([&] { return options_.products.plots(several); });
        if (!plotted.ok()) {
            manager_.append_error("CRITICAL: Error with plots of several files - " + plotted.reason());
            if (stopped_) return;
            ui.error_dialog("Plots Error", "Failed to create the plots of several files:\n\n" + plotted.reason());
        }
    }
    if (request_.asks(Product::Summary)) {
        if (stopped_) return;
        ui.set_label("Post-processing: Creating summary output...");
        if (!averaged) {
            // Files whose simulation or reading failed in this run have no
            // results of this run (an H5 file beside them is an old one).
            const RunSnapshot snap = manager_.snapshot();
            std::vector<std::string> keep;
            // Keeps the plan's order; skipped duplicates are not in plan.paths, so they are left
            // out as well.
            for (const std::string& p : plan_.paths)
                if (std::find(snap.failed_paths.begin(), snap.failed_paths.end(), p) == snap.failed_paths.end())
                    keep.push_back(p);
            request_.paths = keep;
            settings_.set_paths(keep);
        }
        // A refused workbook has its own failure line.
        const ProductOutcome summary = made_or_failed([&] { return options_.products.summary(request_); });
        // A failure already reported by the summary's own line is not added again as an error.
        if (!summary.ok() && !summary.reported()) {
            manager_.append_error("CRITICAL: Error creating summary - " + summary.reason());
            if (stopped_) return;
            ui.error_dialog("Summary Error", "Failed to create summary output:\n\n" + summary.reason());
        }
    }
    if (stopped_) return;
    ui.show_complete();
    // Counts every recorded error, including the skipped duplicates' errors added by the
    // constructor, so a run whose only errors are skipped files still ends with the warning
    // dialog.
    const size_t errors = manager_.error_messages().size();
    const std::string back = "Click 'Okay' to return to main screen.";
    if (errors > 0) {
        const std::string n = std::to_string(errors);
        ui.completion_dialog(true, "Post-processing complete with " + n + " error(s)",
                             "Processing finished with " + n + " error(s).\nCheck the 'Errors' section above for "
                             "details.\n\n" + back);
    } else {
        ui.completion_dialog(false, "Post-processing complete.", "All files processed successfully!\n\n" + back);
    }
    // A stop during the completion dialog skips closing the window.
    if (stopped_) return;
    ui.close_window();
}

// ------------------------------------------------- run without a window ----

namespace {

// The ControllerUi of a run without a window. Labels go to standard output, flushed at once, and
// dialogs become a title line and a text line on err; there is nothing to refresh or close.
class LinesUi final : public ControllerUi {
public:
    LinesUi(std::ostream& err, PoolRun& run) : err_(err), run_(run) {}
    void final_refresh() override {}
    void set_label(const std::string& text) override { std::printf("%s\n", text.c_str()), std::fflush(stdout); }
    void error_dialog(const std::string& title, const std::string& text) override { dialog(title, text); }
    void show_complete() override {
        // A fresh tracker over the plan's file count and steps, marked complete, gives the
        // completion progress text.
        ProgressTracker tracker(static_cast<int>(run_.plan().paths.size()), run_.plan().process_settings);
        tracker.set_complete();
        set_label("Complete! " + tracker.get_progress_text());
    }
    void completion_dialog(bool warning, const std::string& title, const std::string& text) override {
        if (warning) {
            err_ << "Errors\n";
            // The error list is written only with the warning dialog, one bullet line per recorded
            // error, before the dialog's own lines.
            for (const std::string& e : run_.manager().error_messages()) err_ << "\u2022 " << e << '\n';
        }
        dialog(title, text);
    }
    void close_window() override {}

private:
    void dialog(const std::string& title, const std::string& text) {
        err_ << title << '\n' << text << '\n';
        err_.flush();
    }
    std::ostream& err_;
    PoolRun& run_;
};

}  // namespace

size_t run_pool_without_window(Settings& settings, std::ostream& err, PoolRun::Options options) {
    // A caller's own on_task_end is kept. Otherwise each finished file prints one line naming only
    // the steps in the plan, such as NAME: STEP Done, STEP Failed.
    if (!options.on_task_end) {
        const ProcessSettings ps = process_settings_for(request_from_record(settings));
        options.on_task_end = [ps](const WorkerRow& r) {
            std::string line = r.row.name + ":";
            for (size_t i = 0; i < STEP_NAMES.size(); ++i)
                if (ps.steps[i])
                    line += std::string(" ") + std::string(STEP_NAMES[i]) + " " +
                            std::string(step_state_text(r.row.steps[i])) + ",";
            // Drops the comma after the last step; with no planned step the line stays NAME: and
            // nothing is dropped.
            if (line.back() == ',') line.pop_back();
            run_msg(nullptr, line);
        };
    }
    PoolRun run(settings, std::move(options));
    run_msg(nullptr, "Processing " + std::to_string(run.plan().paths.size()) + " files with " +
                         std::to_string(run.workers()) + " worker process(es).");
    LinesUi ui(err, run);
    run.processing_pool(ui);
    // Hands back the record as the run left it: without visio_open and, after the post-processing,
    // with the paths it last set.
    settings = run.settings();
    // Every recorded error counts, skipped duplicates included, so 0 means every file went
    // through.
    return run.manager().error_messages().size();
}

}  // namespace tw
