// What a parse tells of the input tables before it ends.
#pragma once

#include <functional>

#include "table/ResultTable.h"

namespace tw {

// Given the input tables of a printout as soon as they are read and
// converted, before the time steps are: a writer may begin on them while the
// parse goes on. The parse does not change them afterwards (they are moved
// into its result as they are), but a parse that fails later destroys them
// as it ends: whoever keeps reading them after the call copies them first. A
// parse that fails before the tables are read does not call it.
using InputsRead = std::function<void(const ResultSet& inputs)>;

}  // namespace tw
