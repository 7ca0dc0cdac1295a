// bench_plots PRINTOUT [N] [TARNWICK]
//
// The plots workbook against the results workbook of the same printout, as
// the median of N runs (default 3):
//   in this process, on the parsed tables: create_plots and create_excel;
//   whole process: `tarnwick --batch` on the printout's H5 result file with
//   "Plots" alone and with "Excel" alone (TARNWICK, default ./tarnwick beside
//   this program), and on the printout itself with each.
// Prints the times and the ratio plots / results workbook of each.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/TW_plots.h"
#include "bench_util.h"
#include "parser/TW_parser.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::bench;

namespace {

std::string record(const fs::path& path, const char* kind, const char* output) {
    return "{'ses_output_str': [r'" + path.string() + "'], 'file_type': '" + kind + "', 'output': ['" + output +
           "'], 'conversion': '', 'simtime': -1, 'visio_template': '', 'path_exe': ''}";
}

void line(const char* what, double plots, double excel) {
    std::printf("%-34s plots %8.3f s   results workbook %8.3f s   ratio %.3f\n", what, plots, excel,
                excel > 0 ? plots / excel : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_plots PRINTOUT [N] [TARNWICK]\n");
        return 2;
    }
    const int n = argc > 2 ? std::atoi(argv[2]) : 3;
    const fs::path tarnwick =
        argc > 3 ? fs::path(argv[3]) : fs::canonical("/proc/self/exe").parent_path() / "tarnwick";
    const fs::path dir = fs::temp_directory_path() / ("bench-plots-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path printout = dir / fs::path(argv[1]).filename();
    fs::copy_file(argv[1], printout, fs::copy_options::overwrite_existing);

    Quiet quiet;
    ParseResult parsed = parse_file(printout, &quiet, Conversion::None);
    const ProductTarget target = products_beside_printout(parsed.meta);
    if (!save_h5_file(parsed.data, parsed.meta, target).ok()) {
        std::fprintf(stderr, "the H5 result file was not written\n");
        return 1;
    }
    const fs::path h5 = target.path(".h5");

    std::vector<double> plots_t, excel_t, plots_h5, excel_h5, plots_out, excel_out;
    for (int k = 0; k < n; ++k) {
        plots_t.push_back(seconds([&] {
            if (!create_plots(target, parsed.data, parsed.meta, PlotRequest{}, {}, &quiet).ok()) std::abort();
        }));
        excel_t.push_back(seconds([&] {
            if (!create_excel(target, parsed.data, parsed.meta, &quiet).ok()) std::abort();
        }));
        if (fs::exists(tarnwick)) {
            plots_h5.push_back(fresh_process_seconds(
                {tarnwick.string(), "--batch", "--settings", record(h5, "H5_file", "Plots")}));
            excel_h5.push_back(fresh_process_seconds(
                {tarnwick.string(), "--batch", "--settings", record(h5, "H5_file", "Excel")}));
            plots_out.push_back(fresh_process_seconds(
                {tarnwick.string(), "--batch", "--settings", record(printout, "output_file", "Plots")}));
            excel_out.push_back(fresh_process_seconds(
                {tarnwick.string(), "--batch", "--settings", record(printout, "output_file", "Excel")}));
        }
    }
    std::printf("%s: %zu tables, median of %d runs\n", printout.filename().c_str(), parsed.data.size(), n);
    line("in process, parsed tables:", median(plots_t), median(excel_t));
    if (!plots_h5.empty()) {
        line("whole process, from the H5 file:", median(plots_h5), median(excel_h5));
        line("whole process, from the printout:", median(plots_out), median(excel_out));
    } else {
        std::printf("(no %s: no whole-process times)\n", tarnwick.c_str());
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
