// The table codec of the H5 result file: one group per ResultTable, one
// Blosc-compressed dataset per index level and column.
#pragma once

#include <hdf5.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "results/h5_handles.h"
#include "table/ResultTable.h"

namespace tw::h5detail {

struct Scratch;

// What a read may allocate: the size of the file being read.
struct ReadContext {
    uint64_t file_size = 0;
    // Format version 1 kept its attribute texts with a variable length.
    bool variable_texts = false;
    // A file of this program's writer (it carries tw_format): every dataset
    // carries its name and kind. Other files are checked where they do.
    bool labelled = false;
};

// One stored chunk of a dataset: the bytes its filters give its values
// (Blosc, then the Fletcher-32 check sum), the first value it holds, and
// the filters that left it as it was (bit 0: Blosc declined it).
struct StoredChunk {
    std::vector<unsigned char> bytes;
    hsize_t offset = 0;
    uint32_t filter_mask = 0;
};

// Writes tables, each as a group of datasets, while a thread of its own
// makes their stored chunks: the values of each dataset as the file stores
// them, compressed and check-summed as the datasets' filters do. The
// datasets are made here and their chunks written through HDF5's direct
// chunk write as they come, the last ones by finish(). The tables must
// outlive the writer, and the file its datasets.
class ChunkMaker {
public:
    // Starts making the chunks of `tables`, in their order. Throws before
    // starting when a column's cells do not match its table's rows.
    explicit ChunkMaker(const std::vector<const ResultTable*>& tables);
    ~ChunkMaker();  // stops making chunks and waits for the thread
    ChunkMaker(const ChunkMaker&) = delete;
    ChunkMaker& operator=(const ChunkMaker&) = delete;

    // Writes the table of index `table` (in the list given) as the group
    // `node` of `parent`: the group, its datasets, and the chunks made so far.
    void write_table(size_t table, hid_t parent, const std::string& node);
    // Writes the chunks not written yet, waiting for them, and closes the
    // datasets: before the file is closed.
    void finish();

private:
    struct Plan;
    struct Slot;
    struct Pending;
    struct Shared;
    void run();
    // The next dataset whose chunks nobody makes yet (the number of datasets
    // when none is left or the writer stopped).
    size_t claim();
    // Makes the chunks of dataset `k` and hands them to its slot.
    void make(size_t k, Scratch& scratch);
    // Writes the chunks of the datasets made, in order, while they are ready
    // (waiting for them when `wait`); true when none is left.
    bool write_chunks(bool wait);

    std::unique_ptr<Plan> plan_;
    std::unique_ptr<Shared> shared_;
    std::unique_ptr<Scratch> scratch_;  // the writer's, for chunks it makes rather than wait
    std::deque<Pending> pending_;
    std::unique_ptr<Slot[]> slots_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool stop_ = false;
    size_t next_ = 0;  // the first dataset whose chunks nobody makes yet
    std::thread thread_;
};

// HDF5's Fletcher-32 check sum of `n` bytes (the filter H5Pset_fletcher32
// adds): what a stored chunk ends in.
uint32_t fletcher32(const unsigned char* data, size_t n);
// HDF5's check sum of metadata: Bob Jenkins' lookup3 hash (hashlittle) of
// `n` bytes with the initial value 0.
uint32_t metadata_checksum(const unsigned char* data, size_t n);
// Reads the group `node` of `parent` back, every stored size checked first.
ResultTable read_table(hid_t parent, const std::string& node, const ReadContext& cx);

}  // namespace tw::h5detail
