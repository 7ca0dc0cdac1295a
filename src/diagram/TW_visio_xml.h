// Page parts of a drawing as element trees: reading and writing them with
// their namespaces, and the element operations the shape updaters use.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "diagram/TW_visio_settings.h"

namespace tw {

inline constexpr std::string_view VISIO_MAIN_NS = "http://schemas.microsoft.com/office/visio/2012/main";
inline constexpr std::string_view RELATIONSHIPS_NS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

using PageTree = std::unique_ptr<pugi::xml_document>;

// A template (or a part of it) that the program does not use as it is: not
// well-formed, nested too deep, too large once inflated, without pages. The
// text says why.
struct TemplateRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Elements nested deeper than this in a page part refuse the part. Visio's
// own drawings nest a few levels per group of shapes.
inline constexpr size_t MAX_PAGE_DEPTH = 1024;

// Parses a page part. Element and attribute names are rewritten so that the
// Visio main namespace has no prefix and the relationships namespace the
// prefix r; every other namespace keeps its meaning under a prefix of its own
// (its first prefix where that is free). All declarations stand on the root.
// Throws TemplateRefused when the part is not well-formed XML or nests
// elements deeper than MAX_PAGE_DEPTH.
PageTree parse_page_part(std::string_view bytes);
// The tree as UTF-8 with an XML declaration naming version 1.0 and utf-8.
std::string serialise_page_part(const pugi::xml_document& tree);

// ---- searches (descendants at any depth, first match in document order) ----
// The first Shape inside `shape` whose Name is `name`; null when none.
pugi::xml_node sub_shape(pugi::xml_node shape, std::string_view name);
// The first Cell inside `shape` whose N is `name`; null when none.
pugi::xml_node cell_of(pugi::xml_node shape, std::string_view name);

// ---- element operations ----
// Sets the leading text of the element's Text (a new Text when it has none);
// nothing when the element is null.
void PK02_text(std::string_view value, pugi::xml_node element);
// Sets the V of the named cells of the sub-shape `child_name` (new Cells where
// missing); nothing when the sub-shape is missing.
void update_shape(pugi::xml_node shape, std::string_view child_name,
                  const std::vector<std::pair<std::string_view, std::string_view>>& cells);
// Applies a preset to the shape's cells (new Cells where missing). Throws
// std::runtime_error when the shape is null.
void update_shape_PK01(pugi::xml_node shape, visio_settings::Preset preset);
// In the shape's own Section `section_name`, its Row with IX `row_ix`, the
// Cell with the N of `cell_data` gets every attribute of `cell_data`; the
// Section, Row and Cell are made where missing.
void add_or_update_section(pugi::xml_node shape, std::string_view section_name, std::string_view row_ix,
                           const std::vector<std::pair<std::string_view, std::string_view>>& cell_data);

}  // namespace tw
