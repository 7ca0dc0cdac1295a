// Helpers shared by the result-file tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/status.h"
#include "table/metadata.h"
#include "table/ResultTable.h"
#include "test_support.h"

namespace tw::test {

// Collects status lines.
struct CaptureSink : StatusSink {
    std::vector<std::string> lines;
    void gui_text(std::string_view s) override { lines.emplace_back(s); }
};

// Runs `fn` in a child process that cannot override file permissions (as user
// nobody when the tests run as root) and returns what the child wrote to
// standard output followed by the text fn returned. A read-only file is then
// refused as it is when another program holds it.
std::string run_unprivileged(const std::function<std::string()>& fn);

// Makes `p` read-only for everybody.
void make_read_only(const std::filesystem::path& p);


// Table comparison: names, levels, columns, element types and cells (NaN
// equals NaN; empty text cells differ from "").
void expect_tables_equal(const ResultTable& a, const ResultTable& b, const std::string& where);
void expect_meta_equal(const OutputMetaData& a, const OutputMetaData& b);

// A table with every element type and the awkward cells.
ResultTable make_all_types_table(const std::string& name);
// An SSA-shaped table of `rows` rows (Time, Segment; ID, Title, Airflow, Air_Velocity).
ResultTable make_ssa(size_t times, size_t segments);

}  // namespace tw::test
