// A stored result file so damaged that the HDF5 library itself crashes
// reading it: the reading is a failure with its line, never the end of the
// program, for the reader, tw-dump, the single-file pipeline of the windows
// and a run of tarnwick --batch.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"
#include "results/TW_h5.h"
#include "run/TW_run.h"
#include "run_test_util.h"
#include "test_support.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

std::string read_failure(const fs::path& file) {
    try {
        read_h5_file(file);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

// A file of format version 1 keeps its attribute texts in HDF5's global heap;
// a flipped byte in the heap's object sizes crashes the library's own reading
// of them. Every third byte of the heap's first 512 flipped in turn (a run of
// crashing positions is seven bytes long): each read gives the tables or a
// failure with the reader's line, and some of them are such crashes, which the
// reading survives.
TEST(DamagedResultFile, ACrashInsideTheHdf5LibraryIsAFailureLine) {
    if (!python_has("h5py")) GTEST_SKIP() << "/usr/bin/python3 with h5py is not available";
    TempDir dir;
    fs::copy_file(data_dir() / "si_walls.PRN", dir / "walls.PRN");
    {
        const ParseResult parsed = parse_file(dir / "walls.PRN", nullptr, Conversion::None);
        require_made(save_h5_file(parsed.data, parsed.meta));
    }
    std::string out;
    ASSERT_EQ(run_python("h5_to_version1.py", {(dir / "walls.h5").string()}, &out), 0) << out;
    ASSERT_EQ(read_failure(dir / "walls.h5"), "");
    const std::string good = read_file(dir / "walls.h5");
    const size_t heap = good.find("GCOL");
    ASSERT_NE(heap, std::string::npos) << "no global heap in a version-1 file";

    const std::string prefix = "Failed to read H5 file with HDF5 ";
    int crashes = 0;
    std::string wrong;
    const fs::path sample = dir / "crash.h5";
    for (size_t pos = heap; pos < std::min(good.size(), heap + 512); pos += 3) {
        std::string bad = good;
        bad[pos] = static_cast<char>(static_cast<unsigned char>(bad[pos]) ^ 0xFFu);
        write_file(dir / "f.h5", bad);
        const std::string what = read_failure(dir / "f.h5");
        if (what.empty()) continue;
        if (what.rfind(prefix, 0) != 0) wrong += "byte " + std::to_string(pos) + ": " + what + "\n";
        // The library's crash ends the copy by a signal, or (under a
        // sanitizer, which checks the library's copying of memory) with its
        // report: both are told as a damaged file.
        if (what.find("; the file is damaged") != std::string::npos) {
            EXPECT_NE(what.find((dir / "f.h5").string() + "; the file is damaged"), std::string::npos) << what;
            if (crashes++ == 0) write_file(sample, bad);
        }
    }
    EXPECT_EQ(wrong, "");
    ASSERT_GT(crashes, 0) << "no flipped byte crashed the library: the reading's containment is not tried";

    // tw-dump: exit status 1 and the failure line.
    out.clear();
    const int dump = run_command(shell_quote((binary_dir() / "tw-dump").string()) + " " + shell_quote(sample.string()) +
                                     " 2>&1",
                                 &out);
    EXPECT_EQ(dump, 1) << out;
    EXPECT_NE(out.find(prefix), std::string::npos) << out;
    EXPECT_NE(out.find("; the file is damaged"), std::string::npos) << out;

    // The single-file pipeline, as the main window runs it: the reading's
    // failure reaches the caller with its reason, and nothing is made.
    {
        Settings record = parse_settings_literal(record_text({sample}, "H5_file", "['Excel']"));
        LineSink sink;
        try {
            single_sim(record, &sink);
            ADD_FAILURE() << "the damaged file was read";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("; the file is damaged"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(dir / "crash.xlsx"));
    }

    // tarnwick --batch with the file as a stored result: the reading fails
    // with its reason and the run ends with 1.
    if (!fs::exists(tarnwick_path())) GTEST_SKIP() << "tarnwick not built";
    const ProgramRun r = run_tarnwick({"--batch", "--settings", record_text({sample}, "H5_file", "['Excel']")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("; the file is damaged"), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir / "crash.xlsx"));
}
