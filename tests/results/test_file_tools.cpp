// Result file names, the printout name of an input file and the write test.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process_id.h"
#include "results/TW_file_tools.h"
#include "results_support.h"
#include "test_support.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

// Each case passes an input path and an executable path. The expected paths show how the suffix is
// chosen: "ses41" anywhere in the executable text, in either case, gives .PRN, and any other
// executable gives .OUT. The input's last suffix is replaced, so "east.portal.ses" keeps "portal".
// An input with no suffix gets one added.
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
    // The streamed input and executable name the failing case, because a check inside a loop
    // otherwise shows only the two paths compared.
    for (const auto& c : cases)
        EXPECT_EQ(output_from_input(c.input, c.exe), fs::path(c.expected)) << c.input << " " << c.exe;
}

// Two conversions that cannot succeed: "/runs/a.INP" with an empty executable, and "/runs/" (no
// file name) with a usable executable. Both must come back unchanged, and both must write the
// debug line to standard error.
TEST(OutputFromInput, UnchangedWithDebugLineWhenSuffixCannotBeReplaced) {
    for (const char* input : {"/runs/a.INP", "/runs/"}) {
        // "/runs/" gets a real executable, so its failure comes from the path alone. "/runs/a.INP"
        // is a normal input and gets the empty executable.
        const char* exe = std::string(input) == "/runs/" ? "C:/SES/ses41.exe" : "";
        ::testing::internal::CaptureStderr();
        fs::path out = output_from_input(input, exe);
        // Read at once, so the capture holds only this conversion's output. Reading it also ends
        // the capture before the next pass starts a new one.
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, fs::path(input));
        // The match is on a substring, so other text in the log does not matter. The double space
        // after "DEBUG -" is part of the expected text.
        EXPECT_NE(log.find("DEBUG -  Error in 'output_from_input' when converting file strings"), std::string::npos)
            << log;
    }
}

// The folder and stem of the metadata "file_path" are kept and the suffix is appended as given. So
// "-500.vsdx" joins the stem with no dot, and ".PRN" on "a.PRN" gives the same path back.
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
    // The same cases run under three ses_version texts, so the result must not depend on the unit
    // state.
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
    // A std::string in place of an fs::path. The result "/r/x.y.xlsx" shows that only the last
    // suffix ".OUT" is dropped.
    meta.set("file_path", std::string("/r/x.y.OUT"));
    EXPECT_EQ(get_results_path2(meta, ".xlsx"), fs::path("/r/x.y.xlsx"));
    // Metadata without any file_path must throw rather than return some path.
    EXPECT_THROW(get_results_path2(OutputMetaData{}, ".xlsx"), std::exception);
}

// The default suffix is ".h5", and "h5" and ".h5" give the same result. Only the last suffix is
// replaced ("a.b.OUT" keeps "a.b"), a path without a suffix gets one added, and a path with no
// file name throws.
TEST(FileWithSuffix, ReplacesTheLastSuffix) {
    EXPECT_EQ(get_file_path_with_suffix("/r/a.OUT"), fs::path("/r/a.h5"));
    EXPECT_EQ(get_file_path_with_suffix("/r/a.OUT", "h5"), fs::path("/r/a.h5"));
    EXPECT_EQ(get_file_path_with_suffix("/r/a.b.OUT", ".tw"), fs::path("/r/a.b.tw"));
    EXPECT_EQ(get_file_path_with_suffix("/r/a", "xlsx"), fs::path("/r/a.xlsx"));
    EXPECT_THROW(get_file_path_with_suffix("/r/", ".h5"), std::exception);
}

// can_write_file only tests and never writes. The existing file keeps both its content and its
// modification time, and a new name in an existing folder is accepted without being created.
TEST(CanWriteFile, ExistingFileIsAcceptedAndLeftUntouched) {
    TempDir dir;
    const fs::path p = dir / "a.xlsx";
    write_file(p, "content");
    // The time is set 48 hours back, so any write or touch during the check would move it visibly
    // toward now.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(p, old_time);
    CaptureSink sink;
    // The sink collects the messages; an empty list shows that accepting a path produces no
    // message.
    EXPECT_TRUE(can_write_file(p, &sink));
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(read_file(p), "content");
    EXPECT_EQ(fs::last_write_time(p), old_time);
    // A new file in an existing folder.
    EXPECT_TRUE(can_write_file(dir / "new.xlsx", &sink));
    // The accepted new file must still not exist afterwards.
    EXPECT_FALSE(fs::exists(dir / "new.xlsx"));
    EXPECT_TRUE(sink.lines.empty());
}

// Each refused path yields exactly one message, and the message names the part that fails.
TEST(CanWriteFile, RefusalsAndTheirMessages) {
    TempDir dir;
    write_file(dir / "plain", "x");
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        std::string message;
    };
    // For "missing/deeper/a.xlsx" the file's own folder "missing/deeper" is named, even though the
    // folder above it is missing too. A plain file used as a folder and a folder used as the
    // target each get their own wording.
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
        // Checked with ASSERT so the test stops before sink.lines[0] is read when no message came.
        ASSERT_EQ(sink.lines.size(), 1u) << c.path;
        EXPECT_EQ(sink.lines[0], c.message);
    }
}

// With a null sink the same message goes to standard output, prefixed "Run msg: " and ended by a
// newline.
TEST(CanWriteFile, WithoutWindowTheMessageGoesToStandardOutput) {
    TempDir dir;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(can_write_file(dir / "nope" / "a.h5", nullptr));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Run msg: Error: Directory " + (dir / "nope").string() + " does not exist.\n");
}

// A read-only file stands for one held by another program.
TEST(CanWriteFile, LockedFileIsRefusedWithTheCloseItMessage) {
    TempDir dir;
    const fs::path p = dir / "locked.xlsx";
    write_file(p, "held");
    make_read_only(p);
    // The check runs inside run_unprivileged, because a superuser could write the read-only file
    // anyway. The lambda returns "true" or "false" followed by each message on its own line, so
    // one string comparison covers both the answer and the message.
    std::string out = run_unprivileged([&] {
        CaptureSink sink;
        bool ok = can_write_file(p, &sink);
        std::string r = ok ? "true" : "false";
        for (const auto& l : sink.lines) r += "\n" + l;
        return r;
    });
    EXPECT_EQ(out, "false\nError: Cannot write to " + p.string() +
                       ". File may be open in another program. Please close it and try again.");
    // The refused file keeps its content.
    EXPECT_EQ(read_file(p), "held");
}

// ---------------------------------------------------------------------------
// A product never replaces the file it was made from.

TEST(SameFile, ComparesWhatTheSystemOpens) {
    // same_file compares the files the system opens, not the path texts. The folder "sub" exists
    // only so the ".." step below resolves.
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
    // The name holds a NUL byte. Passed to the system as a C string it ends after "run.OUT", so it
    // opens the same file.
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
    // A symbolic link, a hard link, a ".." step, a relative path and the NUL-cut name all count as
    // the same file. A copy with equal content and a path that does not exist yet do not.
    for (const auto& c : cases) EXPECT_EQ(same_file(c.a, c.b), c.same) << c.name;
}

TEST(ProductWriteTest, RefusesTheInputAndPathsWithANul) {
    TempDir dir;
    write_file(dir / "run.xlsx", "a printout named like its workbook");
    // The fields are the folder, the stem and the files the results were read from. Here
    // "run.xlsx" is one of those inputs, so the .xlsx product would write over its own source.
    const ProductTarget target{dir.path, "run", {dir / "run.xlsx"}};
    CaptureSink sink;
    EXPECT_FALSE(can_write_product(target.path(".xlsx"), target, &sink));
    // ".h5" names no input, so it is accepted and adds no message.
    EXPECT_TRUE(can_write_product(target.path(".h5"), target, &sink));
    const fs::path nul = dir / (std::string("case.PRN") + '\0' + ".xlsx");
    EXPECT_FALSE(can_write_product(nul, target, &sink));
    // Exactly two messages. In the NUL message the byte is written out as the two characters
    // backslash and zero.
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "Error: " + (dir / "run.xlsx").string() +
                                  " is the file the results were read from; it is not written over.",
                              "Error: Cannot access " + (dir / "case.PRN").string() +
                                  "\\0.xlsx. The path holds a NUL character."}));
}

// A temporary file of a product is removed when the next write of that
// product starts only when it is surely stale: one of this host and process
// id namespace whose process has ended, one of another host (or namespace,
// or of the earlier form without a host) once it is older than a day.
TEST(ProductFile, StaleTemporariesOfTheSameProductAreRemoved) {
    TempDir dir;
    // A process that has ended: its temporaries are stale here.
    std::string out;
    // The shell prints its own process id and exits, so the number names a process that has ended.
    ASSERT_EQ(run_command("sh -c 'echo $$'", &out), 0);
    const std::string dead = std::to_string(std::stol(out));
    const std::string live = std::to_string(::getpid());
    const std::string here = platform::process_place();
    // The host is everything before the last '-' of process_place(). Adding "-1" to it gives a
    // name standing for another namespace on this host.
    const std::string host = here.substr(0, here.rfind('-'));
    const std::string other_namespace = host + "-1";
    const std::string mark(ProductFile::TEMP_MARK);
    // A second case with the same host, process and mark must end differently. That is why a few
    // cases use their own hex tails, which keeps every file name distinct.
    const std::string rnd = "-0123456789abcdef.tmp";
    struct Case {
        const char* name;
        std::string file;
        int age_hours;
        bool removed;
    };
    // Removal holds only for two kinds: a file of this host and namespace whose process has ended,
    // or a file from elsewhere older than 24 hours. A running process's file stays even at 48
    // hours, and the file of product "b" stays at any age.
    const Case cases[] = {
        {"this host, process ended", ".a.xlsx" + mark + here + "-" + dead + rnd, 0, true},
        {"this host, process runs", ".a.xlsx" + mark + here + "-" + live + rnd, 0, false},
        {"this host, process runs, two days old", ".a.xlsx" + mark + here + "-" + live + "-1123456789abcdef.tmp", 48, false},
        {"another host, fresh", ".a.xlsx" + mark + "build-07.example.org-4026531836-" + dead + rnd, 0, false},
        {"another host, two hours old", ".a.xlsx" + mark + "build-07-4026531836-" + dead + rnd, 2, false},
        {"another host, older than a day", ".a.xlsx" + mark + "build-08-4026531836-" + live + rnd, 25, true},
        {"this host, another namespace, fresh", ".a.xlsx" + mark + other_namespace + "-" + dead + rnd, 0, false},
        {"this host, another namespace, older than a day", ".a.xlsx" + mark + other_namespace + "-" + live + "-2123456789abcdef.tmp", 30, true},
        {"earlier form without a host, fresh", ".a.xlsx" + mark + dead + "-1.tmp", 0, false},
        {"earlier form without a host, older than a day", ".a.xlsx" + mark + dead + "-2.tmp", 26, true},
        {"another product's", ".b.xlsx" + mark + here + "-" + dead + rnd, 48, false},
    };
    for (const auto& c : cases) {
        write_file(dir / c.file, std::string(1000, 'x'));
        // Backdating the modification time stands in for real age, so the age cases need no
        // waiting.
        fs::last_write_time(dir / c.file, fs::file_time_type::clock::now() - std::chrono::hours(c.age_hours));
    }
    {
        ProductFile product(dir / "a.xlsx");
        EXPECT_FALSE(product.in_place());
        // The folder is writable, so the temporary sits beside the product rather than being
        // written in place.
        EXPECT_EQ(product.temp().parent_path(), dir.path);
        // Its own name: the host and namespace, then the process id.
        EXPECT_EQ(product.temp().filename().string().rfind(".a.xlsx" + mark + here + "-" + live + "-", 0), 0u)
            << product.temp();
        write_file(product.temp(), "new workbook");
        // commit puts the temporary's content at a.xlsx. The stale files are checked only after
        // the block, once construction, commit and destruction have all run.
        product.commit();
    }
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.file), !c.removed) << c.name;
    EXPECT_EQ(read_file(dir / "a.xlsx"), "new workbook");
    {
        // Not committed: the temporary goes, the product stays.
        ProductFile product(dir / "a.xlsx");
        write_file(product.temp(), "half a workbook");
    }
    // Destruction without commit leaves the committed content untouched.
    EXPECT_EQ(read_file(dir / "a.xlsx"), "new workbook");
}

namespace {

// Every file of `folder` whose name holds `mark`.
std::vector<std::string> files_marked(const fs::path& folder, std::string_view mark) {
    // Only names are collected. The order of a directory listing is unspecified, which matters
    // little here because every caller compares the result with an empty list.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(mark) != std::string::npos) out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

// Where the folder takes no new file, the product is written in place: the
// new content goes over it only when it is complete, and a failure part way
// through the copy (here the file size limit of the process, reached after
// the first MiB) puts the previous content back byte for byte. Nothing is
// left in the temporary folder either way.
TEST(ProductFile, InPlaceWriteRestoresThePreviousProductOnFailure) {
    struct Case {
        const char* name;
        size_t new_bytes;
        rlim_t size_limit;  // RLIM_INFINITY: none
        std::string result; // what the child reports after its output
    };
    TempDir dir;
    // Group and others lose write access to the test folder, so the unprivileged child cannot
    // create or remove entries there.
    fs::permissions(dir.path, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    const fs::path folder = dir / "locked";
    const fs::path temp = dir / "temp";
    fs::create_directory(folder);
    fs::create_directory(temp);
    // Everyone may write the temporary folder, and the sticky bit lets only a file's owner remove
    // that file. TMPDIR points the child here, and the final checks look here for both marks.
    fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
    const fs::path product = folder / "case.h5";
    std::string previous;
    // About 200000 bytes of numbered lines. Every line differs, so a restore that misplaced or
    // dropped bytes would not compare equal.
    for (size_t k = 0; previous.size() < 200000; ++k) previous += "previous line " + std::to_string(k) + "\n";
    // 3u << 20 is 3145728 bytes of new content. Against a limit of 1 << 20 (1048576 bytes) the
    // copy fails part way, while the 200000-byte previous content still fits under the limit when
    // it is put back.
    const Case cases[] = {
        {"failure part way through the copy", 3u << 20, rlim_t{1} << 20,
         "exception: cannot write " + product.string() + ": File too large; the previous content was put back"},
        {"complete copy", 3u << 20, RLIM_INFINITY, "committed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(product, previous);
        // The product is readable and writable by others, so the child can open it for writing
        // even though the folder refuses new files.
        fs::permissions(product, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                     fs::perms::others_write, fs::perm_options::replace);
        // The folder takes no new file from the writer.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                    fs::perms::others_exec, fs::perm_options::replace);
        struct stat before{};
        // The inode is recorded so the test can later show the same file was overwritten, not
        // replaced by a new one.
        ASSERT_EQ(::stat(product.c_str(), &before), 0);
        std::string content(c.new_bytes, '\0');
        // A cycle of 23 letters differs from the previous text, so a partly written product cannot
        // pass as either version.
        for (size_t k = 0; k < content.size(); ++k) content[k] = static_cast<char>('a' + k % 23);
        const std::string got = run_unprivileged([&]() -> std::string {
            // If the child can still write the folder, locking has no effect here. The case is
            // then skipped below instead of failing.
            if (::access(folder.c_str(), W_OK) == 0) return "the folder takes new files";
            ::setenv("TMPDIR", temp.c_str(), 1);
            ProductFile file(product);
            if (!file.in_place()) return "not in place";
            write_file(file.temp(), content);
            // With SIGXFSZ ignored, passing RLIMIT_FSIZE makes the write fail with "File too
            // large" instead of killing the child. The expected message carries that text.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.size_limit, c.size_limit};
            // The limit is set after the temporary is written in full, so only commit's own writes
            // are limited.
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "cannot limit the file size";
            file.commit();
            return "committed";
        });
        // The child's output may hold earlier lines, so only the text after the last newline is
        // compared with the expected result.
        const std::string last = got.substr(got.rfind('\n') == std::string::npos ? 0 : got.rfind('\n') + 1);
        if (last == "the folder takes new files") GTEST_SKIP() << "the folder cannot be locked here";
        EXPECT_EQ(last, c.result) << got;
        // EXPECT_TRUE on == keeps a failure from printing megabytes of content.
        EXPECT_TRUE(read_file(product) == (c.result == "committed" ? content : previous)) << "product changed";
        struct stat after{};
        ASSERT_EQ(::stat(product.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);  // the same file, written in place
        EXPECT_EQ(files_marked(temp, ProductFile::TEMP_MARK), std::vector<std::string>{});
        EXPECT_EQ(files_marked(temp, ProductFile::PREVIOUS_MARK), std::vector<std::string>{});
        EXPECT_EQ(files_marked(folder, ProductFile::TEMP_MARK), std::vector<std::string>{});
        // Owner access to the folder is restored before the next case locks it again.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
}
