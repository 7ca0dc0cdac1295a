// The H5 result file: a ResultSet and its output_meta_data in one HDF5 file.
// The node layout is described in docs/h5-format.md.
#pragma once

#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "core/product_outcome.h"
#include "results/TW_file_tools.h"
#include "table/metadata.h"
#include "table/ResultTable.h"

namespace tw {

// The program that reads a stored result file in a process of its own.
inline constexpr const char* H5_READER_PROGRAM = "tarnwick-read-h5";

class H5FileStart;

// Writes the H5 result file at target.path(".h5"). Made: that file. Failed
// with the reason ("Failed to save H5 file to ...") when writing fails or the
// write test refuses; the refusal's message also goes to standard output.
// `inputs`: the input tables of the printout (the group /inputs), none when
// empty. `start`: where the input tables were written while the printout was
// parsed (H5FileStart::inputs_read); the save goes on from there when it
// holds tables with the same names and cells, and writes them itself
// otherwise.
ProductOutcome save_h5_file(const ResultSet& data, const OutputMetaData& meta, const ProductTarget& target,
                            const ResultSet& inputs = ResultSet(), H5FileStart* start = nullptr);
// The same beside the printout named by meta's file_path.
ProductOutcome save_h5_file(const ResultSet& data, const OutputMetaData& meta);

// The start of an H5 result file made while its printout is parsed. Given
// the printout's input tables, final, as soon as the parse has read them (a
// parse_file's InputsRead), it copies them, then readies the HDF5 and Blosc
// libraries and writes the copy into the file in memory on a thread of its
// own, while the parse reads the time steps; save_h5_file given this goes on
// from there. A save (and a read) waits for that thread where it has not
// finished; destroying this waits for it too, and drops a file no save took.
class H5FileStart {
public:
    H5FileStart();
    ~H5FileStart();
    H5FileStart(const H5FileStart&) = delete;
    H5FileStart& operator=(const H5FileStart&) = delete;
    // The input tables as the save will be given them (copied here: the
    // caller's tables may go at any time).
    void inputs_read(const ResultSet& inputs);
    // The file in memory with the input tables; the save takes it once the
    // thread has finished (finished waits for it).
    struct Begun;
    Begun* finished();
private:
    std::thread thread_;
    std::unique_ptr<Begun> begun_;
};
// Reads the H5 result file beside file_path (its suffix replaced by .h5).
// Throws std::runtime_error with the reason ("Failed to read H5 file with
// HDF5 ...: ..."), also when the file is so damaged that the HDF5 library
// crashes reading it: the file is first read in a process of its own, by
// the program H5_READER_PROGRAM (found beside the running program or in the
// installation's libexec folder), else in a copy of this process.
std::pair<ResultSet, OutputMetaData> read_h5_file(const std::filesystem::path& file_path);
// Everything an H5 result file holds: the result tables, the metadata and the
// input tables (empty in a file without the group /inputs). Read as
// read_h5_file reads.
struct H5Contents {
    ResultSet data;
    OutputMetaData meta;
    ResultSet inputs;
};
H5Contents read_h5_contents(const std::filesystem::path& file_path);
// The same reading in this process, uncontained: a damaged file can end the
// process. For the fuzz target, which must see such crashes.
std::pair<ResultSet, OutputMetaData> read_h5_file_in_process(const std::filesystem::path& file_path);
H5Contents read_h5_contents_in_process(const std::filesystem::path& file_path);

}  // namespace tw
