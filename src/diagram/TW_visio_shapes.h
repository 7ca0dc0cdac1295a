// Shape updating: the marked shapes of one page part show the results of one
// simulation time.
#pragma once

#include <string>
#include <string_view>

#include "core/status.h"
#include "diagram/TW_visio_xml.h"
#include "table/metadata.h"
#include "table/ResultTable.h"

namespace tw {

// ---- number texts ----
// Absolute value to the nearest tenth (ties to even of the exact binary
// value), one decimal digit: 12.5, 0.0.
std::string flow_text(double value);
// Signed value to the nearest tenth, one decimal digit, and the degree sign.
std::string temperature_text(double value);
// Absolute value to the nearest whole number (ties to even), a line break, "PA".
std::string pressure_text(double value);

// The segment number of a marked shape: the V of the first Cell of the first
// Row named `marker` inside it (for `cell` non-empty: the Cell with that N),
// as a whole number; -1 when the cell has no V. Throws std::invalid_argument
// when the V is not a whole number, std::runtime_error when there is no such
// row or cell.
long long segment_number(pugi::xml_node shape, std::string_view marker, std::string_view cell = {});

// Where a shape's update failed, as it follows the failure's words:
// ` (shape "NAME", segment value "V")` with the shape's Name (NameU, or its ID
// when it has neither) and the V of its segment cell as the shape holds it
// (`none` when there is no such cell or V).
std::string shape_failure_place(pugi::xml_node shape, std::string_view marker, std::string_view cell = {});

// Parses the page part `vxml` and updates its marked shapes for `simtime`.
// Per-shape failures are sent (the failure's words and the shape's place,
// with the failure's own text as the reason) and skipped; a time the SSA table (or, when the
// page has temperature shapes, the SST table) lacks, and a failure of the
// segment status, throw.
PageTree emod_visXML(std::string_view vxml, const ResultSet& data, const std::string& file_stem, double simtime,
                     const OutputMetaData& output_meta_data, StatusSink* gui);

}  // namespace tw
