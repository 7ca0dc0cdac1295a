// bench_parse PRINTOUT [N] [--grow K]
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
//
// With --grow K, also the first parse of a printout made from this one with
// its time steps repeated K times (times moved on), against this one's: time
// and peak memory, in fresh processes in turn.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_util.h"
#include "parser/TW_input_tables.h"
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

// Writes `to`: the printout with its time steps repeated `times` times, the
// n-th repetition's "TIME ... SECONDS" lines moved on by n times the last
// step's time. The input echo before the first step stays once.
bool repeat_time_steps(const std::filesystem::path& from, const std::filesystem::path& to, int times) {
    std::ifstream in(from, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto is_step = [](std::string_view line, double& t, size_t& end) {
        if (line.rfind("TIME ", 0) != 0) return false;
        size_t p = 4;
        while (p < line.size() && line[p] == ' ') ++p;
        size_t q = p;
        while (q < line.size() && (std::isdigit(static_cast<unsigned char>(line[q])) || line[q] == '.')) ++q;
        if (q == p || line.compare(q, 8, " SECONDS") != 0) return false;
        t = std::atof(std::string(line.substr(p, q - p)).c_str());
        end = q;
        return true;
    };
    std::vector<std::string_view> lines;
    for (size_t at = 0; at <= text.size();) {
        const size_t nl = text.find('\n', at);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        lines.emplace_back(text.data() + at, end - at);
        at = end + 1;
    }
    size_t first = lines.size();
    double last_time = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        double t = 0;
        size_t e = 0;
        if (is_step(lines[k], t, e)) {
            first = std::min(first, k);
            last_time = std::max(last_time, t);
        }
    }
    if (first == lines.size()) return false;
    std::ofstream out(to, std::ios::binary);
    for (size_t k = 0; k < first; ++k) out << lines[k] << '\n';
    for (int n = 0; n < times; ++n)
        for (size_t k = first; k < lines.size(); ++k) {
            double t = 0;
            size_t e = 0;
            if (n > 0 && is_step(lines[k], t, e)) {
                char num[32];
                std::snprintf(num, sizeof num, "%*.2f", static_cast<int>(e - 4), t + n * last_time);
                out << "TIME" << num << lines[k].substr(e);
            } else {
                out << lines[k];
            }
            if (k + 1 < lines.size() || n + 1 < times) out << '\n';
        }
    return static_cast<bool>(out);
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
        std::cerr << "usage: bench_parse PRINTOUT [N] [--grow K]\n";
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const int n = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int grow = argc > 4 && std::strcmp(argv[3], "--grow") == 0 ? std::max(2, std::atoi(argv[4])) : 0;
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
    // The part of a parse that reads the input forms as tables and checks them.
    {
        std::FILE* f = std::fopen(path.string().c_str(), "rb");
        std::string raw(std::filesystem::file_size(path), '\0');
        raw.resize(f ? std::fread(raw.data(), 1, raw.size(), f) : 0);
        if (f) std::fclose(f);
        const std::string text = tw::decode_printout(raw);
        const tw::Lines all = tw::split_lines(text);
        std::vector<double> forms_t;
        size_t input_tables = 0;
        for (int k = 0; k < n; ++k)
            forms_t.push_back(seconds([&] {
                const tw::ResultSet inputs = tw::read_input_tables(all, tw::first_time_line(all));
                input_tables = inputs.size() + tw::check_input_tables(inputs).size();
            }));
        const double ti = median(forms_t);
        std::printf("input forms     %.4f s  (%zu tables and checks; %.1f%% of the parse median)\n", ti,
                    input_tables, 100.0 * ti / tp);
    }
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
    if (grow) {
        // Growth: the printout with its time steps repeated, against the
        // printout itself, in fresh processes in turn.
        const std::filesystem::path big =
            std::filesystem::temp_directory_path() / ("tw-bench-grown-" + std::to_string(::getpid()) + ".OUT");
        if (!repeat_time_steps(path, big, grow)) {
            std::printf("growth          not measured: no time steps in %s\n", path.string().c_str());
        } else {
            std::vector<double> one_t, big_t, one_kb, big_kb;
            for (int k = 0; k < n; ++k) {
                one_t.push_back(fresh_process_seconds({self, "--once", path.string()}, {peak_env}));
                one_kb.push_back(child_peak());
                big_t.push_back(fresh_process_seconds({self, "--once", big.string()}, {peak_env}));
                big_kb.push_back(child_peak());
            }
            const double big_mb = static_cast<double>(std::filesystem::file_size(big)) / 1e6;
            std::printf("growth          %dx the time steps (%.1f MB): first parse %.4f s = %.2fx, peak RSS %.1f MB = %.2fx "
                        "(the printout: %.4f s, %.1f MB)\n",
                        grow, big_mb, median(big_t), median(big_t) / median(one_t), median(big_kb) / 1024.0,
                        median(big_kb) / median(one_kb), median(one_t), median(one_kb) / 1024.0);
            std::filesystem::remove(big);
        }
    }
    if (have_shim) {
        const double ts = median(small_t);
        std::printf("no huge pages   %.4f s  = %.1fx wc -l  (MADV_HUGEPAGE ignored; peak RSS %.1f MB)\n", ts, ts / tw,
                    median(small_kb) / 1024.0);
    } else {
        std::printf("no huge pages   not measured: no %s\n", shim.string().c_str());
    }
    return 0;
}
