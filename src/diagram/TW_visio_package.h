// The drawing package: reading the template's page parts and writing the new
// drawing from the template and the updated parts.
#pragma once

#include <filesystem>
#include <string>

#include "core/ordered_map.h"
#include "core/product_outcome.h"
#include "core/status.h"
#include "diagram/TW_visio_xml.h"

namespace tw {

// Page parts (entries directly in visio/pages/ ending in .xml), name to
// content, in archive order. Throws std::runtime_error when the template
// cannot be read.
OrderedMap<std::string, std::string> get_visXML(const std::filesystem::path& visio_template);

// The 10-character comment of every written drawing.
inline constexpr std::string_view VISIO_ARCHIVE_COMMENT = "TW-VSDX-v1";

// Writes `new_visio`: every template entry but the page parts, in the
// template's order, with its entry information and Deflate; then the page
// parts as new entries; the archive comment. The drawing is built in a
// temporary file and put in place when complete, so the previous drawing of
// that name stays after a failure. Sends "Created Visio diagram " + name +
// "." when it is in place; on failure sends "Error writing " + path + ". Try
// closing the file and process again." and throws ReportedFailure (a
// template that cannot be opened throws before any line).
void write_visio(const OrderedMap<std::string, PageTree>& vxmls, const std::filesystem::path& visio_template,
                 const std::filesystem::path& new_visio, StatusSink* gui);

}  // namespace tw
