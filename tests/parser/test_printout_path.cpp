// What is not a printout: folders, FIFOs and devices are refused at once with
// a message naming what they are; a file that cannot be opened says why.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "parser/TW_parser.h"
#include "test_support.h"

namespace tw {
namespace {

std::string failure_of(const std::filesystem::path& p) {
    try {
        parse_file(p, nullptr, Conversion::None);
    } catch (const ParseError& e) {
        return e.what();
    }
    return "<no failure>";
}

TEST(NotAPrintout, RefusedAtOnceNamingWhatItIs) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "results.OUT");
    struct C {
        std::filesystem::path path;
        std::string message;
    };
    std::vector<C> cases = {
        {dir / "results.OUT", "results.OUT is a folder, not an SES printout."},
        {dir.path / "results.OUT" / "", "results.OUT is a folder, not an SES printout."},
        {dir / "missing.OUT", "Cannot open " + (dir / "missing.OUT").string() + ": No such file or directory"},
    };
#ifndef _WIN32
    // Opening a FIFO would wait for a writer; reading /dev/zero never ends.
    ASSERT_EQ(::mkfifo((dir / "pipe.OUT").c_str(), 0600), 0);
    cases.push_back({dir / "pipe.OUT", "pipe.OUT is not a regular file."});
    if (std::filesystem::exists("/dev/zero")) cases.push_back({"/dev/zero", "zero is not a regular file."});
    // A file without read permission (root reads it anyway).
    test::write_file(dir / "locked.OUT", "x\n");
    std::filesystem::permissions(dir / "locked.OUT", std::filesystem::perms::none);
    if (::access((dir / "locked.OUT").c_str(), R_OK) != 0)
        cases.push_back({dir / "locked.OUT", "Cannot open " + (dir / "locked.OUT").string() + ": Permission denied"});
#endif
    for (const C& c : cases) EXPECT_EQ(failure_of(c.path), c.message) << c.path;
}

TEST(NotAPrintout, RegularFilesAndLinksToThemPass) {
    test::TempDir dir;
    const std::filesystem::path src = test::data_dir() / "si_walls.PRN";
    EXPECT_NO_THROW(check_printout_path(src));
    std::error_code ec;
    std::filesystem::create_symlink(src, dir / "link.PRN", ec);
    if (!ec) {
        EXPECT_NO_THROW(check_printout_path(dir / "link.PRN"));
        EXPECT_TRUE(parse_file(dir / "link.PRN", nullptr, Conversion::None).data.contains("SST"));
    }
    EXPECT_NO_THROW(check_printout_path(dir / "missing.PRN"));  // left to the opening
}

}  // namespace
}  // namespace tw
