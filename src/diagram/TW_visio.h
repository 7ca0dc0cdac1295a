// The diagram: a copy of the user's Visio template whose named shapes show
// the results of one simulation time.
#pragma once

#include <filesystem>

#include "core/product_outcome.h"
#include "core/request.h"
#include "core/status.h"
#include "diagram/TW_visio_export.h"
#include "table/metadata.h"
#include "results/TW_file_tools.h"
#include "table/ResultTable.h"

namespace tw {

// What a diagram is made of besides the results.
struct DiagramOptions {
    double time = -1;                      // a time the results hold (diagram_time)
    std::filesystem::path visio_template;  // the user's template
    DiagramExports exports;                // "visio_2_pdf", "visio_2_png", "visio_2_svg"
    bool open = false;                     // "visio_open": show the drawing
};

// The time a diagram of these results shows: the requested time settled on
// one the SSA table holds (valid_simtime, with its status line). Throws when
// the results have no SSA table or no time, or the text is not a number.
double diagram_time(const SimTime& requested, const ResultSet& data, StatusSink* gui);

// The drawing of the time: target's stem with "-<whole seconds>.vsdx" added,
// in target's folder (beside the printout or the H5 file the result came from).
std::filesystem::path diagram_path(const ProductTarget& target, double time);

// Makes the diagram of one result at options.time in diagram_path(target,
// time) and the exports and opening the options ask for. Made: the drawing,
// then the exported files, with a failure too when an export or the opening
// failed. Failed when the drawing was not made (reported when a failure line
// said so).
ProductOutcome create_visio(const ProductTarget& target, const ResultSet& data, const OutputMetaData& output_meta_data,
                            const DiagramOptions& options, StatusSink* gui);

}  // namespace tw
