// The time-step scan read in pieces on two threads gives the records, the
// damage and the repeated-time flag of one scan, wherever the pieces start.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "test_support.h"

namespace tw {
namespace {

// The scan's options and first line, found as the reader finds them.
struct ScanSetup {
    ScanOptions opt;
    size_t start = 0;
    double time = 0.0;
    bool ok = false;
};

ScanSetup setup_of(const Lines& lines) {
    ScanSetup s;
    s.opt.version = select_version(lines);
    for (std::string_view l : lines)
        if (int o; match_f1c(l, o)) {
            s.opt.supplementary_option = o;
            break;
        }
    for (std::string_view l : lines)
        if (int o; match_f1c_temperature(l, o)) {
            s.opt.aero_only = o == 0;
            break;
        }
    size_t i = 0;
    while (i < lines.size() && !match_f12(lines[i])) ++i;
    for (; i < lines.size(); ++i) {
        match_sum_op(lines[i], s.opt.abbreviated, s.opt.summary);
        if (match_time(lines[i], s.time)) {
            s.start = i + 1;
            s.ok = true;
            break;
        }
    }
    return s;
}

void expect_same_records(const Records& a, const Records& b, const std::string& what) {
    ASSERT_EQ(a.fields(), b.fields()) << what;
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t f = 0; f < a.fields().size(); ++f)
        for (size_t r = 0; r < a.size(); ++r) {
            const Cell x = a.at(f, r), y = b.at(f, r);
            ASSERT_EQ(x.kind, y.kind) << what << " " << a.fields()[f] << " row " << r;
            ASSERT_EQ(std::memcmp(&x.integer, &y.integer, sizeof x.integer), 0)
                << what << " " << a.fields()[f] << " row " << r;
        }
}

void expect_same_damage(const DamageLog& a, const DamageLog& b, const std::string& what) {
    EXPECT_EQ(a.fields, b.fields) << what;
    EXPECT_EQ(a.rows, b.rows) << what;
    EXPECT_EQ(a.line_count(), b.line_count()) << what;
    EXPECT_EQ(a.first_lines(), b.first_lines()) << what;
}

void expect_same_scan(const ScanState& a, const ScanState& b, const std::string& what) {
    for (const auto& [name, list] : SCAN_RECORD_LISTS) expect_same_records(a.rec.*list, b.rec.*list, what + " " + name);
    EXPECT_EQ(a.rec.first_train_sup_line, b.rec.first_train_sup_line) << what;
    for (const auto& [name, list] : SUMMARY_RECORD_LISTS)
        expect_same_records(a.summary.*list, b.summary.*list, what + " " + name);
    EXPECT_EQ(a.summary.missing.size(), b.summary.missing.size()) << what;
    expect_same_damage(a.damage, b.damage, what + " damage");
    expect_same_damage(a.summary.damage, b.summary.damage, what + " summary damage");
    EXPECT_EQ(a.duplicate, b.duplicate) << what;
    EXPECT_EQ(a.time, b.time) << what;
}

std::vector<size_t> time_lines(const Lines& lines, size_t from) {
    std::vector<size_t> out;
    double t;
    for (size_t i = from; i < lines.size(); ++i)
        if (match_time(lines[i], t)) out.push_back(i);
    return out;
}

// Every fixture printout: small ones split at every time line, large ones
// at nine spread over the scan (and where the reader itself splits).
TEST(SplitScan, EveryFixtureGivesTheRecordsOfOneScan) {
    if (!std::filesystem::is_directory(test::fixtures_dir())) GTEST_SKIP() << "no fixtures";
    size_t scanned = 0;
    for (const auto& e : std::filesystem::directory_iterator(test::fixtures_dir())) {
        const std::string ext = e.path().extension().string();
        if (ext != ".PRN" && ext != ".OUT") continue;
        const std::string bytes = test::read_file(e.path());
        std::string side;
        const Lines lines = decode_lines(bytes, side);
        const ScanSetup s = setup_of(lines);
        if (!s.ok) continue;
        ScanState one;
        one.time = s.time;
        try {
            scan_time_steps(lines, s.start, s.opt, one);
        } catch (const ParseError&) {
            continue;  // printouts the scan refuses are covered below
        }
        const std::vector<size_t> times = time_lines(lines, s.start);
        std::vector<size_t> splits = times;
        if (bytes.size() > 1000000 && splits.size() > 9) {
            std::vector<size_t> some;
            for (size_t k = 1; k <= 9; ++k) some.push_back(splits[k * (splits.size() - 1) / 10]);
            splits = some;
        }
        for (size_t split : splits) {
            ScanState two;
            two.time = s.time;
            scan_time_steps(lines, s.start, s.opt, two, static_cast<size_t>(-1), split);
            expect_same_scan(one, two, e.path().filename().string() + " split at line " + std::to_string(split + 1));
            if (HasFatalFailure()) return;
        }
        // In many pieces: the reader's own, every time step a piece, every
        // third, and lines that are no time line or out of order among them
        // (left out).
        std::vector<size_t> every_third, with_others;
        for (size_t k = 0; k < times.size(); k += 3) every_third.push_back(times[k]);
        for (size_t k = 0; k < times.size() && k < 40; ++k) {
            with_others.push_back(times[k]);
            with_others.push_back(times[k] + 1);                  // no time line
            if (k > 0) with_others.push_back(times[k - 1]);  // behind the one before it
        }
        const std::pair<const char*, std::vector<size_t>> plans[] = {
            {"the reader's pieces", time_step_pieces(lines, s.start, lines.size())},
            {"every time step", times},
            {"every third time step", every_third},
            {"other lines among them", with_others},
        };
        for (const auto& [plan, pieces] : plans) {
            if (bytes.size() > 1000000 && pieces.size() > 200) continue;  // (long)
            ScanState many;
            many.time = s.time;
            scan_time_steps(lines, s.start, s.opt, many, static_cast<size_t>(-1), pieces);
            expect_same_scan(one, many, e.path().filename().string() + ", " + plan);
            if (HasFatalFailure()) return;
        }
        ++scanned;
    }
    EXPECT_GE(scanned, 5u);
}

// A time step printed twice, the second print starting the second part: the
// repeat is still seen.
TEST(SplitScan, RepeatAcrossTheSplitIsSeen) {
    TW_FIXTURE_OR_SKIP(p, "inferno-41GF.OUT");
    const std::string bytes = test::read_file(p);
    std::string side;
    const Lines lines = decode_lines(bytes, side);
    const ScanSetup s = setup_of(lines);
    ASSERT_TRUE(s.ok);
    const std::vector<size_t> times = time_lines(lines, s.start);
    ASSERT_GE(times.size(), 3u);
    // The second time step's block printed twice in a row.
    const auto at = [&](size_t k) { return lines.begin() + static_cast<std::ptrdiff_t>(k); };
    Lines twice(lines.begin(), at(times[1]));
    twice.insert(twice.end(), at(times[0]), at(times[1]));
    twice.insert(twice.end(), at(times[1]), lines.end());
    ScanState one, two, without;
    one.time = two.time = without.time = s.time;
    scan_time_steps(twice, s.start, s.opt, one);
    EXPECT_TRUE(one.duplicate);
    scan_time_steps(twice, s.start, s.opt, two, static_cast<size_t>(-1), times[1]);
    expect_same_scan(one, two, "repeated time step");
    scan_time_steps(lines, s.start, s.opt, without, static_cast<size_t>(-1), times[1]);
    EXPECT_FALSE(without.duplicate);
    // Among many pieces, the repeat starting one of them.
    ScanState many;
    many.time = s.time;
    scan_time_steps(twice, s.start, s.opt, many, static_cast<size_t>(-1),
                    std::vector<size_t>{times[0], times[1], times[2]});
    expect_same_scan(one, many, "repeated time step among pieces");
}

}  // namespace
}  // namespace tw
