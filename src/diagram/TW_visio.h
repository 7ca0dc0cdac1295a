// The diagram: a copy of the user's Visio template whose named shapes show
// the results of one simulation time.
#pragma once

#include "core/settings.h"
#include "core/status.h"
#include "table/metadata.h"
#include "results/TW_file_tools.h"
#include "table/ResultTable.h"

namespace tw {

// Makes the diagram of one result: settles `simtime` in the record, stores the
// new drawing's path under `new_visio`, writes the drawing in target's folder
// as target's stem with "-<whole seconds>.vsdx" added (beside the printout or
// the H5 file the result came from) and makes the exports the outputs ask for.
// Throws when the diagram was not made (after its failure line was sent).
void create_visio(Settings& settings, const ProductTarget& target, const ResultSet& data,
                  const OutputMetaData& output_meta_data, StatusSink* gui);

}  // namespace tw
