// bench_analysis PRINTOUT [N]
//
// Parses the printout once, stores five copies of its H5 result file in a
// temporary folder, then times, as the median of N runs (default 3), the
// reading of the five copies (as the products read them, with the trial for
// damage, and the reading alone in this process), the average of the five
// copies (three workbooks) and the comparison of two of them (one workbook),
// each from the H5 files.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/TW_average.h"
#include "analysis/TW_compare.h"
#include "bench_util.h"
#include "parser/TW_parser.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::bench;

namespace {

std::vector<std::string> texts_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.string());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_analysis PRINTOUT [N]\n");
        return 2;
    }
    const fs::path printout = argv[1];
    const int n = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path dir = fs::temp_directory_path() / ("tw-bench-analysis-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Quiet quiet;
    ParseResult parsed = parse_file(printout.string(), &quiet, Conversion::None);
    std::vector<fs::path> h5;
    for (int k = 1; k <= 5; ++k) {
        const std::string stem = "run0" + std::to_string(k);
        const ProductOutcome saved = save_h5_file(parsed.data, parsed.meta, ProductTarget{dir, stem, {}});
        if (!saved.ok()) {
            std::fprintf(stderr, "%s\n", saved.reason().c_str());
            return 1;
        }
        h5.push_back(dir / (stem + ".h5"));
    }
    std::vector<double> avg, cmp, read, read_alone;
    for (int i = 0; i < n; ++i) {
        read.push_back(seconds([&] {
            for (const auto& p : h5) (void)read_h5_file(p);
        }));
        read_alone.push_back(seconds([&] {
            for (const auto& p : h5) (void)read_h5_file_in_process(p);
        }));
        avg.push_back(seconds([&] {
            if (!average_outputs(texts_of(h5), &quiet).ok()) std::fprintf(stderr, "average not made\n");
        }));
        cmp.push_back(seconds([&] {
            if (!compare_outputs(texts_of({h5[0], h5[1]}), &quiet).ok()) std::fprintf(stderr, "comparison not made\n");
        }));
    }
    std::printf("%s: reading 5 H5 files: median %.3f s over %d runs; %.2fx the reading alone without the trial "
                "for damage (%.3f s)\n",
                printout.filename().string().c_str(), median(read), n, median(read) / median(read_alone),
                median(read_alone));
    std::printf("%s: average of 5 H5 files (3 workbooks): median %.3f s over %d runs\n",
                printout.filename().string().c_str(), median(avg), n);
    std::printf("%s: comparison of 2 H5 files (1 workbook): median %.3f s over %d runs\n",
                printout.filename().string().c_str(), median(cmp), n);
    std::printf("peak resident memory: %ld kB\n", peak_rss_kb());
    fs::remove_all(dir);
    return 0;
}
