// A file's whole content for one reading pass, whatever the system says of
// its size, given back on release; a file cut short while it is read reads as
// zeros past its new end and says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/file_bytes.h"
#include "platform/memory.h"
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

TEST(FileBytes, ALargeFileIsReadWholeAndATruncationAfterwardsNeverGoesUnsaid) {
    // Large enough to be copied onto large pages where the system has them.
    tw::test::TempDir dir;
    const fs::path p = dir.path / "large.PRN";
    std::string content;
    for (int k = 0; content.size() < platform::FileBytes::COPY_FROM_BYTES + 3 * 4096 + 17; ++k)
        content += "line " + std::to_string(k) + "\n";
    std::ofstream(p, std::ios::binary) << content;
    platform::FileBytes f;
    int error = 0;
    ASSERT_TRUE(f.open(p, error));
    EXPECT_TRUE(f.view() == content);
    EXPECT_FALSE(f.cut_short());
    // Cut afterwards: a copy keeps the whole content, a mapping reads zeros
    // past the new end and says so; never zeros unsaid.
    fs::resize_file(p, 100);
    const std::string seen(f.view());  // read before asking
    ASSERT_EQ(seen.size(), content.size());
    if (f.cut_short()) {
        EXPECT_EQ(seen.substr(0, 100), content.substr(0, 100));
        EXPECT_EQ(seen.find_first_not_of('\0', 100), std::string::npos);
    } else {
        EXPECT_TRUE(seen == content) << "zeros past the new end, and not said";
    }
    f.release();
    EXPECT_TRUE(f.view().empty());
    EXPECT_FALSE(f.cut_short());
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

TEST(FileBytes, AFileCutShortWhileReadReadsAsZerosAndSaysSo) {
    tw::test::TempDir dir;
    const fs::path p = dir.path / "cut.PRN";
    const std::string content(256 * 1024, 'x');
    std::ofstream(p, std::ios::binary) << content;
    platform::FileBytes f, other;
    int error = 0;
    ASSERT_TRUE(f.open(p, error));
    {
        const fs::path q = dir.path / "whole.PRN";
        std::ofstream(q, std::ios::binary) << content;
        ASSERT_TRUE(other.open(q, error));
    }
    EXPECT_FALSE(f.cut_short());
    fs::resize_file(p, 100);  // another program truncates it
    const std::string_view v = f.view();
    ASSERT_EQ(v.size(), content.size());
    size_t x = 0, zero = 0;
    for (char c : v) {
        x += c == 'x';
        zero += c == '\0';
    }
    EXPECT_EQ(x, 100u);
    EXPECT_EQ(zero, content.size() - 100);
    EXPECT_TRUE(f.cut_short());
    EXPECT_FALSE(other.cut_short());
    EXPECT_EQ(other.view(), content);
    f.release();
    EXPECT_FALSE(f.cut_short());
}

TEST(FileBytesDeathTest, ABusErrorElsewhereStillEndsTheProcess) {
    tw::test::TempDir dir;
    const fs::path p = dir.path / "plain.bin";
    std::ofstream(p, std::ios::binary) << std::string(64 * 1024, 'y');
    platform::FileBytes guarded;
    int error = 0;
    ASSERT_TRUE(guarded.open(p, error));  // the handler is in place
    // (Killed by the bus error; under a sanitizer, its report ends the process.)
    EXPECT_DEATH(
        {
            const int fd = ::open(p.c_str(), O_RDONLY);
            const char* m = static_cast<const char*>(mmap(nullptr, 64 * 1024, PROT_READ, MAP_PRIVATE, fd, 0));
            ::ftruncate(::open(p.c_str(), O_WRONLY), 0);
            volatile char c = m[32 * 1024];
            (void)c;
            std::exit(0);
        },
        "");
}
