// bench_write PRINTOUT [N]
//
// Parses the printout once, then times, as the median of N runs (default 5):
// save_h5_file, read_h5_file and create_excel on its tables, the read-back
// check of the finished workbook, and as the baseline of the workbook, a bare
// libxlsxwriter loop that writes the same cells with the same formats in the
// same run. The workbook job runs the check once, after the last byte of the
// package is written, in a process that has not checked a package before:
// the check's figure is its wall time in a fresh process of its own (this
// program, --check-once), started after each create_excel, so it is the wall
// time the check adds to the job; its processor time and its wall time when
// repeated in this process are printed beside it. Prints the sizes of the H5 file and the workbook against the
// printout, and the peak resident memory of each step (the peak is reset
// before each step).
//
// Then the whole jobs as a user waits for them, each in a fresh process, in
// turn N times, medians and ratios from the same run: the first parse alone
// (this program, --parse-once), `tarnwick --batch` making the results
// workbook, and `tarnwick --batch` converting IP to SI and making the H5 file,
// with the steps of that job timed inside a fresh process of this program
// (--job-steps: the parse with IP_TO_SI while the H5 file is begun with the
// input tables, the rest of the H5 file, and the processor time of the saving
// thread, whose helper compresses the chunks). tarnwick is looked for beside this program.
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <ctime>
#include <string>
#include <vector>

#include "bench_util.h"
#include "table/TW_constants.h"
#include "parser/TW_parser.h"
#include "results/TW_Excel_R01.h"
#include "results/TW_file_tools.h"
#include "results/TW_h5.h"
#include "platform/package_compression.h"

namespace fs = std::filesystem;
using namespace tw;
using namespace tw::bench;

namespace {




// Processor seconds of the calling thread.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void reset_peak_rss() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

void put_cell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const Column& c, size_t r, lxw_format* f) {
    switch (c.type) {
        case ColType::F64:
            if (std::isnan(c.f[r])) {
                if (f) worksheet_write_blank(ws, row, col, f);
            } else if (std::isinf(c.f[r])) {
                worksheet_write_string(ws, row, col, c.f[r] > 0 ? "inf" : "-inf", f);
            } else {
                worksheet_write_number(ws, row, col, c.f[r], f);
            }
            break;
        case ColType::Text:
            if (c.s_null[r]) {
                if (f) worksheet_write_blank(ws, row, col, f);
            } else {
                worksheet_write_string(ws, row, col, c.s[r].c_str(), f);
            }
            break;
        default: worksheet_write_number(ws, row, col, static_cast<double>(c.i[r]), f);
    }
}

// The same cells as the results workbook, written straight with libxlsxwriter.
void bare_workbook(const fs::path& path, const ResultSet& data, const OutputMetaData& meta) {
    platform::use_fast_package_compression();  // the level the workbook writers use
    lxw_workbook_options opts{};
    opts.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.string().c_str(), &opts);
    lxw_format* title = workbook_add_format(wb);
    format_set_bold(title);
    lxw_format* ih = workbook_add_format(wb);
    lxw_format* vh = workbook_add_format(wb);
    for (lxw_format* f : {ih, vh}) {
        format_set_bold(f);
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, 0xF07F09);
    }
    lxw_format* unit = workbook_add_format(wb);
    format_set_align(unit, LXW_ALIGN_CENTER);
    lxw_format* iv = workbook_add_format(wb);
    format_set_bold(iv);
    format_set_border(iv, LXW_BORDER_THIN);
    format_set_align(iv, LXW_ALIGN_CENTER);
    format_set_align(iv, LXW_ALIGN_VERTICAL_TOP);
    const std::string file = meta.file_path().filename().string();
    const std::string time = meta.file_time();
    const std::string version = meta.ses_version().text();
    const bool ip = meta.ses_version().holds_ip_units();
    for (const auto& [code, t] : data) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, code.c_str());
        const lxw_col_t n = static_cast<lxw_col_t>(t.index.size());
        const lxw_col_t m = static_cast<lxw_col_t>(t.columns.size());
        worksheet_write_string(ws, 0, 0, "File Name:", title);
        worksheet_write_string(ws, 0, 1, file.c_str(), nullptr);
        worksheet_write_string(ws, 1, 0, "File Time:", title);
        worksheet_write_string(ws, 1, 1, time.c_str(), nullptr);
        worksheet_write_string(ws, 2, 0, "Data:", title);
        std::string b3(sheet_title(code));
        worksheet_write_string(ws, 2, 1, b3.c_str(), nullptr);
        worksheet_write_string(ws, 3, 0, "Units:", title);
        worksheet_write_string(ws, 3, 1, version.c_str(), nullptr);
        for (lxw_col_t i = 0; i < m; ++i)
            if (const ColumnUnit* u = column_unit(t.columns[i].name)) {
                std::string s(ip ? u->ip : u->si);
                worksheet_write_string(ws, 3, n + i, s.c_str(), unit);
            }
        worksheet_set_row(ws, 4, LXW_DEF_ROW_HEIGHT, vh);
        for (lxw_col_t k = 0; k < n; ++k) worksheet_write_string(ws, 4, k, t.index[k].name.c_str(), ih);
        for (lxw_col_t i = 0; i < m; ++i) worksheet_write_string(ws, 4, n + i, t.columns[i].name.c_str(), nullptr);
        worksheet_autofilter(ws, 4, 0, 4, n + m - 1);
        worksheet_freeze_panes(ws, 5, n);
        const size_t rows = t.rows();
        for (size_t r = 0; r < rows; ++r) {
            const lxw_row_t row = static_cast<lxw_row_t>(5 + r);
            for (lxw_col_t k = 0; k < n; ++k) put_cell(ws, row, k, t.index[k], r, iv);
            for (lxw_col_t i = 0; i < m; ++i) put_cell(ws, row, n + i, t.columns[i], r, nullptr);
        }
    }
    workbook_close(wb);
}

// A record for tarnwick --batch: one printout, the outputs, the conversion.
std::string record(const fs::path& printout, const std::string& output, const std::string& conversion) {
    return "{'ses_output_str': [r'" + printout.string() + "'], 'file_type': 'output_file', 'output': ['" + output +
           "'], 'conversion': '" + conversion + "', 'simtime': -1, 'visio_template': '', 'path_exe': ''}";
}

// The steps of the H5 job timed inside a fresh process of this program
// (--job-steps): seconds of the parse with IP_TO_SI, of the H5 file, and of
// processor time on the saving thread; empty when the run failed.
std::vector<double> job_steps(const fs::path& self, const fs::path& printout) {
    const fs::path out = printout.parent_path() / "job-steps.txt";
    const std::string cmd = "'" + self.string() + "' --job-steps '" + printout.string() + "' > '" + out.string() +
                            "' 2> /dev/null";
    std::vector<double> v;
    if (std::system(cmd.c_str()) != 0) return v;
    std::ifstream in(out);
    double ms = 0;
    while (in >> ms) v.push_back(ms / 1e3);
    return v;
}

void whole_jobs(const fs::path& dir, const fs::path& copy, int reps, double check) {
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path tarnwick = self.parent_path() / "tarnwick";
    if (!fs::exists(tarnwick)) {
        std::printf("whole process: no tarnwick beside %s\n", self.string().c_str());
        return;
    }
    // The fresh processes log into this folder, not the user's.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    std::vector<double> parse_t, excel_t, h5_t, step_parse, step_h5, step_cpu;
    const std::string excel = record(copy, "Excel", ""), h5 = record(copy, "H5_file", "IP_TO_SI");
    for (int k = 0; k < reps; ++k) {
        parse_t.push_back(fresh_process_seconds({self.string(), "--parse-once", copy.string()}));
        excel_t.push_back(fresh_process_seconds({tarnwick.string(), "--batch", "--settings", excel}));
        h5_t.push_back(fresh_process_seconds({tarnwick.string(), "--batch", "--settings", h5}));
        const std::vector<double> steps = job_steps(self, copy);
        if (steps.size() == 3) {
            step_parse.push_back(steps[0]);
            step_h5.push_back(steps[1]);
            step_cpu.push_back(steps[2]);
        }
    }
    for (const auto* v : {&parse_t, &excel_t, &h5_t})
        if (*std::min_element(v->begin(), v->end()) < 0) {
            std::printf("whole process: a run failed\n");
            return;
        }
    const double tp = median(parse_t), te = median(excel_t), th = median(h5_t);
    // Each round's job against that round's parse: on a host whose speed
    // drifts, the median of these ratios moves less than the ratio of medians.
    std::vector<double> excel_r, h5_r;
    for (int k = 0; k < reps; ++k) {
        excel_r.push_back(excel_t[k] / parse_t[k]);
        h5_r.push_back(h5_t[k] / parse_t[k]);
    }
    std::printf("whole process, fresh processes, median of %d:\n", reps);
    std::printf("  first parse            %7.3f s\n", tp);
    std::printf("  workbook job           %7.3f s  = %.2fx the first parse (rounds' median %.2fx); the read-back check "
                "adds %.1f%% to it\n",
                te, te / tp, median(excel_r), 100.0 * check / te);
    std::printf("  IP_TO_SI + H5 file job %7.3f s  = %.2fx the first parse (rounds' median %.2fx)\n", th, th / tp,
                median(h5_r));
    if (!step_h5.empty())
        std::printf("    its steps in a fresh process: parse with IP_TO_SI %.1f ms, H5 file %.1f ms "
                    "(%.1f ms of processor time on the saving thread)\n",
                    1e3 * median(step_parse), 1e3 * median(step_h5), 1e3 * median(step_cpu));
}

// Processor seconds of this process so far.
double processor_seconds() {
    timespec c{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c);
    return static_cast<double>(c.tv_sec) + 1e-9 * static_cast<double>(c.tv_nsec);
}

// The read-back check of `book` in a fresh process: its wall and processor
// seconds, or negative ones when it failed or could not run.
std::pair<double, double> fresh_check(const fs::path& book, const fs::path& dir) {
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path out = dir / "check-once.txt";
    if (fresh_process_seconds({self.string(), "--check-once", book.string(), out.string()}) < 0) return {-1, -1};
    std::ifstream in(out);
    double wall = -1, cpu = -1;
    in >> wall >> cpu;
    return {wall, cpu};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--job-steps") {
        // The steps of the H5 job in this fresh process, as the job runs
        // them (the H5 file begun with the input tables on another thread
        // once the parse has read them), on
        // one line in milliseconds: the parse with IP_TO_SI, the H5 file,
        // and the processor time of this thread in the H5 file.
        Quiet quiet;
        const auto t0 = std::chrono::steady_clock::now();
        H5FileStart start;
        ParseResult parsed = parse_file(argv[2], &quiet, Conversion::IpToSi,
                                        [&](const ResultSet& inputs) { start.inputs_read(inputs); });
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = thread_seconds();
        const bool ok = save_h5_file(parsed.data, parsed.meta, products_beside_printout(parsed.meta), parsed.inputs,
                                     &start)
                            .ok();
        const double c2 = thread_seconds();
        const auto t2 = std::chrono::steady_clock::now();
        std::printf("%.3f %.3f %.3f\n", std::chrono::duration<double, std::milli>(t1 - t0).count(),
                    std::chrono::duration<double, std::milli>(t2 - t1).count(), 1e3 * (c2 - c1));
        return ok ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--parse-once") {
        Quiet quiet;
        return parse_file(argv[2], &quiet, Conversion::None).data.empty() ? 1 : 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--check-once") {
        const double c0 = processor_seconds();
        std::string problem;
        const double wall = seconds([&] { problem = excel_detail::check_package(argv[2]); });
        const double cpu = processor_seconds() - c0;
        std::ofstream(argv[3]) << wall << ' ' << cpu << '\n';
        return problem.empty() ? 0 : 1;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_write PRINTOUT [N]\n");
        return 2;
    }
    const fs::path printout = argv[1];
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path dir = fs::temp_directory_path() / ("tw-bench-write-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const fs::path copy = dir / printout.filename();
    fs::copy_file(printout, copy);

    Quiet quiet;
    ParseResult parsed = parse_file(copy, &quiet, Conversion::None);
    size_t rows = 0, cells = 0;
    for (const auto& [code, t] : parsed.data) {
        rows += t.rows();
        cells += t.rows() * (t.index.size() + t.columns.size());
        std::printf("  %-4s %8zu rows x %2zu levels + %2zu columns\n", code.c_str(), t.rows(), t.index.size(),
                    t.columns.size());
    }
    const double mb = static_cast<double>(fs::file_size(printout)) / 1e6;
    std::printf("printout %s: %.1f MB, %zu tables, %zu rows, %zu cells; peak RSS after parse %.1f MB\n",
                printout.filename().string().c_str(), mb, parsed.data.size(), rows, cells, peak_rss_kb() / 1024.0);

    std::vector<double> t_save, t_read, t_excel, t_check, c_check, t_check_here, t_bare;
    long rss_save = 0, rss_read = 0, rss_excel = 0, rss_bare = 0;
    const fs::path bare_path = dir / "bare.xlsx";
    for (int k = 0; k < reps; ++k) {
        reset_peak_rss();
        t_save.push_back(seconds([&] {
            if (!save_h5_file(parsed.data, parsed.meta).ok()) std::fprintf(stderr, "H5 file not written\n");
        }));
        rss_save = std::max(rss_save, peak_rss_kb());
        reset_peak_rss();
        t_read.push_back(seconds([&] {
            auto back = read_h5_file(copy);
            if (back.first.size() != parsed.data.size()) std::fprintf(stderr, "read back differs\n");
        }));
        rss_read = std::max(rss_read, peak_rss_kb());
        reset_peak_rss();
        t_excel.push_back(seconds([&] {
            if (!create_excel(products_beside_printout(parsed.meta), parsed.data, parsed.meta, &quiet).ok())
                std::fprintf(stderr, "workbook not written\n");
        }));
        rss_excel = std::max(rss_excel, peak_rss_kb());
        const auto [wall, cpu] = fresh_check(get_file_path_with_suffix(copy, ".xlsx"), dir);
        if (wall < 0) std::fprintf(stderr, "workbook check failed\n");
        t_check.push_back(wall);
        c_check.push_back(cpu);
        t_check_here.push_back(seconds([&] {
            if (!excel_detail::check_package(get_file_path_with_suffix(copy, ".xlsx")).empty())
                std::fprintf(stderr, "workbook check failed\n");
        }));
        reset_peak_rss();
        t_bare.push_back(seconds([&] { bare_workbook(bare_path, parsed.data, parsed.meta); }));
        rss_bare = std::max(rss_bare, peak_rss_kb());
    }
    const fs::path h5 = get_file_path_with_suffix(copy, ".h5");
    const fs::path xlsx = get_file_path_with_suffix(copy, ".xlsx");
    const double h5_mb = static_cast<double>(fs::file_size(h5)) / 1e6;
    const double xlsx_mb = static_cast<double>(fs::file_size(xlsx)) / 1e6;
    const double bare_mb = static_cast<double>(fs::file_size(bare_path)) / 1e6;
    std::printf("median of %d runs (peak RSS of the step):\n", reps);
    std::printf("  save_h5_file   %7.3f s  (%.1f MB)\n", median(t_save), rss_save / 1024.0);
    std::printf("  read_h5_file   %7.3f s  (%.1f MB)\n", median(t_read), rss_read / 1024.0);
    std::printf("  H5 save + read %7.3f s\n", median(t_save) + median(t_read));
    std::printf("  create_excel   %7.3f s  (%.1f MB)\n", median(t_excel), rss_excel / 1024.0);
    std::printf("  read-back check%7.3f s  = %.1f%% of create_excel: the wall time it adds to the workbook job (run after\n"
                "                 the package is written, once per process; timed in a fresh process); %.3f s of\n"
                "                 processor time; %.3f s when repeated in this process\n",
                median(t_check), 100.0 * median(t_check) / median(t_excel), median(c_check), median(t_check_here));
    std::printf("  bare loop      %7.3f s  (%.1f MB)\n", median(t_bare), rss_bare / 1024.0);
    std::printf("  create_excel / bare loop = %.2fx\n", median(t_excel) / median(t_bare));
    std::printf("H5 file   %.2f MB = %.1f%% of the printout\n", h5_mb, 100.0 * h5_mb / mb);
    std::printf("workbook  %.2f MB (bare loop %.2f MB)\n", xlsx_mb, bare_mb);
    whole_jobs(dir, copy, reps, median(t_check));
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
