// bench_parse PRINTOUT [N]
//
// Parses the printout N times (default 5) into its ResultSet and prints the
// median time, the throughput, the peak resident memory, and, as the baseline
// measured in the same run, the median time of reading the same file and
// counting its lines; then the ratio of the two.
//
// Then the first parse as a user waits for it: N fresh processes that each
// start, parse the printout once and exit, against N runs of `wc -l` on the
// same file, in turn, with the medians and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
    // One parse in this fresh process (the child of the first-parse figure).
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
        Quiet quiet;
        tw::ParseResult r = tw::parse_file(argv[2], &quiet, tw::Conversion::None);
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

    // Fresh processes, in turn, so that both see the same machine.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::vector<double> fresh_t, wc_t;
    for (int k = 0; k < n; ++k) {
        fresh_t.push_back(fresh_process_seconds({self, "--once", path.string()}));
        wc_t.push_back(fresh_process_seconds({"wc", "-l", path.string()}));
    }
    if (*std::min_element(fresh_t.begin(), fresh_t.end()) < 0 || *std::min_element(wc_t.begin(), wc_t.end()) < 0) {
        std::printf("first parse     could not be measured (a child failed)\n");
        return 1;
    }
    const double tf = median(fresh_t), tw = median(wc_t);
    std::printf("first parse     %.4f s  (fresh process: start, parse once, exit)\n", tf);
    std::printf("wc -l           %.4f s  (fresh process, same file)\n", tw);
    std::printf("first ratio     %.1fx wc -l  (warm parse median above: %.4f s)\n", tf / tw, tp);
    return 0;
}
