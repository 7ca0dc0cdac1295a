// The table codec of the H5 result file: one group per ResultTable, one
// Blosc-compressed dataset per index level and column.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <string>

#include "table/ResultTable.h"

namespace tw::h5detail {

// What a read may allocate: the size of the file being read.
struct ReadContext {
    uint64_t file_size = 0;
    // Format version 1 kept its attribute texts with a variable length.
    bool variable_texts = false;
    // A file of this program's writer (it carries tw_format): every dataset
    // carries its name and kind. Other files are checked where they do.
    bool labelled = false;
};

// Writes `t` as the group `node` of `parent`.
void write_table(hid_t parent, const std::string& node, const ResultTable& t);
// Reads the group `node` of `parent` back, every stored size checked first.
ResultTable read_table(hid_t parent, const std::string& node, const ReadContext& cx);

}  // namespace tw::h5detail
