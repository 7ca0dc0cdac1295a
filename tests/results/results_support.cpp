/*
 * Test helpers for the result-file tests. run_unprivileged forks a child that gives up root for
 * uid and gid 65534, runs a callback there, and returns through a pipe everything the child
 * printed followed by the callback's text. The expect_* functions compare tables and metadata with
 * gtest checks, and two builders make fixture tables. expect_meta_equal hands tables to
 * expect_tables_equal, which compares index levels and value columns pairwise by position through
 * expect_columns_equal. A failed ASSERT inside these void helpers returns only from that helper,
 * so the calling test keeps running.
 */
#include "results_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace tw::test {
namespace fs = std::filesystem;

std::string run_unprivileged(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    // Flushing before fork keeps text buffered in the parent from being written a second time by
    // the child.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // From here the child's stdout is the pipe, so whatever fn prints reaches the parent ahead
        // of the returned text.
        dup2(fds[1], STDOUT_FILENO);
        if (geteuid() == 0) {
            // Privileges are dropped only when running as root; an ordinary user already cannot
            // override file permissions. The group goes first because after setuid the process
            // could no longer change it.
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                std::printf("cannot drop privileges\n");
                std::fflush(stdout);
                _exit(3);
            }
        }
        std::string r;
        try {
            r = fn();
        } catch (const std::exception& e) {
            r = std::string("exception: ") + e.what();
        }
        // Printf output still in the buffer must go out before the raw write, or it would land
        // after the returned text.
        std::fflush(stdout);
        ssize_t ignored = write(STDOUT_FILENO, r.data(), r.size());
        (void)ignored;
        // _exit skips atexit handlers and static destructors, so the child does not run the test
        // framework's shutdown a second time.
        _exit(0);
    }
    // The parent closes its write end so that read sees end of file once the child exits.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return out;
}

void make_read_only(const fs::path& p) {
    // replace sets r--r--r-- exactly and drops every write and execute bit.
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
}

namespace {

// Compares one column pair. An ASSERT failure on type or length returns at once, because indexing
// the cells would be meaningless then.
void expect_columns_equal(const Column& a, const Column& b, const std::string& where) {
    EXPECT_EQ(a.name, b.name) << where;
    ASSERT_EQ(a.type, b.type) << where << " column " << a.name;
    ASSERT_EQ(a.size(), b.size()) << where << " column " << a.name;
    for (size_t r = 0; r < a.size(); ++r) {
        switch (a.type) {
            case ColType::F64: {
                const double x = a.f[r], y = b.f[r];
                // NaN never compares equal, so it is matched by kind. The signbit check tells -0.0
                // from 0.0, which EXPECT_EQ treats as equal.
                if (std::isnan(x)) {
                    EXPECT_TRUE(std::isnan(y)) << where << " " << a.name << " row " << r;
                } else {
                    EXPECT_EQ(x, y) << where << " " << a.name << " row " << r;
                    EXPECT_EQ(std::signbit(x), std::signbit(y)) << where << " " << a.name << " row " << r;
                }
                break;
            }
            case ColType::Text:
                // A cell flagged empty and a cell holding "" are different values, so the flag is
                // compared first and the text only when the cell is not empty.
                EXPECT_EQ(a.is_empty(r), b.is_empty(r)) << where << " " << a.name << " row " << r;
                if (!a.is_empty(r)) {
                    EXPECT_EQ(a.s[r], b.s[r]) << where << " " << a.name << " row " << r;
                }
                break;
            // Every other type is integer-backed and stored in i.
            default:
                EXPECT_EQ(a.i[r], b.i[r]) << where << " " << a.name << " row " << r;
        }
        // HasFailure covers the whole test, so once any failure exists the loop stops after row 6,
        // at most seven rows.
        if (::testing::Test::HasFailure() && r > 5) return;  // keep the report short
    }
}

}  // namespace

void expect_tables_equal(const ResultTable& a, const ResultTable& b, const std::string& where) {
    EXPECT_EQ(a.name, b.name) << where;
    // Both count mismatches abort before any column is indexed.
    ASSERT_EQ(a.index.size(), b.index.size()) << where;
    ASSERT_EQ(a.columns.size(), b.columns.size()) << where;
    for (size_t k = 0; k < a.index.size(); ++k) expect_columns_equal(a.index[k], b.index[k], where + " level");
    for (size_t k = 0; k < a.columns.size(); ++k)
        expect_columns_equal(a.columns[k], b.columns[k], where + " column");
}

// Checks every entry of a against b. The final count check catches extra entries in b, except that
// an entry whose key a lacks is only counted, not named.
void expect_meta_equal(const OutputMetaData& a, const OutputMetaData& b) {
    size_t compared = 0;
    for (const auto& [key, va] : a) {
        const MetaValue* vb = b.find(key);
        // An entry that holds a table with zero rows must be absent from b and is not counted.
        if (const auto* t = std::get_if<std::shared_ptr<ResultTable>>(&va); t && *t && (*t)->rows() == 0) {
            EXPECT_EQ(vb, nullptr) << "a table without rows is not stored: " << key;
            continue;
        }
        // A missing key aborts the whole comparison, since vb is dereferenced below.
        ASSERT_NE(vb, nullptr) << "missing metadata entry " << key;
        ++compared;
        if (const auto* t = std::get_if<std::shared_ptr<ResultTable>>(&va)) {
            if (!*t) {
                // A null table may come back as either monostate or a null table pointer.
                EXPECT_TRUE(std::holds_alternative<std::monostate>(*vb) ||
                            (std::holds_alternative<std::shared_ptr<ResultTable>>(*vb) &&
                             !std::get<std::shared_ptr<ResultTable>>(*vb)))
                    << key;
                continue;
            }
            const auto* tb = std::get_if<std::shared_ptr<ResultTable>>(vb);
            ASSERT_TRUE(tb && *tb) << key;
            ResultTable x = **t;
            expect_tables_equal(x, **tb, key);
            continue;
        }
        if (const auto* p = std::get_if<fs::path>(&va)) {
            const auto* pb = std::get_if<fs::path>(vb);
            ASSERT_TRUE(pb) << key;
            EXPECT_EQ(*p, *pb) << key;
            continue;
        }
        if (const auto* d = std::get_if<double>(&va)) {
            const auto* db = std::get_if<double>(vb);
            ASSERT_TRUE(db) << key;
            if (std::isnan(*d)) EXPECT_TRUE(std::isnan(*db)) << key;
            else EXPECT_EQ(*d, *db) << key;
            continue;
        }
        if (const auto* m = std::get_if<IntKeyMap>(&va)) {
            // Only these two keys come back as integer-keyed maps. Every other IntKeyMap comes
            // back as a JSON object and is checked by size only.
            if (key == "damper_position" || key == "form3_pressure") {
                const auto* mb = std::get_if<IntKeyMap>(vb);
                ASSERT_TRUE(mb) << key;
                EXPECT_EQ(*m, *mb) << key;
            } else {
                // Other mappings come back with text keys.
                const auto* jb = std::get_if<nlohmann::ordered_json>(vb);
                ASSERT_TRUE(jb && jb->is_object()) << key;
                EXPECT_EQ(jb->size(), m->size()) << key;
            }
            continue;
        }
        // Remaining alternatives are compared with the variant's own equality.
        EXPECT_TRUE(va == *vb) << "metadata entry " << key << " differs";
    }
    EXPECT_EQ(compared, b.size()) << "the read metadata has entries the written one lacked";
}

// Six rows that reach each element type's limits. Time repeats 1.0, and Segment and Sub hold the
// I8 and I16 bounds.
ResultTable make_all_types_table(const std::string& name) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ResultTable t;
    t.name = name;
    t.index.push_back(Column::real("Time", {0.0, 0.5, 1.0, 1.0, 2.0, 3.0}));
    t.index.push_back(Column::integer("Segment", {-128, 127, 1, 2, 3, 4}, ColType::I8));
    t.index.push_back(Column::integer("Sub", {1, 300, -300, 32767, -32768, 2}, ColType::I16));
    // The I32 minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // int and would make the expression a wider type.
    t.columns.push_back(Column::integer("Route_Number", {-2147483647 - 1, 2147483647, 0, 5, -5, 70000}, ColType::I32));
    t.columns.push_back(Column::integer(
        "Big", {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 0, 1, -1, 1LL << 53},
        ColType::I64));
    // The last value, 4.9e-324, is the smallest positive subnormal double.
    t.columns.push_back(Column::real("Airflow", {1.5, nan, inf, -inf, -0.0, 4.9e-324}));
    // Rows 0 and 1 both hold "", but the second list flags only row 1 as empty, so both kinds of
    // emptiness appear. Row 5 is 300 characters long.
    t.columns.push_back(Column::text("ID", {"", "", "007", "1.5e3", "\xC2\xB0" "C \xE2\x82\xAC", std::string(300, 'x')},
                                     {0, 1, 0, 0, 0, 0}));
    t.columns.push_back(Column::integer("Small", {1, 2, 3, 4, 5, 6}, ColType::I8));
    return t;
}

// Builds times × segments rows in time-major order. For (2, 3) the rows are (0,1), (0,2), (0,3),
// (0.5,1), and so on.
ResultTable make_ssa(size_t times, size_t segments) {
    ResultTable t;
    t.name = "SSA";
    std::vector<double> time, flow, vel;
    std::vector<int64_t> seg;
    std::vector<std::string> id, title;
    for (size_t k = 0; k < times; ++k)
        for (size_t s = 1; s <= segments; ++s) {
            time.push_back(static_cast<double>(k) * 0.5);
            seg.push_back(static_cast<int64_t>(s));
            // IDs read "k.0_s", so k=1 and s=2 give "1.0_2".
            id.push_back(std::to_string(k) + ".0_" + std::to_string(s));
            title.push_back("SEGMENT " + std::to_string(s) + " - ROUTE 1");
            // For s=1 and k=0 this is 100.25. The velocity below is (k % 17) - 8.5, so -8.5 at
            // k=0.
            flow.push_back(100.25 * static_cast<double>(s) + static_cast<double>(k) * 0.01);
            vel.push_back(static_cast<double>(k % 17) - 8.5);
        }
    t.index.push_back(Column::real("Time", std::move(time)));
    // Segment numbers from 1 to 127 fit I8; more segments need I16.
    t.index.push_back(Column::integer("Segment", std::move(seg), segments < 128 ? ColType::I8 : ColType::I16));
    t.columns.push_back(Column::text("ID", std::move(id)));
    t.columns.push_back(Column::text("Title", std::move(title)));
    t.columns.push_back(Column::real("Airflow", std::move(flow)));
    t.columns.push_back(Column::real("Air_Velocity", std::move(vel)));
    return t;
}

}  // namespace tw::test
