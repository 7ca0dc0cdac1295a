// Result file names, the printout name of an input file and the write test.
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "results/TW_file_tools.h"
#include "results_support.h"
#include "test_support.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

TEST(OutputFromInput, SuffixFollowsTheExecutable) {
    struct Case {
        const char* input;
        const char* exe;
        const char* expected;
    };
    const Case cases[] = {
        {"C:/Runs/east.INP", "C:/SES/ses41.EXE", "C:/Runs/east.PRN"},
        {"C:/Runs/east.INP", "C:/SES/SES41.exe", "C:/Runs/east.PRN"},
        {"C:/Runs/east.INP", "C:/SES/SVSV6_32.exe", "C:/Runs/east.OUT"},
        {"C:/Runs/east.portal.ses", "/opt/openses/SES", "C:/Runs/east.portal.OUT"},
        {"/runs/noext", "C:/SES/ses41.exe", "/runs/noext.PRN"},
        {"/runs/a.inp", "C:/SES41.exe.bak/other.exe", "/runs/a.PRN"},  // the text is searched anywhere
    };
    for (const auto& c : cases)
        EXPECT_EQ(output_from_input(c.input, c.exe), fs::path(c.expected)) << c.input << " " << c.exe;
}

TEST(OutputFromInput, UnchangedWithDebugLineWhenSuffixCannotBeReplaced) {
    for (const char* input : {"/runs/a.INP", "/runs/"}) {
        const char* exe = std::string(input) == "/runs/" ? "C:/SES/ses41.exe" : "";
        ::testing::internal::CaptureStderr();
        fs::path out = output_from_input(input, exe);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, fs::path(input));
        EXPECT_NE(log.find("DEBUG -  Error in 'output_from_input' when converting file strings"), std::string::npos)
            << log;
    }
}

TEST(ResultsPath, FolderAndStemOfThePrintoutWithTheSuffix) {
    struct Case {
        const char* printout;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {"C:/Runs/east.portal.OUT", ".xlsx", "C:/Runs/east.portal.xlsx"},
        {"C:/Runs/east.portal.OUT", "-500.vsdx", "C:/Runs/east.portal-500.vsdx"},
        {"C:/Runs/east.portal.OUT", ".H5", "C:/Runs/east.portal.H5"},
        {"/r/a.PRN", ".PRN", "/r/a.PRN"},
        {"rel/b.OUT", ".h5", "rel/b.h5"},
    };
    for (const char* version : {"SI", "IP from SI", "SI from IP"}) {
        for (const auto& c : cases) {
            OutputMetaData meta;
            meta.set("file_path", fs::path(c.printout));
            meta.set("ses_version", std::string(version));
            EXPECT_EQ(get_results_path2(meta, c.suffix), fs::path(c.expected)) << c.printout << c.suffix;
        }
    }
    // A text file_path serves as well as a path.
    OutputMetaData meta;
    meta.set("file_path", std::string("/r/x.y.OUT"));
    EXPECT_EQ(get_results_path2(meta, ".xlsx"), fs::path("/r/x.y.xlsx"));
    EXPECT_THROW(get_results_path2(OutputMetaData{}, ".xlsx"), std::exception);
}

TEST(FileWithSuffix, ReplacesTheLastSuffix) {
    EXPECT_EQ(get_file_path_with_suffix("/r/a.OUT"), fs::path("/r/a.h5"));
    EXPECT_EQ(get_file_path_with_suffix("/r/a.OUT", "h5"), fs::path("/r/a.h5"));
    EXPECT_EQ(get_file_path_with_suffix("/r/a.b.OUT", ".tw"), fs::path("/r/a.b.tw"));
    EXPECT_EQ(get_file_path_with_suffix("/r/a", "xlsx"), fs::path("/r/a.xlsx"));
    EXPECT_THROW(get_file_path_with_suffix("/r/", ".h5"), std::exception);
}

TEST(CanWriteFile, ExistingFileIsAcceptedAndLeftUntouched) {
    TempDir dir;
    const fs::path p = dir / "a.xlsx";
    write_file(p, "content");
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(p, old_time);
    CaptureSink sink;
    EXPECT_TRUE(can_write_file(p, &sink));
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(read_file(p), "content");
    EXPECT_EQ(fs::last_write_time(p), old_time);
    // A new file in an existing folder.
    EXPECT_TRUE(can_write_file(dir / "new.xlsx", &sink));
    EXPECT_FALSE(fs::exists(dir / "new.xlsx"));
    EXPECT_TRUE(sink.lines.empty());
}

TEST(CanWriteFile, RefusalsAndTheirMessages) {
    TempDir dir;
    write_file(dir / "plain", "x");
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        std::string message;
    };
    const Case cases[] = {
        {dir / "missing" / "a.xlsx", "Error: Directory " + (dir / "missing").string() + " does not exist."},
        {dir / "missing" / "deeper" / "a.xlsx",
         "Error: Directory " + (dir / "missing" / "deeper").string() + " does not exist."},
        {dir / "plain" / "a.xlsx", "Error: " + (dir / "plain").string() + " is not a directory."},
        {dir / "folder", "Error: Cannot access " + (dir / "folder").string() + ". Is a directory"},
    };
    for (const auto& c : cases) {
        CaptureSink sink;
        EXPECT_FALSE(can_write_file(c.path, &sink)) << c.path;
        ASSERT_EQ(sink.lines.size(), 1u) << c.path;
        EXPECT_EQ(sink.lines[0], c.message);
    }
}

TEST(CanWriteFile, WithoutWindowTheMessageGoesToStandardOutput) {
    TempDir dir;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(can_write_file(dir / "nope" / "a.h5", nullptr));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Run msg: Error: Directory " + (dir / "nope").string() + " does not exist.\n");
}

TEST(CanWriteFile, LockedFileIsRefusedWithTheCloseItMessage) {
    TempDir dir;
    const fs::path p = dir / "locked.xlsx";
    write_file(p, "held");
    make_read_only(p);
    std::string out = run_unprivileged([&] {
        CaptureSink sink;
        bool ok = can_write_file(p, &sink);
        std::string r = ok ? "true" : "false";
        for (const auto& l : sink.lines) r += "\n" + l;
        return r;
    });
    EXPECT_EQ(out, "false\nError: Cannot write to " + p.string() +
                       ". File may be open in another program. Please close it and try again.");
    EXPECT_EQ(read_file(p), "held");
}

// ---------------------------------------------------------------------------
// A product never replaces the file it was made from.

TEST(SameFile, ComparesWhatTheSystemOpens) {
    TempDir dir;
    write_file(dir / "run.OUT", "printout");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "run.OUT", dir / "link.xlsx");
    fs::create_hard_link(dir / "run.OUT", dir / "hard.xlsx");
    write_file(dir / "other.OUT", "printout");
    struct Case {
        const char* name;
        fs::path a, b;
        bool same;
    };
    const std::string nul_name = std::string("run.OUT") + '\0' + ".xlsx";
    const Case cases[] = {
        {"the same path", dir / "run.OUT", dir / "run.OUT", true},
        {"through a parent step", dir / "sub" / ".." / "run.OUT", dir / "run.OUT", true},
        {"through a symbolic link", dir / "link.xlsx", dir / "run.OUT", true},
        {"a hard link", dir / "hard.xlsx", dir / "run.OUT", true},
        {"cut at a NUL byte", dir / nul_name, dir / "run.OUT", true},
        {"another file of equal content", dir / "other.OUT", dir / "run.OUT", false},
        {"a product not yet made", dir / "run.xlsx", dir / "run.OUT", false},
        {"a relative path", fs::relative(dir / "run.OUT"), dir / "run.OUT", true},
    };
    for (const auto& c : cases) EXPECT_EQ(same_file(c.a, c.b), c.same) << c.name;
}

TEST(ProductWriteTest, RefusesTheInputAndPathsWithANul) {
    TempDir dir;
    write_file(dir / "run.xlsx", "a printout named like its workbook");
    const ProductTarget target{dir.path, "run", {dir / "run.xlsx"}};
    CaptureSink sink;
    EXPECT_FALSE(can_write_product(target.path(".xlsx"), target, &sink));
    EXPECT_TRUE(can_write_product(target.path(".h5"), target, &sink));
    const fs::path nul = dir / (std::string("case.PRN") + '\0' + ".xlsx");
    EXPECT_FALSE(can_write_product(nul, target, &sink));
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "Error: " + (dir / "run.xlsx").string() +
                                  " is the file the results were read from; it is not written over.",
                              "Error: Cannot access " + (dir / "case.PRN").string() +
                                  "\\0.xlsx. The path holds a NUL character."}));
}

TEST(ProductFile, StaleTemporariesOfTheSameProductAreRemoved) {
    TempDir dir;
    // A process that has ended: its temporaries are stale.
    std::string out;
    ASSERT_EQ(run_command("sh -c 'echo $$'", &out), 0);
    const long dead = std::stol(out);
    const std::string mark(ProductFile::TEMP_MARK);
    const fs::path stale = dir / (".a.xlsx" + mark + std::to_string(dead) + "-1.tmp");
    const fs::path live = dir / (".a.xlsx" + mark + std::to_string(::getpid()) + "-2.tmp");
    const fs::path old_live = dir / (".a.xlsx" + mark + std::to_string(::getpid()) + "-3.tmp");
    const fs::path other_product = dir / (".b.xlsx" + mark + std::to_string(dead) + "-4.tmp");
    for (const auto& p : {stale, live, old_live, other_product}) write_file(p, std::string(1000, 'x'));
    fs::last_write_time(old_live, fs::file_time_type::clock::now() - std::chrono::hours(48));
    {
        ProductFile product(dir / "a.xlsx");
        EXPECT_FALSE(product.in_place());
        EXPECT_EQ(product.temp().parent_path(), dir.path);
        EXPECT_EQ(product.temp().filename().string().rfind(".a.xlsx" + mark + std::to_string(::getpid()) + "-", 0), 0u);
        write_file(product.temp(), "new workbook");
        product.commit();
    }
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(old_live));
    EXPECT_TRUE(fs::exists(live));           // a running process's write
    EXPECT_TRUE(fs::exists(other_product));  // another product's
    EXPECT_EQ(read_file(dir / "a.xlsx"), "new workbook");
    {
        // Not committed: the temporary goes, the product stays.
        ProductFile product(dir / "a.xlsx");
        write_file(product.temp(), "half a workbook");
    }
    EXPECT_EQ(read_file(dir / "a.xlsx"), "new workbook");
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path)) (void)e, ++files;
    EXPECT_EQ(files, 3u);  // a.xlsx, live, other_product
}
