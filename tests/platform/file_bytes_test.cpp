// A file's whole content for one reading pass, whatever the system says of
// its size, and given back on release.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_bytes.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace tw;

TEST(FileBytes, WholeContentOfMappedReadAndEmptyFiles) {
    tw::test::TempDir dir;
    std::string big;
    for (int k = 0; big.size() < 300000; ++k) big += "line " + std::to_string(k) + " \xe9\r\n";
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {{"big.PRN", big}, {"one.PRN", "x"}, {"empty.PRN", ""}};
    for (const Case& c : cases) {
        const fs::path p = dir.path / c.name;
        std::ofstream(p, std::ios::binary) << c.content;
        platform::FileBytes f;
        int error = 0;
        ASSERT_TRUE(f.open(p, error)) << c.name;
        EXPECT_EQ(f.view(), c.content) << c.name;
        // The view outlives the file's name.
        fs::remove(p);
        EXPECT_EQ(f.view(), c.content) << c.name;
        platform::FileBytes moved = std::move(f);
        EXPECT_TRUE(f.view().empty());
        EXPECT_EQ(moved.view(), c.content) << c.name;
        moved.release();
        EXPECT_TRUE(moved.view().empty());
    }
    // A file the system reports with no size but content.
    platform::FileBytes proc;
    int error = 0;
    ASSERT_TRUE(proc.open("/proc/self/status", error));
    EXPECT_NE(proc.view().find("Name:"), std::string_view::npos);
}

TEST(FileBytes, RefusalsCarryTheSystemsReason) {
    tw::test::TempDir dir;
    platform::FileBytes f;
    int error = 0;
    EXPECT_FALSE(f.open(dir.path / "missing.PRN", error));
    EXPECT_EQ(error, ENOENT);
    error = 0;
    EXPECT_FALSE(f.open(dir.path, error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_TRUE(f.view().empty());
}
