// Shared helpers for the test executables.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/product_outcome.h"

namespace tw::test {

// For products a test needs made: a writer's failure is raised with its
// reason (and so fails the test).
inline void require_made(const ProductOutcome& outcome) {
    if (!outcome.ok()) throw std::runtime_error("product not made: " + outcome.reason());
}

// Folder of the real SES printouts (outside the repository, read-only in CI).
std::filesystem::path fixtures_dir();
// Path of a fixture; the calling test is skipped when the folder is missing.
#define TW_FIXTURE_OR_SKIP(var, name)                                                  \
    std::filesystem::path var = ::tw::test::fixtures_dir() / (name);                  \
    if (!std::filesystem::exists(var)) GTEST_SKIP() << "fixture missing: " << var.string()

std::filesystem::path data_dir();     // tests/data
// The temporary folder XDG_DATA_HOME points to in every test process (set
// before the tests run), so that no log file reaches the user's data folder.
std::filesystem::path test_data_home();
std::filesystem::path binary_dir();   // the build folder

// A fresh temporary folder, removed when the object goes.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);
// Runs a shell command line, returns its exit status and captures stdout.
int run_command(const std::string& cmd, std::string* out = nullptr);
// True while the process runs (a zombie waiting to be reaped counts as ended).
bool process_alive(long pid);

// A text quoted for the shell.
std::string shell_quote(const std::string& s);
// Runs /usr/bin/python3 with a script from tests/results and arguments; returns
// the exit status and fills `out` with standard output.
int run_python(const std::string& script, const std::vector<std::string>& args, std::string* out);
bool python_has(const std::string& module);

// True when the PCRE2 pattern matches the whole text; the captures go to
// `groups` (an unset one as "").
bool matches_whole(const std::string& pattern, const std::string& text, std::vector<std::string>* groups = nullptr);

// Splits text into its lines; the line end after the last line does not make
// an extra line.
std::vector<std::string> split_lines_of(const std::string& text);

// A workbook as tests/results/xlsx_dump.py reads it with openpyxl (null when it
// cannot be read), one of its sheets by name, and one cell's value by
// reference (null when empty).
nlohmann::json dump_workbook(const std::filesystem::path& book);
const nlohmann::json& sheet(const nlohmann::json& book, const std::string& name);
nlohmann::json cell(const nlohmann::json& sheet, const std::string& ref);

// One entry of a zip archive, read with libzip; throws when the archive or
// the entry cannot be read or its check sum does not match.
std::string read_zip_entry(const std::filesystem::path& archive, const std::string& name);

}  // namespace tw::test
