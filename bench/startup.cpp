// bench_startup [N]
//
// The start-up of the programs as a script sees it: N rounds (default 101)
// of three fresh processes in turn, so that all three see the same machine:
//   /bin/true
//   tarnwick --batch with a record that is refused (its printout is missing)
//   tw-dump with an unknown option
// Prints the median wall time of each, the ratio of the medians to
// /bin/true and the median of the rounds' own ratios, and the shared
// libraries each program loads (the dynamic loader's own count, LD_DEBUG),
// naming any window, network or profiler library among them.
//
// The programs are looked for beside this benchmark (the build folder); the
// benchmark reports itself skipped when they are not built. Their log lines
// go to a temporary folder, not the user's.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_util.h"

using namespace tw::bench;
namespace fs = std::filesystem;

namespace {

struct Program {
    std::string name;
    std::vector<std::string> argv;
    int status;  // the exit status it is expected to end with
};

// The shared objects the dynamic loader initialised in one run of the
// program (the program itself not counted).
std::vector<std::string> loaded_libraries(const Program& p, const fs::path& dir) {
    const fs::path out = dir / ("ld-" + p.name);
    if (fresh_process_seconds(p.argv, {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + out.string()}, p.status) < 0) return {};
    std::set<std::string> libs;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind(out.filename().string() + ".", 0) != 0) continue;
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find("calling init: ");
            if (at != std::string::npos) libs.insert(line.substr(at + 14));
        }
        fs::remove(e.path());
    }
    return {libs.begin(), libs.end()};
}

std::string unwanted(const std::vector<std::string>& libs) {
    std::string found;
    for (const auto& l : libs) {
        const std::string name = fs::path(l).filename().string();
        for (const char* kind : {"libQt", "libcurl", "libgnutls", "libkrb5", "libldap", "libprofiler", "libtcmalloc"})
            if (name.rfind(kind, 0) == 0) found += (found.empty() ? "" : " ") + name;
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
    const fs::path build = fs::canonical("/proc/self/exe").parent_path();
    const fs::path tarnwick = build / "tarnwick", dump = build / "tw-dump";
    for (const fs::path& p : {tarnwick, dump}) {
        if (!fs::exists(p)) {
            std::printf("skipped: %s is not built\n", p.string().c_str());
            return 0;
        }
    }
    char tmpl[] = "/tmp/tw-bench-startup-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path tmp = tmpl;
    ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    const std::string record = "{'ses_output_str': ['" + (tmp / "missing" / "case.OUT").string() +
                               "'], 'file_type': 'output_file', 'output': ['Excel'], 'conversion': '', "
                               "'simtime': -1}";
    const std::vector<Program> programs = {
        {"true", {"/bin/true"}, 0},
        {"tarnwick --batch (refused record)", {tarnwick.string(), "--batch", "--settings", record}, 1},
        {"tw-dump --bogus", {dump.string(), "--bogus"}, 2},
    };
    const std::map<std::string, double> targets = {{programs[1].name, 3.0}, {programs[2].name, 2.0}};

    std::vector<std::vector<double>> t(programs.size());
    for (int k = 0; k < n; ++k) {
        for (size_t i = 0; i < programs.size(); ++i) {
            const double s = fresh_process_seconds(programs[i].argv, {}, programs[i].status);
            if (s < 0) {
                std::printf("%s did not end with exit status %d\n", programs[i].name.c_str(), programs[i].status);
                fs::remove_all(tmp);
                return 1;
            }
            t[i].push_back(s);
        }
    }

    std::printf("rounds %d (each: the three programs in turn)\n", n);
    const double base = median(t[0]);
    std::printf("%-36s %8.2f ms\n", programs[0].name.c_str(), base * 1e3);
    for (size_t i = 1; i < programs.size(); ++i) {
        std::vector<double> ratios;
        for (int k = 0; k < n; ++k) ratios.push_back(t[i][k] / t[0][k]);
        std::printf("%-36s %8.2f ms  %5.2fx /bin/true (rounds' median %5.2fx; target <= %.0fx)\n",
                    programs[i].name.c_str(), median(t[i]) * 1e3, median(t[i]) / base, median(ratios),
                    targets.at(programs[i].name));
    }
    for (size_t i = 1; i < programs.size(); ++i) {
        const auto libs = loaded_libraries(programs[i], tmp);
        const std::string bad = unwanted(libs);
        std::printf("%-36s %zu shared libraries%s%s\n", programs[i].name.c_str(), libs.size(),
                    bad.empty() ? "" : ", among them ", bad.c_str());
    }
    fs::remove_all(tmp);
    return 0;
}
