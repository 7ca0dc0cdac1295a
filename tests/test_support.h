// Shared helpers for the test executables.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace tw::test {

// Folder of the real SES printouts (outside the repository, read-only in CI).
std::filesystem::path fixtures_dir();
// Path of a fixture; the calling test is skipped when the folder is missing.
#define TW_FIXTURE_OR_SKIP(var, name)                                                  \
    std::filesystem::path var = ::tw::test::fixtures_dir() / (name);                  \
    if (!std::filesystem::exists(var)) GTEST_SKIP() << "fixture missing: " << var.string()

std::filesystem::path data_dir();     // tests/data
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

}  // namespace tw::test
