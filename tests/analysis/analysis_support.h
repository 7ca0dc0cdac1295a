// Helpers shared by the tests of the cross-file analyses.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "core/status.h"
#include "table/metadata.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"
#include "table/ResultTable.h"
#include "test_support.h"

namespace tw::test {

// The paths as the analyses take them.
inline std::vector<std::string> paths_of(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.string());
    return out;
}

// Collects status lines with their outcome.
struct OutcomeSink : StatusSink {
    std::vector<std::string> lines;
    std::vector<Outcome> outcomes;
    void gui_text(std::string_view s) override { status_event({s, {}, Step::None, Outcome::Info}); }
    void status_event(const StatusEvent& e) override {
        lines.emplace_back(e.text);
        outcomes.push_back(e.outcome);
    }
    bool any_failed() const {
        for (Outcome o : outcomes)
            if (o == Outcome::Failed) return true;
        return false;
    }
};

#define TW_OPENPYXL_OR_SKIP() \
    if (!::tw::test::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available"

// Column letters of a 1-based column number.
inline std::string col_letter(size_t c) {
    std::string s;
    while (c > 0) {
        s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
        c = (c - 1) / 26;
    }
    return s;
}

// The value of a cell (null when empty).
inline nlohmann::json cell(const nlohmann::json& sheet, size_t col, size_t row) {
    return cell(sheet, col_letter(col) + std::to_string(row));
}

// Metadata of a printout at `path` in the given unit state.
inline OutputMetaData meta_for(const std::filesystem::path& path, const std::string& units) {
    OutputMetaData m;
    m.set("file_path", path);
    m.set("file_time", std::string("2024-01-02, 03:04:05"));
    m.set("ses_version", units);
    return m;
}

// Saves `data` as the H5 result file folder/stem.h5 with metadata of the
// printout folder/stem.OUT; returns the H5 path.
inline std::filesystem::path save_run(const std::filesystem::path& folder, const std::string& stem, const ResultSet& data,
                                      const std::string& units = "IP") {
    require_made(save_h5_file(data, meta_for(folder / (stem + ".OUT"), units), ProductTarget{folder, stem, {}}));
    return folder / (stem + ".h5");
}

inline ResultTable table_of(const std::string& name, std::vector<Column> index, std::vector<Column> columns) {
    ResultTable t;
    t.name = name;
    t.index = std::move(index);
    t.columns = std::move(columns);
    return t;
}

}  // namespace tw::test
