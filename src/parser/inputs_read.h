// What a parse tells of the input tables before it ends.
#pragma once

#include <functional>

#include "table/ResultTable.h"

namespace tw {

// Given the input tables of a printout as soon as they are read and
// converted, before the time steps are: a writer may begin on them while the
// parse goes on. From then on the parse leaves them as they are and where
// they are (they are moved into its result, not copied) until that result is
// destroyed. A parse that fails before the tables are read does not call it.
using InputsRead = std::function<void(const ResultSet& inputs)>;

}  // namespace tw
