// Result file naming, the write test and the H5 result file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "app/status.h"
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

}  // namespace tw
