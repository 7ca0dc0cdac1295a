// The chain of one file, shared by the single-file pipeline and the pool's
// workers: SES for an input file, the results read (a printout parsed or an
// H5 result file read) with the H5 result file saved, then the diagram, the
// results workbook and route data.
//
// The chain runs the steps; a ChainReporter tells the user what they mean.
// The pipeline's reporter sends status lines (and lets a file that cannot be
// simulated or read stop the call); a pool worker's reporter publishes its
// status row, appends error texts and writes the log.
#pragma once

#include <string>

#include "parser/inputs_read.h"
#include "run/TW_process_settings.h"
#include "core/product_outcome.h"
#include "core/request.h"
#include "core/status.h"
#include "table/metadata.h"
#include "results/TW_file_tools.h"
#include "table/ResultTable.h"

namespace tw {

// One run of the SES executable: success, or the failure text.
struct SesRun {
    bool ok = false;
    std::string message;  // the failure text when !ok
};

// Runs SES once on one input file: the executable gets exactly one argument,
// the input path unchanged (made absolute), and runs in the input's folder;
// it is waited for without a time limit. Exit statuses 0 and 100 are success.
// A missing executable and a failed run give their failure text; any other
// failure to start the child throws platform::ProcessStartError.
SesRun start_SES(const std::string& ses_exe_path, const std::string& ses_input_file_path, bool hide_console);

// The results of one file and where its products go.
struct ReadResult {
    ResultSet data;
    OutputMetaData meta;
    ProductTarget target;
    ResultSet inputs;  // the input-verification tables (none from an H5 file written without them)
};

// Reads the results at `path`: a stored H5 result file for FileKind::H5File
// (products beside the H5 file), otherwise a printout, parsed with the
// conversion and with its status lines sent to `sink` (products beside the
// printout). Reading and parse failures reach the caller; results without a
// table are returned as they are.
ReadResult read_result(FileKind kind, Conversion conversion, const std::string& path, StatusSink* sink,
                       const InputsRead& inputs_read = {});

// The diagram of one result: settles the request's time on one the results
// hold, stores it and the drawing's path in the request, and makes the
// diagram with the request's template, exports and opening (create_visio's
// outcome; failed with the reason when the time or the template could not be
// had).
ProductOutcome make_diagram(RunRequest& request, const ReadResult& result, StatusSink* sink);

// The plots of one result with the request's segments, time and exports
// (create_plots' outcome; failed with the reason when a key of the record
// could not be read).
ProductOutcome make_plots(const RunRequest& request, const ReadResult& result, StatusSink* sink);

// What the steps of the chain mean to the user.
class ChainReporter {
public:
    virtual ~ChainReporter() = default;

    // Where the status lines of a step's own work go (SES's failure, the
    // parser's and the writers' lines); null: standard output.
    virtual StatusSink* sink(Step step, const std::string& path) = 0;
    // A step of the plan begins.
    virtual void step_started(Step step, const std::string& path) = 0;
    // True: a file that cannot be simulated or read is reported here and
    // ends the chain; false: the failure reaches the chain's caller (a
    // failed SES run is always reported here).
    virtual bool reports_stopping_failures() const = 0;
    // SES runs without a console window.
    virtual bool hides_console() const = 0;

    // SES failed with its failure text; the chain ends.
    virtual void simulation_failed(const std::string& input, const std::string& message) = 0;
    // SES wrote its printout; the chain goes on with it.
    virtual void simulated(const std::string& input, const std::string& printout) = 0;

    // A printout without any table fails its reading before the H5 result
    // file is saved (otherwise it is found after, by no_tables).
    virtual bool empty_printout_fails_reading() const = 0;
    // A stored H5 result file was read.
    virtual void h5_file_read(const std::string& path) = 0;
    // The H5 result file of a parsed printout was saved, or not.
    virtual void h5_file_saved(const std::string& path, const ProductTarget& target, const ProductOutcome& saved) = 0;
    // The results could not be read; the chain ends.
    virtual void reading_failed(const std::string& path, const std::string& reason) = 0;
    // Results without a table; returns whether the chain ends here.
    virtual bool no_tables(const std::string& path) = 0;
    // The results were read.
    virtual void read(const std::string& path) = 0;

    // A product of the plan (Visio, Excel or Route) was made, or not;
    // `target` says where the products of `path` go.
    virtual void product_made(Step step, const std::string& path, const ProductTarget& target,
                              const ProductOutcome& made) = 0;
};

// How the chain ended.
enum class ChainEnd {
    Stopped,    // the simulation or the reading failed
    NotRead,    // the plan reads no results
    Completed,  // the results were read and the products of the plan made or reported
};

struct ChainResult {
    ChainEnd end = ChainEnd::Stopped;
    std::string path;   // the file the results came from (the printout after a simulation)
    ReadResult result;  // the results, when read
};

// Carries the file at `path` (of the request's file kind) through the steps
// of `plan`. The request is the file's own: the diagram settles its time.
ChainResult run_file_chain(RunRequest& request, const std::string& path, const ProcessSettings& plan,
                           ChainReporter& reporter);

}  // namespace tw
