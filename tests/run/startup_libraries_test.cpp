// The shared libraries the programs that run without a window load, as the
// dynamic loader reports them (LD_DEBUG=libs, one file per process, the
// pool's workers and the H5 reading's copies included): never a window
// library, the CPU profiler, or the network libraries of HDF5's S3 driver
// (which a shared HDF5 library, also one a filter plugin brings, would load).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_test_util.h"

namespace fs = std::filesystem;
using namespace tw::test;

namespace {

// The shared objects every process of a command initialised, and how many
// processes there were.
struct Loaded {
    std::set<std::string> names;  // file names
    size_t processes = 0;
};

Loaded run_and_list_libraries(const std::string& command, int expected_status, const fs::path& dir) {
    const fs::path ld = dir / "ld";
    fs::create_directories(ld);
    const int status =
        run_command("LD_DEBUG=libs LD_DEBUG_OUTPUT=" + shell_quote((ld / "libs").string()) + " " + command +
                    " >/dev/null 2>&1");
    EXPECT_EQ(status, expected_status) << command;
    Loaded loaded;
    for (const auto& e : fs::directory_iterator(ld)) {
        ++loaded.processes;
        std::istringstream in(read_file(e.path()));
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("calling init: ");
            if (at != std::string::npos) loaded.names.insert(fs::path(line.substr(at + 14)).filename().string());
        }
    }
    fs::remove_all(ld);
    return loaded;
}

std::string unwanted_among(const std::set<std::string>& names) {
    std::string found;
    for (const auto& name : names)
        for (const char* kind : {"libQt", "libcurl", "libgnutls", "libssl", "libkrb5", "libgssapi", "libldap",
                                 "libprofiler", "libtcmalloc", "libhdf5"})
            if (name.rfind(kind, 0) == 0) found += name + " ";
    return found;
}

}  // namespace

TEST(StartupLibraries, ProgramsWithoutAWindowLoadNoWindowNetworkOrProfilerLibrary) {
    if (!fs::exists(tarnwick_path()) || !fs::exists(binary_dir() / "tw-dump"))
        GTEST_SKIP() << "tarnwick or tw-dump not built";
    TempDir dir;
    for (const char* name : {"a.PRN", "b.PRN"}) fs::copy_file(data_dir() / "si_walls.PRN", dir / name);
    const std::string tarnwick = shell_quote(tarnwick_path().string());
    const std::string dump = shell_quote((binary_dir() / "tw-dump").string());
    const auto record = [](const std::vector<fs::path>& paths) {
        return shell_quote(record_text(paths, "output_file", "['H5_file']"));
    };

    struct Case {
        const char* what;
        std::string command;
        int status;
        size_t processes;  // at least
    };
    const std::vector<Case> cases = {
        {"a record refused (its printout is missing)",
         tarnwick + " --batch --settings " + record({dir / "missing.PRN"}), 1, 1},
        {"two printouts to H5 files by the pool's worker",
         tarnwick + " --batch --settings " + record({dir / "a.PRN", dir / "b.PRN"}), 0, 2},
        {"tw-dump refusing an unknown option", dump + " --bogus", 2, 1},
        {"tw-dump reading an H5 file", dump + " " + shell_quote((dir / "a.h5").string()), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Loaded loaded = run_and_list_libraries(c.command, c.status, dir.path);
        EXPECT_GE(loaded.processes, c.processes);
        // The loader's report was read: the C library is in every process.
        EXPECT_EQ(loaded.names.count("libc.so.6"), 1u);
        EXPECT_EQ(unwanted_among(loaded.names), "");
    }
    EXPECT_TRUE(fs::exists(dir / "b.h5"));
}
