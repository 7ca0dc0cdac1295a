// The drawing package: reading the template's page parts and writing the new
// drawing from the template and the updated parts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/ordered_map.h"
#include "core/product_outcome.h"
#include "core/status.h"
#include "diagram/TW_visio_xml.h"

namespace tw {

// What the entries of a template may inflate to. A page part is read into
// memory and parsed, and every other entry is copied into the drawing, so a
// small file that inflates to gigabytes would exhaust the machine.
inline constexpr std::uint64_t MAX_ENTRY_BYTES = 256ull << 20;  // one entry
inline constexpr std::uint64_t MAX_PACKAGE_BYTES = 1ull << 30;  // all entries together
// An entry larger than RATIO_FREE_BYTES may inflate to at most MAX_RATIO
// times its stored size (text parts compress about ten to one).
inline constexpr std::uint64_t MAX_RATIO = 100;
inline constexpr std::uint64_t RATIO_FREE_BYTES = 1ull << 20;

// Page parts (entries directly in visio/pages/ ending in .xml), name to
// content, in archive order. Throws std::runtime_error when the template
// cannot be opened, and TemplateRefused, before anything is written, when an
// entry's stated size breaks the bounds above, a page part inflates beyond
// its stated size or is damaged, or the template has no page (no page part
// besides visio/pages/pages.xml, or a page that pages.xml's relationships
// name is missing).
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
