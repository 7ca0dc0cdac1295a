// Benchmark of the table builder and the cross-section.
//
//   bench_table [RECORDS] [REPEATS]
//
// Builds RECORDS records (default 1,000,000) of 8 numeric text fields -
// Time, Segment, Sub and five values - in printout order (time by time,
// segments in section order, not numeric order), then times to_result_table
// and a cross-section at one Time. Prints the median of REPEATS runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "table/records.h"

using namespace tw;
using namespace tw::bench;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    int reps = argc > 2 ? std::atoi(argv[2]) : 7;
    const size_t segs = 250, subs = 4;
    const size_t per_time = segs * subs;
    size_t times = (n + per_time - 1) / per_time;

    // The texts live in one buffer, as a printout's lines do.
    std::string buf;
    buf.reserve(n * 8 * 10);
    std::vector<size_t> offs;
    offs.reserve(n * 8 * 2);
    auto put = [&](const char* s) {
        offs.push_back(buf.size());
        buf += s;
        offs.push_back(buf.size());
    };
    char tmp[64];
    size_t made = 0;
    for (size_t t = 0; t < times && made < n; ++t)
        for (size_t s = 0; s < segs && made < n; ++s)
            for (size_t u = 1; u <= subs && made < n; ++u, ++made) {
                std::snprintf(tmp, sizeof tmp, "%zu.00", t); put(tmp);
                // Section order: segments printed 101, 3, 102, 4, ...
                std::snprintf(tmp, sizeof tmp, "%zu", (s % 2) ? s / 2 + 1 : 100 + s / 2); put(tmp);
                std::snprintf(tmp, sizeof tmp, "%zu", u); put(tmp);
                std::snprintf(tmp, sizeof tmp, "%.1f", 70.0 + (made % 97) * 0.1); put(tmp);
                std::snprintf(tmp, sizeof tmp, "%.5f", 0.01 + (made % 13) * 0.0001); put(tmp);
                std::snprintf(tmp, sizeof tmp, "%.1f", -1234.5 + (made % 1000)); put(tmp);
                std::snprintf(tmp, sizeof tmp, "%.1f", 55.0 + (made % 7)); put(tmp);
                std::snprintf(tmp, sizeof tmp, "%.2f", -300.0 + (made % 600) * 1.25); put(tmp);
            }
    const char* names[] = {"Time", "Segment", "Sub", "Air_Temp", "Humidity", "Sensible", "Latent", "Airflow"};
    Records rec;
    for (const char* f : names) rec.field(f);
    size_t o = 0;
    for (size_t r = 0; r < n; ++r) {
        rec.add_record();
        for (size_t f = 0; f < 8; ++f, o += 2)
            rec.set_text(f, std::string_view(buf.data() + offs[o], offs[o + 1] - offs[o]));
    }

    std::vector<double> build_s, xs_ms;
    ResultTable table;
    for (int k = 0; k < reps; ++k) {
        auto t0 = Clock::now();
        table = to_result_table(rec);
        auto t1 = Clock::now();
        build_s.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    double mid_time = static_cast<double>(times / 2);
    size_t xs_rows = 0;
    for (int k = 0; k < reps * 5; ++k) {
        auto t0 = Clock::now();
        ResultTable x = table.xs(mid_time);
        auto t1 = Clock::now();
        xs_rows = x.rows();
        xs_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::printf("records: %zu (8 text fields), table rows: %zu, levels: %zu, columns: %zu\n", n, table.rows(),
                table.index.size(), table.columns.size());
    std::printf("to_result_table: median %.3f s over %d runs (target <= 0.5 s)\n", median(build_s), reps);
    std::printf("cross-section at Time=%.1f: %zu rows, median %.3f ms over %d runs (target <= 5 ms)\n", mid_time,
                xs_rows, median(xs_ms), reps * 5);
    return 0;
}
