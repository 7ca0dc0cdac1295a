// Result file naming, the write test and the H5 result file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/status.h"
#include "parser/metadata.h"
#include "table/ResultTable.h"

namespace tw {

struct Settings;  // app/core/settings.h

bool can_write_file(const std::filesystem::path& file_path, StatusSink* gui) noexcept;
std::filesystem::path output_from_input(const std::filesystem::path& input, std::string_view path_exe);
std::filesystem::path get_results_path2(const OutputMetaData& meta, std::string_view suffix);
std::filesystem::path get_file_path_with_suffix(const std::filesystem::path& file_path,
                                                std::string_view suffix = ".h5");

// Writes the H5 result file beside the printout. Throws std::runtime_error
// ("Failed to save H5 file to ...") when writing fails; returns quietly when
// the write test refuses.
void save_h5_file(const ResultSet& data, const OutputMetaData& meta, const Settings* settings = nullptr);
std::pair<ResultSet, OutputMetaData> read_h5_file(const std::filesystem::path& file_path);

// The JSON text of the `metadata` attribute of an H5 result file (exposed for
// tests and tools).
// A fresh hidden name in the folder of `target`, for writing a product
// completely before it is renamed over the target.
std::filesystem::path temp_path_beside(const std::filesystem::path& target);

namespace h5detail {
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
}  // namespace h5detail

}  // namespace tw
