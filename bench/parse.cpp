// bench_parse PRINTOUT [N]
//
// Parses the printout N times (default 5) into its ResultSet and prints the
// median time, the throughput, the peak resident memory, and, as the baseline
// measured in the same run, the median time of reading the same file and
// counting its lines; then the ratio of the two.
//
// Then the first parse as a user waits for it: N fresh processes that each
// start, parse the printout once and exit, against N runs of `wc -l` on the
// same file, in turn, with the medians and their ratio, the parse's peak
// resident memory against twice the printout and 20 MB, and the same parse
// with MADV_HUGEPAGE ignored (a preloaded shim, libtw_bench_no_huge_pages.so
// beside this program), as on a machine without transparent huge pages.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_util.h"
#include "parser/TW_parser.h"

using namespace tw::bench;

namespace {




size_t read_and_count_lines(const std::filesystem::path& p) {
    std::FILE* f = std::fopen(p.string().c_str(), "rb");
    if (!f) return 0;
    std::string buf(std::filesystem::file_size(p), '\0');
    size_t got = std::fread(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    size_t lines = 0;
    const char* s = buf.data();
    const char* e = s + got;
    while (s < e) {
        const void* nl = std::memchr(s, '\n', static_cast<size_t>(e - s));
        ++lines;
        if (!nl) break;
        s = static_cast<const char*>(nl) + 1;
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    // One parse in this fresh process (the child of the first-parse figure).
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
        Quiet quiet;
        tw::ParseResult r = tw::parse_file(argv[2], &quiet, tw::Conversion::None);
        // The peak of this process alone (what the parent's wait reports
        // includes the parent's own memory, which the spawn shared).
        if (const char* out = std::getenv("TW_BENCH_PEAK_FILE")) std::ofstream(out) << peak_rss_kb() << "\n";
        return r.data.empty() ? 1 : 0;
    }
    if (argc < 2) {
        std::cerr << "usage: bench_parse PRINTOUT [N]\n";
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const int n = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    Quiet quiet;

    std::vector<double> parse_t, base_t;
    size_t tables = 0, rows = 0, lines = 0;
    for (int k = 0; k < n; ++k) {
        base_t.push_back(seconds([&] { lines = read_and_count_lines(path); }));
        parse_t.push_back(seconds([&] {
            tw::ParseResult r = tw::parse_file(path, &quiet, tw::Conversion::None);
            tables = r.data.size();
            rows = 0;
            for (const auto& [code, t] : r.data) rows += t.rows();
        }));
    }
    const double tp = median(parse_t), tb = median(base_t);
    std::printf("file            %s (%.1f MB, %zu lines)\n", path.filename().string().c_str(), mb, lines);
    std::printf("result          %zu tables, %zu rows\n", tables, rows);
    std::printf("runs            %d\n", n);
    std::printf("parse median    %.4f s  (%.1f MB/s)\n", tp, mb / tp);
    std::printf("baseline median %.4f s  (%.1f MB/s, read and count lines)\n", tb, mb / tb);
    std::printf("ratio           %.1fx baseline\n", tp / tb);
    long rss = peak_rss_kb();
    std::printf("peak RSS        %.1f MB  (%.2fx file size)\n", rss / 1024.0, rss / 1024.0 * 1.048576 / mb);

    // Fresh processes, in turn, so that all see the same machine: the parse
    // as the system gives huge pages, the parse with MADV_HUGEPAGE ignored
    // (the shim beside this program, preloaded), and wc -l.
    const std::filesystem::path self_path = std::filesystem::canonical("/proc/self/exe");
    const std::string self = self_path.string();
    const std::filesystem::path shim = self_path.parent_path() / "libtw_bench_no_huge_pages.so";
    const bool have_shim = std::filesystem::exists(shim);
    std::vector<double> fresh_t, small_t, wc_t, fresh_kb, small_kb;
    const std::filesystem::path peak_file =
        std::filesystem::temp_directory_path() / ("tw-bench-peak-" + std::to_string(::getpid()));
    const std::string peak_env = "TW_BENCH_PEAK_FILE=" + peak_file.string();
    auto child_peak = [&] {
        long kb = -1;
        std::ifstream(peak_file) >> kb;
        std::filesystem::remove(peak_file);
        return static_cast<double>(kb);
    };
    bool failed = false;
    for (int k = 0; k < n; ++k) {
        fresh_t.push_back(fresh_process_seconds({self, "--once", path.string()}, {peak_env}));
        fresh_kb.push_back(child_peak());
        if (have_shim) {
            small_t.push_back(fresh_process_seconds({self, "--once", path.string()}, {peak_env, "LD_PRELOAD=" + shim.string()}));
            small_kb.push_back(child_peak());
            failed = failed || small_t.back() < 0;
        }
        wc_t.push_back(fresh_process_seconds({"wc", "-l", path.string()}));
        failed = failed || fresh_t.back() < 0 || wc_t.back() < 0;
    }
    if (failed) {
        std::printf("first parse     could not be measured (a child failed)\n");
        return 1;
    }
    const double tf = median(fresh_t), tw = median(wc_t);
    const double budget_mb = 2 * mb / 1.048576 + 20;  // MiB: twice the printout, and 20
    std::printf("first parse     %.4f s  (fresh process: start, parse once, exit)\n", tf);
    std::printf("wc -l           %.4f s  (fresh process, same file)\n", tw);
    std::printf("first ratio     %.1fx wc -l  (warm parse median above: %.4f s)\n", tf / tw, tp);
    std::printf("first peak RSS  %.1f MB  (2x printout + 20 MB = %.1f MB: %.2fx of it)\n", median(fresh_kb) / 1024.0,
                budget_mb, median(fresh_kb) / 1024.0 / budget_mb);
    if (have_shim) {
        const double ts = median(small_t);
        std::printf("no huge pages   %.4f s  = %.1fx wc -l  (MADV_HUGEPAGE ignored; peak RSS %.1f MB)\n", ts, ts / tw,
                    median(small_kb) / 1024.0);
    } else {
        std::printf("no huge pages   not measured: no %s\n", shim.string().c_str());
    }
    return 0;
}
