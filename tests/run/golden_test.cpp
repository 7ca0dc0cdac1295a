// The products of real printouts, made by `tarnwick --batch` as a user makes
// them, against the dumps committed in tests/golden (tests/golden/README.md):
// the H5 result files, results and route workbooks and diagrams of single
// printouts, made one at a time by the single-file pipeline and together by
// the pool's workers, and the average, comparison and summary made from the
// H5 files of several printouts. tests/golden/make_products.py makes the
// products and dumps them; these tests compare the dumps line by line.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_test_util.h"

namespace fs = std::filesystem;
using namespace tw::test;

namespace {

const fs::path kGolden = fs::path(TW_SOURCE_DIR) / "tests" / "golden";

// The text of a dump; a name ending in .gz is read through gzip.
std::string read_dump(const fs::path& p) {
    if (p.extension() != ".gz") return read_file(p);
    gzFile f = gzopen(p.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + p.string());
    std::string out;
    char buf[1 << 16];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    const bool ok = n == 0;
    gzclose(f);
    if (!ok) throw std::runtime_error("cannot read " + p.string());
    return out;
}

// The dumps of a folder by name, without a trailing ".gz".
std::map<std::string, fs::path> dumps_in(const fs::path& folder) {
    std::map<std::string, fs::path> out;
    if (!fs::is_directory(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.size() > 3 && name.ends_with(".gz")) name.resize(name.size() - 3);
        if (name.ends_with(".txt")) out[name] = e.path();
    }
    return out;
}

// A short unified diff of two texts: the first differing lines (at most
// `most` of each side) with three lines of context. When as many lines were
// replaced as there were, lines are paired one to one and only the first run
// of differing pairs is shown; the heading counts all differing lines.
std::string short_diff(const std::string& want, const std::string& got, size_t most = 12) {
    const std::vector<std::string> a = split_lines_of(want), b = split_lines_of(got);
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    const size_t a_mid = a.size() - tail, b_mid = b.size() - tail;  // ends of the differing middles
    size_t a_end = a_mid, b_end = b_mid, differing = 0;
    if (a_mid - head == b_mid - head) {
        for (size_t k = head; k < a_mid; ++k) differing += a[k] != b[k];
        a_end = head;
        while (a_end < a_mid && a[a_end] != b[a_end]) ++a_end;
        b_end = a_end;
    }
    const size_t from = head >= 3 ? head - 3 : 0;
    std::ostringstream out;
    out << "--- committed\n+++ made now\n@@ -" << from + 1 << " +" << from + 1 << " @@ ";
    if (a_mid - head == b_mid - head)
        out << differing << " of " << a_mid - head << " line(s) from line " << head + 1 << " differ\n";
    else
        out << a_mid - head << " committed line(s) from line " << head + 1 << " replaced by " << b_mid - head
            << " line(s)\n";
    for (size_t k = from; k < head; ++k) out << " " << a[k] << "\n";
    auto side = [&](const std::vector<std::string>& v, size_t end, char mark) {
        for (size_t k = head; k < end && k < head + most; ++k) out << mark << v[k] << "\n";
        if (end > head + most) out << mark << "... " << end - head - most << " more\n";
    };
    side(a, a_end, '-');
    side(b, b_end, '+');
    for (size_t k = a_end; k < a.size() && k < a_end + 3 && (k >= a_mid || a[k] == b[k - a_end + b_end]); ++k)
        out << " " << a[k] << "\n";
    return out.str();
}

// Makes the products of one set of tests/golden/make_products.py and
// compares its dumps: runs.txt with tests/golden/<set>/runs.txt, the
// products' dumps with those of tests/golden/<products>.
void check_set(const std::string& set, const std::string& products, const std::vector<std::string>& fixtures) {
    for (const auto& f : fixtures)
        if (!fs::exists(fixtures_dir() / f)) GTEST_SKIP() << "fixture missing: " << (fixtures_dir() / f).string();
    for (const char* module : {"h5py", "openpyxl"})
        if (!python_has(module)) GTEST_SKIP() << "/usr/bin/python3 with " << module << " is not available";
    ASSERT_TRUE(fs::exists(tarnwick_path())) << tarnwick_path();

    TempDir dir;
    const fs::path made = dir / "dumps";
    std::string out;
    const std::string cmd = "/usr/bin/python3 " + shell_quote((kGolden / "make_products.py").string()) +
                            " --tarnwick " + shell_quote(tarnwick_path().string()) + " --fixtures " +
                            shell_quote(fixtures_dir().string()) + " --data " + shell_quote(data_dir().string()) +
                            " --set " + set + " --out " + shell_quote(made.string()) + " 2>&1";
    ASSERT_EQ(run_command(cmd, &out), 0) << cmd << "\n" << out;

    std::map<std::string, fs::path> want = dumps_in(kGolden / products);
    want.erase("runs.txt");
    want["runs.txt"] = kGolden / set / "runs.txt";
    const std::map<std::string, fs::path> got = dumps_in(made);
    const std::string again = "If the change is intended, run tests/golden/regenerate in the same commit.";
    size_t compared = 0;
    for (const auto& [name, path] : want) {
        auto it = got.find(name);
        if (it == got.end()) {
            ADD_FAILURE() << "product " << name << " (" << path.string() << ") was not made. " << again;
            continue;
        }
        if (!fs::exists(path)) {
            ADD_FAILURE() << "no committed " << path.string() << ". " << again;
            continue;
        }
        const std::string w = read_dump(path), g = read_dump(it->second);
        ++compared;
        if (w != g)
            ADD_FAILURE() << "product " << name << " differs from " << fs::relative(path, TW_SOURCE_DIR).string()
                          << ":\n" << short_diff(w, g) << again;
    }
    for (const auto& [name, path] : got)
        if (!want.count(name)) ADD_FAILURE() << "new product " << name << ", not in tests/golden/" << products << ". " << again;
    EXPECT_GT(compared, 1u);
}

}  // namespace

// Each printout on its own through the single-file pipeline.
TEST(GoldenProducts, SingleFilePipeline) {
    check_set("single", "single", {"normal-41.PRN", "inferno-41GF.OUT"});
}

// The same printouts in one record through the pool's workers: the same
// products.
TEST(GoldenProducts, PoolWorkers) {
    check_set("pool", "single", {"normal-41.PRN", "inferno-41GF.OUT"});
}

// The average, the comparison and the summary from the H5 files.
TEST(GoldenProducts, CrossRunProducts) {
    check_set("cross", "cross", {"normal-41.PRN", "normal-41GF.OUT", "inferno-41GF.OUT"});
}

// The short diff shows where two dumps part and how much differs.
TEST(GoldenProducts, ShortDiffShowsTheFirstDifferingLines) {
    std::string a, b, c;
    for (int k = 1; k <= 30; ++k) {
        a += "line " + std::to_string(k) + "\n";
        b += (k == 10 || k == 11 || k == 20 ? "changed " : "line ") + std::to_string(k) + "\n";
        c += (k == 10 || k == 11 ? "changed " : "line ") + std::to_string(k) + "\n";
    }
    const std::string first_run =
        " line 7\n line 8\n line 9\n-line 10\n-line 11\n+changed 10\n+changed 11\n line 12\n line 13\n line 14\n";
    EXPECT_EQ(short_diff(a, b), "--- committed\n+++ made now\n@@ -7 +7 @@ 3 of 11 line(s) from line 10 differ\n" + first_run);
    EXPECT_EQ(short_diff(a, c), "--- committed\n+++ made now\n@@ -7 +7 @@ 2 of 2 line(s) from line 10 differ\n" + first_run);
    EXPECT_EQ(short_diff("a\nb\n", "a\nb\nc\nd\ne\n", 2),
              "--- committed\n+++ made now\n@@ -1 +1 @@ 0 committed line(s) from line 3 replaced by 3 line(s)\n a\n b\n+c\n+d\n+... 1 more\n");
}
