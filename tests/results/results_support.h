// Helpers shared by the result-file tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/status.h"
#include "parser/metadata.h"
#include "table/ResultTable.h"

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

// Runs /usr/bin/python3 with a script from tests/results and arguments; returns
// the exit status and fills `out` with standard output.
int run_python(const std::string& script, const std::vector<std::string>& args, std::string* out);
bool python_has(const std::string& module);

// A workbook as xlsx_dump.py prints it (null when it cannot be read), one of
// its sheets by name, and one cell's value by reference (null when empty).
nlohmann::json dump_workbook(const std::filesystem::path& book);
const nlohmann::json& sheet(const nlohmann::json& book, const std::string& name);
nlohmann::json cell(const nlohmann::json& sheet, const std::string& ref);

// Table comparison: names, levels, columns, element types and cells (NaN
// equals NaN; empty text cells differ from "").
void expect_tables_equal(const ResultTable& a, const ResultTable& b, const std::string& where);
void expect_meta_equal(const OutputMetaData& a, const OutputMetaData& b);

// A table with every element type and the awkward cells.
ResultTable make_all_types_table(const std::string& name);
// An SSA-shaped table of `rows` rows (Time, Segment; ID, Title, Airflow, Air_Velocity).
ResultTable make_ssa(size_t times, size_t segments);

std::string shell_quote(const std::string& s);

}  // namespace tw::test
