// bench_envelope STAGGERED_PRINTOUT LONG_PRINTOUT [N]
//
// The envelope against the average of the same five H5 files, each made by a
// whole process of its own (this program started again with --one), timed
// as the median of N runs (default 5, the two in turns): the wall time, the
// processor time of the process and of the copies it reads in, and the
// process's peak memory:
//   - five staggered runs: the first printout parsed once and stored five
//     times, each copy's numbers changed as another headway would change
//     them (scaled by 0.90 to 1.10 and its trains' times shifted);
//   - five copies of the second printout's results as they are.
// The envelope has two criteria (Air_Velocity and Air_Temp) so that its
// exceedances are counted too. Prints both figures and their ratio.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "analysis/TW_average.h"
#include "analysis/TW_envelope.h"
#include "bench_util.h"
#include "parser/TW_parser.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::bench;

namespace {

// --one average|envelope H5...: one product, exit status 0 when it was made.
int one(int argc, char** argv) {
    const std::string what = argv[2];
    std::vector<std::string> paths(argv + 3, argv + argc);
    Quiet quiet;
    EnvelopeOptions options;
    options.criteria = {{"Air_Velocity", 2000.0}, {"Air_Temp", 95.0}};
    const ProductOutcome made =
        what == "average" ? average_outputs(paths, &quiet) : envelope_outputs(paths, options, &quiet);
    if (!made.ok()) std::fprintf(stderr, "%s\n", made.reason().c_str());
    // The peak of this program's own memory (the kernel's figure for a child
    // also holds what its parent held when it was copied).
    std::printf("peak_kb %ld\n", peak_rss_kb());
    return made.ok() ? 0 : 1;
}

// Wall seconds, processor seconds (its own and its children's) and peak
// resident kB of one whole run of this program.
struct Whole {
    double seconds = -1;
    double cpu = 0;
    long peak_kb = 0;
};

Whole run_whole(const std::string& self, const std::string& what, const std::vector<fs::path>& h5) {
    std::vector<std::string> argv = {self, "--one", what};
    for (const auto& p : h5) argv.push_back(p.string());
    int out[2];
    if (pipe(out) != 0) return {};
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(self.c_str(), args.data());
        _exit(127);
    }
    close(out[1]);
    std::string said;
    char buf[256];
    for (ssize_t got; (got = read(out[0], buf, sizeof buf)) != 0;)
        if (got > 0) said.append(buf, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    rusage use{};
    while (wait4(pid, &status, 0, &use) < 0) {
    }
    const auto t1 = std::chrono::steady_clock::now();
    Whole w;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return w;
    w.seconds = std::chrono::duration<double>(t1 - t0).count();
    w.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    const size_t at = said.rfind("peak_kb ");
    if (at != std::string::npos) w.peak_kb = std::atol(said.c_str() + at + 8);
    return w;
}

// Scales every real value column by `factor` and shifts TRA's times by `shift`.
void edit(ResultSet& data, double factor, double shift) {
    for (auto& [code, table] : data) {
        for (auto& c : table.columns)
            if (c.is_real())
                for (double& v : c.f) v *= factor;
        if (code == "TRA" && shift != 0) {
            const size_t k = table.level_pos("Time");
            if (k != npos && table.index[k].is_real())
                for (double& t : table.index[k].f) t += shift;
        }
    }
}

std::vector<fs::path> store_five(const fs::path& printout, const fs::path& dir, bool staggered) {
    Quiet quiet;
    const ParseResult parsed = parse_file(printout.string(), &quiet, Conversion::None);
    std::vector<fs::path> h5;
    for (int k = 0; k < 5; ++k) {
        ResultSet data = parsed.data;
        if (staggered) edit(data, 0.90 + 0.05 * k, 5.0 * k);
        const std::string stem = (staggered ? "stag-d" : "long-") + std::to_string(10 * (k + 1));
        const ProductOutcome saved = save_h5_file(data, parsed.meta, ProductTarget{dir, stem, {}});
        if (!saved.ok()) {
            std::fprintf(stderr, "%s\n", saved.reason().c_str());
            std::exit(1);
        }
        h5.push_back(dir / (stem + ".h5"));
    }
    return h5;
}

void measure(const std::string& self, const char* label, const std::vector<fs::path>& h5, int n) {
    std::vector<double> avg, env, avg_cpu, env_cpu;
    long avg_kb = 0, env_kb = 0;
    // In turns, so that a change of the machine's load meets both.
    for (int i = 0; i < n; ++i) {
        const Whole a = run_whole(self, "average", h5);
        const Whole e = run_whole(self, "envelope", h5);
        if (a.seconds < 0 || e.seconds < 0) {
            std::fprintf(stderr, "%s: a product was not made\n", label);
            std::exit(1);
        }
        avg.push_back(a.seconds);
        env.push_back(e.seconds);
        avg_cpu.push_back(a.cpu);
        env_cpu.push_back(e.cpu);
        avg_kb = std::max(avg_kb, a.peak_kb);
        env_kb = std::max(env_kb, e.peak_kb);
    }
    const double ma = median(avg), me = median(env), ca = median(avg_cpu), ce = median(env_cpu);
    std::printf("%s: average of 5 H5 files (whole process): median %.3f s wall, %.3f s processor, peak %ld kB\n",
                label, ma, ca, avg_kb);
    std::printf("%s: envelope of 5 H5 files (whole process): median %.3f s wall, %.3f s processor, peak %ld kB\n",
                label, me, ce, env_kb);
    std::printf("%s: envelope / average = %.2f (wall), %.2f (processor), %.2f (memory) over %d runs\n", label,
                me / ma, ce / ca, static_cast<double>(env_kb) / static_cast<double>(avg_kb), n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--one") == 0) return one(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_envelope STAGGERED_PRINTOUT LONG_PRINTOUT [N]\n");
        return 2;
    }
    const int n = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::string self = fs::canonical("/proc/self/exe").string();
    const fs::path dir = fs::temp_directory_path() / ("tw-bench-envelope-" + std::to_string(::getpid()));
    fs::create_directories(dir / "stag");
    fs::create_directories(dir / "long");
    const std::vector<fs::path> stag = store_five(argv[1], dir / "stag", true);
    const std::vector<fs::path> lng = store_five(argv[2], dir / "long", false);
    measure(self, ("five staggered runs of " + fs::path(argv[1]).filename().string()).c_str(), stag, n);
    measure(self, ("five copies of " + fs::path(argv[2]).filename().string()).c_str(), lng, n);
    fs::remove_all(dir);
    return 0;
}
