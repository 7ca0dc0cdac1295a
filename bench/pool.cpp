// bench_pool [PRINTOUT [N]]
//
// 1. Pool overhead: N files (default 200) whose chain has no step at all, so
//    a task is only its hand-out, the status row, the done entry and the
//    controller's wait. Timed with one worker and with the pool's own size;
//    the figure is wall time per file, worker starts included.
// 2. When PRINTOUT is given: twenty copies of it with Excel
//    and H5 through the pool of this machine's size, against the same twenty
//    through the single-file pipeline one after another in this process.
// The workers are the tarnwick program beside this benchmark. Their status
// lines go to /dev/null while timing.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run/TW_multifile_pool.h"
#include "run/TW_run.h"
#include "bench_util.h"
#include "platform/worker.h"

namespace fs = std::filesystem;
using namespace tw;

namespace {

struct NoUi : ControllerUi {
    void final_refresh() override {}
    void set_label(const std::string&) override {}
    void error_dialog(const std::string&, const std::string&) override {}
    void show_complete() override {}
    void completion_dialog(bool, const std::string&, const std::string&) override {}
    void close_window() override {}
};

Settings record(const std::vector<fs::path>& paths, const std::string& file_type, const std::vector<std::string>& out) {
    Settings s;
    SettingList l, o;
    for (const auto& p : paths) l.emplace_back(p.string());
    for (const auto& x : out) o.emplace_back(x);
    s.set("ses_output_str", l);
    s.set("file_type", file_type);
    s.set("output", o);
    s.set("conversion", "");
    s.set("simtime", -1);
    return s;
}

// Runs the pool with standard output and error silenced; returns wall seconds and the error count.
std::pair<double, size_t> timed_pool(const Settings& s, size_t workers) {
    std::fflush(stdout);
    const int saved_out = dup(1), saved_err = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const auto t0 = std::chrono::steady_clock::now();
    PoolRun run(s, PoolRun::Options{workers, {}, {}});
    NoUi ui;
    run.processing_pool(ui);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fflush(stdout);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(null);
    close(saved_out);
    close(saved_err);
    return {secs, run.manager().error_messages().size()};
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path printout = argc > 1 ? fs::path(argv[1]) : fs::path();
    const int n = argc > 2 ? std::atoi(argv[2]) : 200;
    set_worker_executable(platform::own_executable().parent_path() / "tarnwick");
    const size_t machine = pool_size(platform::processor_count(), 20);
    std::printf("processors %u, pool size for 20 files %zu\n", platform::processor_count(), machine);

    const fs::path tmp = fs::temp_directory_path() / ("tw-bench-pool-" + std::to_string(getpid()));
    fs::create_directories(tmp);

    // 1. Overhead: H5 files and only the summary, which the controller does
    // not reach for (no "Summary" item): no step runs.
    std::vector<fs::path> fake;
    for (int i = 0; i < n; ++i) fake.push_back(tmp / ("f" + std::to_string(i) + ".h5"));
    const Settings nothing = record(fake, "H5_file", {});
    for (size_t w : {size_t(1), std::max<size_t>(machine, 2)}) {
        std::vector<double> per;
        for (int rep = 0; rep < 3; ++rep) per.push_back(timed_pool(nothing, w).first / n * 1000.0);
        std::printf("pool overhead, %d files without steps, %zu worker(s): %.2f ms per file (median of 3)\n", n, w,
                    bench::median(per));
    }

    // 2. Twenty printouts.
    if (printout.empty() || !fs::exists(printout)) {
        std::printf("no printout given: no twenty-printout run\n");
        fs::remove_all(tmp);
        return 0;
    }
    std::vector<fs::path> twenty;
    for (int i = 0; i < 20; ++i) {
        twenty.push_back(tmp / ("normal" + std::to_string(i) + ".PRN"));
        fs::copy_file(printout, twenty.back(), fs::copy_options::overwrite_existing);
    }
    const Settings products = record(twenty, "output_file", {"Excel", "H5_file"});
    const auto [pool_secs, errors] = timed_pool(products, machine);
    std::printf("20 x %s, Excel + H5, pool of %zu: %.2f s (%.0f ms per file), %zu error(s)\n",
                printout.filename().string().c_str(), machine, pool_secs, pool_secs / 20 * 1000, errors);
    if (machine < 2) {
        const auto [two_secs, two_errors] = timed_pool(products, 2);
        std::printf("20 x %s, Excel + H5, pool of 2 (one per processor): %.2f s (%.0f ms per file), %zu error(s)\n",
                    printout.filename().string().c_str(), two_secs, two_secs / 20 * 1000, two_errors);
    }

    bench::Quiet quiet;
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& p : twenty) {
        Settings one = record({p}, "output_file", {"Excel", "H5_file"});
        single_sim(one, &quiet);
    }
    const double seq = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("20 x %s, Excel + H5, single-file pipeline in turn in this process: %.2f s (%.0f ms per file)\n",
                printout.filename().string().c_str(), seq, seq / 20 * 1000);
    fs::remove_all(tmp);
    return 0;
}
