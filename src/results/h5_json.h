// The JSON codec of the H5 result file's metadata: the text of the "metadata"
// attribute (every output_meta_data entry that is not a stored table) and the
// values read back from it.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "table/metadata.h"

namespace tw::h5detail {

// Deepest nesting of JSON mappings and sequences that a stored text may have.
inline constexpr size_t MAX_JSON_DEPTH = 256;
struct JsonDepthError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Throws JsonDepthError when `text` nests mappings and sequences deeper than MAX_JSON_DEPTH.
void check_json_depth(std::string_view text);
// JSON with ", " and ": " separators and non-ASCII characters escaped; reals
// in their shortest form with a point or an exponent; non-finite reals null.
std::string dump_json(const nlohmann::ordered_json& j);
std::string dump_int_key_map(const IntKeyMap& m);
// The whole attribute: every entry that is not a stored table; "" when none.
std::string metadata_attribute_text(const OutputMetaData& meta);
// Walks the attribute's top-level mapping entry by entry, so that a damaged
// text still yields the entries before the damage; throws at the damage.
void parse_top_mapping(std::string_view text,
                       const std::function<void(std::string, nlohmann::ordered_json)>& take);
// The metadata value of one attribute entry (JSON texts parsed, integer keys
// restored for damper_position and form3_pressure).
MetaValue restore_value(const std::string& key, const nlohmann::ordered_json& value);

}  // namespace tw::h5detail
