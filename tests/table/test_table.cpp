/*
 * Tests the table layer: parse_number's rules for number texts, the Records store of sparse cells
 * with its copies and appends, to_result_table's typing and sorting, the ResultTable operations,
 * the column unit catalogue and the number-text helpers. Records are filled record by record, with
 * add_record and then set_* on field indices that field() returns. to_result_table turns them into
 * a ResultTable of index levels and data columns, which the operations then reshape. Several tests
 * build the expected outcome by an independent route (std::strtod, std::stable_sort, a quadratic
 * scan) and compare every moved column against it.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table/TW_constants.h"
#include "table/records.h"
#include "core/numtext.h"

using namespace tw;

namespace {

// Records from rows of (field, text) pairs; a nullptr text leaves the field absent.
struct Row {
    // Pairs of field name and text, in the order the fields are named.
    std::vector<std::pair<const char*, const char*>> cells;
};
// Calls field() even for a nullptr text, so the field is declared and later becomes a column while
// its cell stays absent; the Missing column below depends on this. One record is added per Row
// before its cells are set.
Records make_records(const std::vector<Row>& rows) {
    Records rec;
    for (const auto& row : rows) {
        rec.add_record();
        for (auto [f, v] : row.cells) {
            size_t k = rec.field(f);
            if (v) rec.set_text(k, v);
        }
    }
    return rec;
}

}  // namespace

TEST(ParseNumber, AcceptsAndRefuses) {
    struct Case {
        const char* text;
        bool ok;
        double value;
        bool whole;
    };
    const Case cases[] = {
        {"12", true, 12, true},          {"  -7 ", true, -7, true},   {"+3", true, 3, true},
        {"12.5", true, 12.5, false},      {"-0.000", true, -0.0, false}, {"5.", true, 5, false},
        {".25", true, 0.25, false},       {"1e3", true, 1000, false},  {" 0.1\n", true, 0.1, false},
        {"123456.0", true, 123456, false}, {"", false, 0, false},      {"   ", false, 0, false},
        {"-", false, 0, false},           {".", false, 0, false},      {"1.2.3", false, 0, false},
        {"12a", false, 0, false},         {"--1", false, 0, false},    {"+-1", false, 0, false},
        {"1 2", false, 0, false},
    };
    for (const auto& c : cases) {
        double v = 0;
        bool w = false;
        // The integer result is received but not compared in this test.
        int64_t wi = 0;
        bool ok = parse_number(c.text, v, w, wi);
        EXPECT_EQ(ok, c.ok) << c.text;
        // Value and wholeness are compared only where both sides agree the text parsed.
        if (ok && c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(w, c.whole) << c.text;
        }
    }
}

// Every text must give the same double as std::strtod, bit for bit through EXPECT_EQ, including a
// 16-digit text and one with trailing zeros.
TEST(ParseNumber, FastPathIsCorrectlyRounded) {
    // Decimal texts whose nearest double differs from a naive digit loop.
    const char* texts[] = {"0.1", "0.3", "123.456", "9007199254740.993", "3900.00", "0.000001", "47.1947"};
    for (const char* t : texts) {
        double v;
        bool w;
        int64_t wi;
        ASSERT_TRUE(parse_number(t, v, w, wi));
        EXPECT_EQ(v, std::strtod(t, nullptr)) << t;
    }
}

// Without records there are no fields, so no index level is made either.
TEST(ToResultTable, NoRecordsGiveAnEmptyTableWithoutLevels) {
    Records rec;
    ResultTable t = to_result_table(rec);
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(t.index.empty());
    EXPECT_TRUE(t.columns.empty());
}

// With the default arguments the levels are Time, Segment and Sub in that order. Time is real
// because "10.0" is not whole, while Segment and Sub narrow to 8 bits. Rows sort by the index,
// (10,1,1) before (10,2,1), so each column reads the second record first: Count {5,4}, Temp
// {NaN,20.5}.
TEST(ToResultTable, ConversionIntegerDetectionAndIndex) {
    Records rec = make_records({
        {{{"Time", "10.0"}, {"Segment", "2"}, {"Sub", "1"}, {"Count", "4"}, {"Temp", "20.5"}, {"Missing", nullptr}}},
        {{{"Time", "10.0"}, {"Segment", "1"}, {"Sub", "1"}, {"Count", "5"}, {"Temp", "bad"}}},
    });
    ResultTable t = to_result_table(rec);
    // The data columns keep their field order once the level fields are taken out.
    ASSERT_EQ(t.index.size(), 3u);
    EXPECT_EQ(t.index[0].name, "Time");
    EXPECT_EQ(t.index[0].type, ColType::F64);
    EXPECT_EQ(t.index[1].type, ColType::I8);
    EXPECT_EQ(t.index[2].type, ColType::I8);
    // Sorted by segment: the second record comes first.
    EXPECT_EQ(t.index[1].i, (std::vector<int64_t>{1, 2}));
    ASSERT_EQ(t.columns.size(), 3u);
    EXPECT_EQ(t.columns[0].name, "Count");
    EXPECT_EQ(t.columns[0].type, ColType::I64);  // whole but not in to_integers: 64-bit
    EXPECT_EQ(t.columns[0].i, (std::vector<int64_t>{5, 4}));
    // One bad text keeps the column real with an empty cell.
    EXPECT_EQ(t.columns[1].type, ColType::F64);
    EXPECT_TRUE(std::isnan(t.columns[1].f[0]));
    EXPECT_EQ(t.columns[1].f[1], 20.5);
    // A field that only one record has (and that one absent) is an all-empty real column.
    EXPECT_EQ(t.columns[2].name, "Missing");
    EXPECT_EQ(t.columns[2].type, ColType::F64);
    EXPECT_TRUE(std::isnan(t.columns[2].f[0]) && std::isnan(t.columns[2].f[1]));
}

// An integer level takes the narrowest signed width that holds all its values. -128..127 fits I8,
// while 128 or -129 need I16, 40000 needs I32 and 3000000000 needs I64.
TEST(ToResultTable, NarrowestIntegerWidth) {
    struct Case {
        const char* a;
        const char* b;
        ColType want;
    };
    const Case cases[] = {
        {"-128", "127", ColType::I8},
        {"1", "128", ColType::I16},
        {"-129", "5", ColType::I16},
        {"1", "40000", ColType::I32},
        {"1", "3000000000", ColType::I64},
    };
    for (const auto& c : cases) {
        Records rec = make_records({{{{"Time", "1.0"}, {"Segment", c.a}, {"Sub", "1"}, {"X", "1.0"}}},
                                    {{{"Time", "1.0"}, {"Segment", c.b}, {"Sub", "1"}, {"X", "2.0"}}}});
        ResultTable t = to_result_table(rec);
        EXPECT_EQ(t.level("Segment").type, c.want) << c.a << " " << c.b;
    }
}

// The second argument names the fields read as integers. Listing Route_Number does not force it,
// because the text "x" keeps the column real, with 3.0 and NaN in segment order.
TEST(ToResultTable, IntegerColumnWithBadTextStaysReal) {
    Records rec = make_records({{{{"Time", "1.0"}, {"Segment", "1"}, {"Sub", "1"}, {"Route_Number", "3"}}},
                                {{{"Time", "1.0"}, {"Segment", "2"}, {"Sub", "1"}, {"Route_Number", "x"}}}});
    ResultTable t = to_result_table(rec, {"Segment", "Sub", "Route_Number"});
    const Column& c = t.col("Route_Number");
    EXPECT_EQ(c.type, ColType::F64);
    EXPECT_EQ(c.f[0], 3.0);
    EXPECT_TRUE(std::isnan(c.f[1]));
}

// Called with Segment as integer field and (Time, Segment) as both the index and the summed
// grouping. Segment 5's Max_Airflow is 10.5+1.5=12 and its Max_Velocity is 2.0, with the absent
// cells counted as 0. Segment 3 gets 7 and 0, and the rows come out in segment order 3, 5.
TEST(ToResultTable, SumLevelsTreatEmptyAsZero) {
    // Partial records of one segment merge; a field never present sums to 0.
    Records rec;
    auto add = [&](const char* seg, const char* field, const char* v) {
        rec.add_record();
        // set_real stores a real cell directly, with no text to parse.
        rec.set_real(rec.field("Time"), 3600.0);
        rec.set_text(rec.field("Segment"), seg);
        rec.set_text(rec.field(field), v);
    };
    add("5", "Max_Airflow", "10.5");
    add("5", "Max_Velocity", "2.0");
    add("3", "Max_Airflow", "7.0");
    add("5", "Max_Airflow", "1.5");
    rec.field("Heat_Sink");  // declared, never set
    ResultTable t = to_result_table(rec, {"Segment"}, {"Time", "Segment"}, {"Time", "Segment"});
    ASSERT_EQ(t.rows(), 2u);
    EXPECT_EQ(t.level("Segment").i, (std::vector<int64_t>{3, 5}));
    EXPECT_EQ(t.col("Max_Airflow").f, (std::vector<double>{7.0, 12.0}));
    EXPECT_EQ(t.col("Max_Velocity").f, (std::vector<double>{0.0, 2.0}));
    EXPECT_EQ(t.col("Heat_Sink").f, (std::vector<double>{0.0, 0.0}));
}

// All four keys differ only in Time. Sorting keeps the reading order among equal keys: V 2 and 4
// at time 1, then 1 and 3 at time 2. drop_duplicates_keep_last then keeps the last of each key, 4
// and 3. V's texts are whole, so V is read through .i.
TEST(ToResultTable, StableSortKeepsReadingOrderOfEqualKeys) {
    Records rec = make_records({
        {{{"Time", "2.0"}, {"Segment", "1"}, {"Sub", "1"}, {"V", "1"}}},
        {{{"Time", "1.0"}, {"Segment", "1"}, {"Sub", "1"}, {"V", "2"}}},
        {{{"Time", "2.0"}, {"Segment", "1"}, {"Sub", "1"}, {"V", "3"}}},
        {{{"Time", "1.0"}, {"Segment", "1"}, {"Sub", "1"}, {"V", "4"}}},
    });
    ResultTable t = to_result_table(rec);
    EXPECT_EQ(t.col("V").i, (std::vector<int64_t>{2, 4, 1, 3}));
    t.drop_duplicates_keep_last();
    EXPECT_EQ(t.col("V").i, (std::vector<int64_t>{4, 3}));
}

namespace {

// A table indexed by (Time, Segment) with the given keys, a column Row (each
// row's number) and a text column Label ("row N", empty on every third row).
using Keys = std::vector<std::pair<double, int64_t>>;
// A named list of (Time, Segment) keys for the table-operation tests.
struct KeysCase {
    const char* what;
    Keys keys;
};
// Builds the table straight from Column factories, without going through Records. Row holds each
// row's input position, so after an operation the surviving rows and their order can be read off.
// Label's null flags mark rows 1, 4, 7, and so on, so the check can show that the flags move with
// their rows.
ResultTable keyed_table(const Keys& keys) {
    std::vector<double> time;
    std::vector<int64_t> seg, row;
    std::vector<std::string> label;
    std::vector<uint8_t> label_null;
    for (size_t r = 0; r < keys.size(); ++r) {
        time.push_back(keys[r].first);
        seg.push_back(keys[r].second);
        row.push_back(static_cast<int64_t>(r));
        label.push_back(r % 3 == 1 ? std::string() : "row " + std::to_string(r));
        label_null.push_back(r % 3 == 1);
    }
    ResultTable t;
    t.index.push_back(Column::real("Time", time));
    t.index.push_back(Column::integer("Segment", seg));
    t.columns.push_back(Column::integer("Row", row));
    t.columns.push_back(Column::text("Label", label, label_null));
    return t;
}

// Every column of `t` holds, row for row, the cells of `before`'s rows `rows`.
void expect_rows_of(const ResultTable& t, const ResultTable& before, const std::vector<int64_t>& rows,
                    const std::string& what) {
    // Row is compared first, so a failure names the wrong rows. The size is asserted before any
    // indexing.
    EXPECT_EQ(t.col("Row").i, rows) << what;
    ASSERT_EQ(t.rows(), rows.size()) << what;
    for (size_t k = 0; k < rows.size(); ++k) {
        const size_t r = static_cast<size_t>(rows[k]);
        const double time = before.level("Time").f[r];
        // NaN never equals itself, so empty times match only when both sides are NaN.
        EXPECT_TRUE(t.level("Time").f[k] == time || (std::isnan(time) && std::isnan(t.level("Time").f[k]))) << what;
        EXPECT_EQ(t.level("Segment").i[k], before.level("Segment").i[r]) << what;
        EXPECT_EQ(t.col("Label").s[k], before.col("Label").s[r]) << what;
        EXPECT_EQ(t.col("Label").s_null[k], before.col("Label").s_null[r]) << what;
    }
}

}  // namespace

// Row r is expected to survive exactly when no later row has the same key, two NaN times counting
// as the same. For "repeat then a row out of order", row 0 is repeated by row 4 and row 1 by row
// 2, so rows 2, 3, 4, 5 remain in that order, unsorted.
TEST(ResultTableOps, DropDuplicatesKeepsTheLastRowOfEachIndexInRowOrder) {
    // (time, segment) keys; the expected rows kept are those no later row
    // repeats, in their order. Sorted tables take one walk, others a sort.
    const double nan = std::nan("");
    const KeysCase cases[] = {
        {"ascending, no repeat", {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},
        {"repeat at the start", {{1, 1}, {1, 1}, {1, 2}, {2, 1}}},
        {"repeats in the middle", {{1, 1}, {1, 2}, {1, 2}, {1, 2}, {2, 1}}},
        {"a time printed twice at the end", {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 1}, {2, 2}}},
        {"repeat then a row out of order", {{1, 1}, {2, 1}, {2, 1}, {3, 1}, {1, 1}, {4, 1}}},
        {"out of order before any repeat", {{2, 1}, {1, 1}, {2, 1}}},
        {"repeat at the very end", {{1, 1}, {2, 1}, {2, 1}}},
        {"empty times repeated", {{1, 1}, {nan, 1}, {nan, 1}}},
        {"all the same", {{1, 1}, {1, 1}, {1, 1}}},
    };
    for (const KeysCase& c : cases) {
        const ResultTable before = keyed_table(c.keys);
        ResultTable t = before;
        // Key equality for the reference scan, with NaN equal to NaN, unlike ==.
        const auto same = [](std::pair<double, int64_t> a, std::pair<double, int64_t> b) {
            return a.second == b.second && (a.first == b.first || (std::isnan(a.first) && std::isnan(b.first)));
        };
        std::vector<int64_t> expected;
        for (size_t r = 0; r < c.keys.size(); ++r) {
            bool repeated = false;
            for (size_t q = r + 1; q < c.keys.size(); ++q) repeated |= same(c.keys[r], c.keys[q]);
            if (!repeated) expected.push_back(static_cast<int64_t>(r));
        }
        t.drop_duplicates_keep_last();
        expect_rows_of(t, before, expected, c.what);
    }
}

// Starting from the identity order in Row, std::stable_sort gives the reference. For "empty
// times", {(nan,1),(1,2),(nan,0),(1,1)} becomes rows 3, 1, then 2, 0: the time-1 rows by segment,
// then the NaN rows by segment.
TEST(ResultTableOps, SortIndexIsStableAndMovesEveryColumnWithItsRows) {
    // (time, segment) keys; the expected order is a stable sort of the rows,
    // empty times last. Rows already in place before and after those that
    // move stay untouched.
    const double nan = std::nan("");
    const KeysCase cases[] = {
        {"in order", {{1, 1}, {1, 2}, {2, 1}}},
        {"one time's segments out of order", {{1, 1}, {1, 2}, {2, 3}, {2, 1}, {2, 2}, {3, 1}}},
        {"every time the same printed order", {{1, 2}, {1, 1}, {1, 3}, {2, 2}, {2, 1}, {2, 3}}},
        {"a time printed twice", {{1, 1}, {1, 2}, {1, 1}, {1, 2}, {2, 1}}},
        {"times out of order", {{2, 1}, {1, 2}, {2, 0}, {1, 1}, {0, 5}}},
        {"empty times", {{nan, 1}, {1, 2}, {nan, 0}, {1, 1}}},
        {"only the last rows move", {{1, 1}, {1, 2}, {1, 3}, {1, 5}, {1, 4}}},
        {"the same order, then another",
         {{1, 2}, {1, 1}, {1, 3}, {2, 2}, {2, 1}, {2, 3}, {3, 3}, {3, 1}, {3, 2}, {4, 2}, {4, 1}, {4, 3}}},
        {"blocks of one size, other segments", {{1, 2}, {1, 1}, {2, 3}, {2, 1}, {3, 2}, {3, 1}}},
        {"blocks of another size between", {{1, 2}, {1, 1}, {2, 2}, {2, 1}, {2, 0}, {3, 2}, {3, 1}}},
    };
    for (const KeysCase& c : cases) {
        const ResultTable before = keyed_table(c.keys);
        ResultTable t = before;
        std::vector<int64_t> expected = before.col("Row").i;
        std::stable_sort(expected.begin(), expected.end(), [&](int64_t a, int64_t b) {
            const auto [ta, sa] = c.keys[static_cast<size_t>(a)];
            const auto [tb, sb] = c.keys[static_cast<size_t>(b)];
            // When only one time is NaN, a comes first exactly when b is the NaN.
            if (std::isnan(ta) != std::isnan(tb)) return std::isnan(tb);
            // Equal times, or two NaNs, fall through to the segment comparison.
            if (!std::isnan(ta) && ta != tb) return ta < tb;
            return sa < sb;
        });
        t.sort_index();
        expect_rows_of(t, before, expected, c.what);
    }
}

// n = 3*LARGEST_CHUNK+17 puts rows across several chunks. Every is set on each row, and Third on
// rows divisible by 3. Late is first named at row 20000, so earlier rows must read absent, and
// Unset is set and then cleared on row 5.
TEST(Records, CellsAcrossChunkBoundariesSparseFieldsAndCopies) {
    // Rows past the first chunks and the first large chunk: every field keeps
    // every cell where it was set and is absent elsewhere, also in a copy.
    const size_t n = 3 * Records::LARGEST_CHUNK + 17;
    Records rec;
    const size_t every = rec.field("Every");
    for (size_t r = 0; r < n; ++r) {
        rec.add_record();
        rec.set_int(every, static_cast<int64_t>(r));
        if (r % 3 == 0) rec.set_real(rec.field("Third"), 0.5 * static_cast<double>(r));
        if (r >= 20000) rec.set_real(rec.field("Late"), -static_cast<double>(r));
        if (r == 5) {
            rec.set_real(rec.field("Unset"), 1.0);
            rec.set_absent(rec.field("Unset"));
        }
    }
    const Records copy = rec;
    // Initialised from a temporary copy, so rec keeps its own cells for the checks below.
    Records moved = Records(rec);
    for (const Records* x : std::vector<const Records*>{&rec, &copy, &moved}) {
        ASSERT_EQ(x->size(), n);
        const size_t third = x->find_field("Third"), late = x->find_field("Late"), unset = x->find_field("Unset");
        for (size_t r = 0; r < n; ++r) {
            const Cell a = x->at(every, r), b = x->at(third, r), c = x->at(late, r);
            ASSERT_EQ(a.kind, Cell::Int) << r;
            ASSERT_EQ(a.integer, static_cast<int64_t>(r)) << r;
            ASSERT_EQ(b.kind, r % 3 == 0 ? Cell::Real : Cell::Absent) << r;
            if (r % 3 == 0) {
                ASSERT_EQ(b.real, 0.5 * static_cast<double>(r)) << r;
            }
            ASSERT_EQ(c.kind, r >= 20000 ? Cell::Real : Cell::Absent) << r;
            ASSERT_EQ(x->at(unset, r).kind, Cell::Absent) << r;
        }
        // The table builder walks the same cells.
        size_t r = 0, set = 0;
        // for_each_cell visits one field's rows in order, passing each cell's kind and raw 64-bit
        // value. Rows 0, 3, 6, and so on hold reals, which makes ceil(n/3) = (n+2)/3 of them.
        x->for_each_cell(third, [&](Cell::Kind k, uint64_t) {
            set += k == Cell::Real;
            EXPECT_EQ(k == Cell::Real, r % 3 == 0) << r;
            ++r;
        });
        EXPECT_EQ(r, n);
        EXPECT_EQ(set, (n + 2) / 3);
    }
    // After clear, rec has neither records nor fields, while copy still has n records, so the copy
    // does not share rec's storage.
    rec.clear();
    EXPECT_TRUE(rec.empty());
    EXPECT_TRUE(rec.fields().empty());
    EXPECT_EQ(copy.size(), n);
}

TEST(Records, AppendedWholeOrCopiedTheRecordsReadTheSame) {
    // Parts whose fields differ (a field new in a later part, a field a part
    // never sets), one holding parts of its own: appended whole (kept as
    // parts) or copied, every reading gives the same cells, in the same field
    // order; a record added afterwards follows them all.
    const auto part = [](size_t n, size_t first, std::vector<const char*> names) {
        // part(n, first, names) names its fields first, so index f is names[f]. It leaves a
        // field's cell empty where (r+f)%4 == 0 and otherwise stores 1000*f+first+r, so gaps fall
        // on different rows per field and every value shows where it came from.
        Records rec;
        for (const char* name : names) rec.field(name);
        for (size_t r = 0; r < n; ++r) {
            rec.add_record();
            for (size_t f = 0; f < names.size(); ++f)
                if ((r + f) % 4 != 0) rec.set_int(f, static_cast<int64_t>(1000 * f + first + r));
        }
        return rec;
    };
    // The first part is five records longer than a largest chunk.
    const size_t big = Records::LARGEST_CHUNK + 5;
    // Z first appears in the second part. The third part has no records and its only field W, and
    // the fourth reuses X alone.
    const std::vector<Records> parts = {part(big, 0, {"X", "Y"}), part(3, big, {"Y", "Z"}), part(0, 0, {"W"}),
                                        part(300, big + 3, {"X"})};
    // nested gets a part appended to it, so appending nested appends parts that hold parts.
    Records nested = part(7, big + 303, {"Z", "X"});
    nested.append(part(2, big + 310, {"V"}));

    // copied is appended from const references, whole from temporaries.
    Records copied = parts[0], whole = parts[0];
    for (size_t k = 1; k < parts.size(); ++k) {
        copied.append(parts[k]);
        whole.append(Records(parts[k]));
    }
    copied.append(nested);
    whole.append(Records(nested));
    // The third part contributes no records: big+3 from the first two parts, then 300, 7 and 2.
    ASSERT_EQ(whole.size(), big + 3 + 300 + 7 + 2);
    // (A part without records adds nothing, not even its fields.)
    ASSERT_EQ(whole.fields(), (std::vector<std::string>{"X", "Y", "Z", "V"}));
    const Records copy_of_whole = whole;
    // Sizes and field order are compared first. Then each field's walk is compared as (kind,
    // value) pairs, the value only for a nonzero kind, and finally every cell through at().
    const auto expect_same = [&](const Records& x, const Records& y, const char* what) {
        ASSERT_EQ(x.size(), y.size()) << what;
        ASSERT_EQ(x.fields(), y.fields()) << what;
        for (size_t f = 0; f < x.fields().size(); ++f) {
            std::vector<std::pair<int, uint64_t>> walked_x, walked_y;
            x.for_each_cell(f, [&](Cell::Kind k, uint64_t bits) { walked_x.emplace_back(k, k ? bits : 0); });
            y.for_each_cell(f, [&](Cell::Kind k, uint64_t bits) { walked_y.emplace_back(k, k ? bits : 0); });
            ASSERT_EQ(walked_x, walked_y) << what << " " << x.fields()[f];
            ASSERT_EQ(walked_x.size(), x.size()) << what;
            for (size_t r = 0; r < x.size(); ++r) {
                ASSERT_EQ(x.at(f, r).kind, y.at(f, r).kind) << what << " " << r;
                ASSERT_EQ(x.at(f, r).integer, y.at(f, r).integer) << what << " " << r;
            }
        }
    };
    expect_same(whole, copied, "appended whole");
    expect_same(copy_of_whole, copied, "copy of records appended whole");
    // Records appended to themselves, whole or copied, follow themselves once.
    for (const bool as_whole : {false, true}) {
        Records self = whole, twice = copied;
        // Appending a record to itself, by move or by reference, must equal appending a copy once,
        // so the source is read as it stood before the append.
        if (as_whole) self.append(std::move(self));
        else self.append(self);
        twice.append(copied);
        // (A record added after has every field absent, as in the copy.)
        self.add_record();
        twice.add_record();
        expect_same(self, twice, as_whole ? "appended to itself whole" : "appended to itself");
    }
    // With X as the only index level and no integer fields, every record yields one row.
    EXPECT_EQ(to_result_table(whole, {}, {"X"}).rows(), copied.size());

    for (Records* x : {&whole, &copied}) {
        // The new record goes after all appended parts, and only its Y cell is set.
        x->add_record();
        x->set_int(x->find_field("Y"), 42);
    }
    expect_same(whole, copied, "a record added after");
    EXPECT_EQ(whole.at(whole.find_field("Y"), whole.size() - 1).integer, 42);
}

TEST(Records, TextsAreReadAsTheTableBuilderReadsThem) {
    // A whole text is an integer cell, a decimal a real, anything else NaN;
    // "-0" is whole yet keeps its sign where the column is real.
    struct Case {
        const char* text;
        Cell::Kind kind;
        double real;
    };
    const Case cases[] = {{"12", Cell::Int, 12},          {" -7 ", Cell::Int, -7},
                          {"12.5", Cell::Real, 12.5},     {"1e3", Cell::Real, 1000},
                          {"**********", Cell::Real, NaN}, {"-0", Cell::WholeReal, -0.0}};
    for (const Case& c : cases) {
        Records rec;
        rec.add_record();
        // X is the record's only field, so it has index 0 in at(0, 0).
        rec.set_text(rec.field("X"), c.text);
        const Cell cell = rec.at(0, 0);
        EXPECT_EQ(cell.kind, c.kind) << c.text;
        // Integer cells are checked through integer, the others through real, with NaN and the
        // sign checked separately.
        if (c.kind == Cell::Int) {
            EXPECT_EQ(cell.integer, static_cast<int64_t>(c.real)) << c.text;
        } else {
            EXPECT_EQ(std::isnan(cell.real), std::isnan(c.real)) << c.text;
            if (!std::isnan(c.real)) {
                EXPECT_EQ(cell.real, c.real) << c.text;
                EXPECT_EQ(std::signbit(cell.real), std::signbit(c.real)) << c.text;
            }
        }
    }
    // "-0" among whole numbers is the integer 0; among reals it stays -0.0.
    Records whole = make_records({{{{"Time", "1"}, {"X", "-0"}}}, {{{"Time", "2"}, {"X", "4"}}}});
    // X's texts are both whole, so X becomes an integer column even without being listed, and "-0"
    // becomes 0.
    const ResultTable w = to_result_table(whole, {}, {"Time"});
    ASSERT_TRUE(w.col("X").is_int());
    EXPECT_EQ(w.col("X").i, (std::vector<int64_t>{0, 4}));
    // 4.5 makes X real, so "-0" keeps its sign. The sign is checked apart from the value, because
    // -0.0 == 0.0.
    Records mixed = make_records({{{{"Time", "1"}, {"X", "-0"}}}, {{{"Time", "2"}, {"X", "4.5"}}}});
    const ResultTable m = to_result_table(mixed, {}, {"Time"});
    ASSERT_TRUE(m.col("X").is_real());
    EXPECT_EQ(m.col("X").f[0], 0.0);
    EXPECT_TRUE(std::signbit(m.col("X").f[0]));
    // An integer beyond 2^53 keeps every digit in an integer column.
    Records big = make_records({{{{"Time", "1"}, {"X", "900719925474099301"}}}});
    // The value exceeds 2^53, so passing it through a double would lose its last digits.
    EXPECT_EQ(to_result_table(big, {}, {"Time"}).col("X").i, (std::vector<int64_t>{900719925474099301}));
}

// xs(1.0) keeps the rows whose first level equals 1.0 and drops that level, leaving rows 2, 3, 4
// under Segment alone. A time the table lacks gives zero rows. select_level_eq filters on Segment
// == 1, giving rows 0, 2, 5.
TEST(ResultTableOps, CrossSectionSelectAndAlign) {
    ResultTable t;
    t.index.push_back(Column::real("Time", {0, 0, 1, 1, 1, 2}));
    t.index.push_back(Column::integer("Segment", {1, 2, 1, 2, 3, 1}, ColType::I8));
    t.columns.push_back(Column::real("Airflow", {10, 20, 11, 21, 31, 12}));
    ResultTable x = t.xs(1.0);
    ASSERT_EQ(x.index.size(), 1u);
    EXPECT_EQ(x.index[0].i, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(x.col("Airflow").f, (std::vector<double>{11, 21, 31}));
    EXPECT_EQ(t.xs(5.0).rows(), 0u);
    EXPECT_EQ(t.select_level_eq("Segment", 1).col("Airflow").f, (std::vector<double>{10, 11, 12}));

    // Sub-segment rows take the value of their (Time, Segment) row; widths differ.
    ResultTable sub;
    sub.index.push_back(Column::real("Time", {1, 1, 1, 2}));
    sub.index.push_back(Column::integer("Segment", {2, 2, 9, 1}, ColType::I64));
    sub.index.push_back(Column::integer("Sub", {1, 2, 1, 1}, ColType::I8));
    // Each sub row maps to the row of t with equal Time and Segment, ignoring Sub, or to npos when
    // there is none. (1,2) matches t's row 3 twice, (1,9) has no row, and (2,1) matches row 5.
    // Segment widths I64 and I8 compare by value.
    auto rows = sub.align_rows(t);
    EXPECT_EQ(rows, (std::vector<size_t>{3, 3, npos, 5}));
}

TEST(ResultTableOps, OuterJoinPairsDuplicatesAndFillsEmpty) {
    ResultTable a;
    a.index.push_back(Column::real("Time", {1, 1, 2}));
    a.index.push_back(Column::integer("Segment", {1, 1, 1}, ColType::I8));
    a.columns.push_back(Column::real("Air_Temp", {20, 21, 22}));
    ResultTable b;
    b.index.push_back(Column::real("Time", {1, 1, 3}));
    b.index.push_back(Column::integer("Segment", {1, 1, 1}, ColType::I16));
    b.columns.push_back(Column::integer("Wall", {5, 6, 7}));
    // Time 1 holds two rows on each side, paired in a's row order, each with b's rows in turn, so
    // Air_Temp reads 20, 20, 21, 21 and Wall 5, 6, 5, 6. Time 2 has no b row and time 3 no a row.
    ResultTable j = a.outer_join(b);
    ASSERT_EQ(j.rows(), 6u);  // 2x2 product at time 1, then 2 and 3 alone
    EXPECT_EQ(j.level("Time").f, (std::vector<double>{1, 1, 1, 1, 2, 3}));
    EXPECT_EQ(j.col("Air_Temp").f[1], 20);
    EXPECT_EQ(j.col("Air_Temp").f[2], 21);
    EXPECT_TRUE(std::isnan(j.col("Air_Temp").f[5]));
    // An integer column that receives an empty cell becomes real.
    EXPECT_EQ(j.col("Wall").type, ColType::F64);
    EXPECT_EQ(j.col("Wall").f[3], 6);
    EXPECT_TRUE(std::isnan(j.col("Wall").f[4]));
    // Keeping the last row per index gives the last print of both sides.
    j.drop_duplicates_keep_last();
    ASSERT_EQ(j.rows(), 3u);
    EXPECT_EQ(j.col("Air_Temp").f[0], 21);
    EXPECT_EQ(j.col("Wall").f[0], 6);
}

TEST(ResultTableOps, GroupAggregatesAndConcat) {
    ResultTable t;
    t.index.push_back(Column::real("Time", {1, 1, 2, 2}));
    t.index.push_back(Column::integer("Segment", {1, 2, 1, 2}, ColType::I8));
    t.columns.push_back(Column::real("V", {1, NaN, 3, 4}));
    // Segment 1 has V {1,3} and segment 2 {NaN,4}. Every aggregate skips NaN, so segment 2's sum,
    // mean, max and min are all 4.
    auto by_seg = [&](Agg agg) { return t.group({"Segment"}, agg).col("V").f; };
    EXPECT_EQ(by_seg(Agg::Sum), (std::vector<double>{4, 4}));
    EXPECT_EQ(by_seg(Agg::Mean), (std::vector<double>{2, 4}));
    EXPECT_EQ(by_seg(Agg::Max), (std::vector<double>{3, 4}));
    EXPECT_EQ(by_seg(Agg::Min), (std::vector<double>{1, 4}));
    // Concatenation stacks the rows and keeps the level's 8-bit width.
    ResultTable c = ResultTable::concat({&t, &t});
    EXPECT_EQ(c.rows(), 8u);
    EXPECT_EQ(c.level("Segment").type, ColType::I8);
    // describe gives one row per statistic for each column; the checks read count, min and max.
    ResultTable d = t.describe();
    EXPECT_EQ(d.col("V").f[0], 3);  // count of non-empty
    EXPECT_EQ(d.col("V").f[3], 1);  // min
    EXPECT_EQ(d.col("V").f[7], 4);  // max
}

// A table is kept only if it has rows and at least one data column, and codes lists the kept names
// in input order. b fails on rows and c on columns, so a list of only those two gives an empty
// set.
TEST(CreateDictionary, SkipsEmptyTablesAndKeepsOrder) {
    ResultTable a, b, c;
    a.name = "SSA";
    a.index.push_back(Column::real("Time", {1}));
    a.columns.push_back(Column::real("Airflow", {2}));
    b.name = "SSP";  // no rows
    b.index.push_back(Column::real("Time"));
    b.columns.push_back(Column::real("Pressure_Change"));
    c.name = "TRA";  // rows but no columns
    c.index.push_back(Column::real("Time", {1}));
    ResultSet s = create_dictionary_from_list({a, b, c});
    EXPECT_EQ(s.codes(), (std::vector<std::string>{"SSA"}));
    EXPECT_TRUE(create_dictionary_from_list({b, c}).empty());
}

TEST(ColumnUnits, CatalogueFacts) {
    // Pins the catalogue's size and its first and last names. column_unit finds an entry by name
    // and returns nullptr for a name not in the catalogue, such as "ID".
    EXPECT_EQ(COLUMN_UNITS.size(), 131u);
    EXPECT_EQ(COLUMN_UNITS.front().name, "Airflow");
    EXPECT_EQ(COLUMN_UNITS.back().name, "EC_Requirement_Total");
    const ColumnUnit* t = column_unit("Air_Temp");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->si, "\xC2\xB0" "C");
    EXPECT_EQ(t->ip, "\xC2\xB0" "F");
    EXPECT_EQ(column_unit("Pressure_Change")->ip, "IN. WG");
    EXPECT_EQ(column_unit("Max_Airflow_Time")->si, "seconds");
    EXPECT_EQ(column_unit("Max_Airflow_Time")->ip, "second");
    EXPECT_EQ(column_unit("Environental_Control_System_Latent")->code, "SA");
    EXPECT_EQ(column_unit("ID"), nullptr);
    // The version is compared as text.
    EXPECT_EQ(VERSION_NUMBER, "2.1");
    // Names are unique.
    for (size_t a = 0; a < COLUMN_UNITS.size(); ++a)
        for (size_t b = a + 1; b < COLUMN_UNITS.size(); ++b) EXPECT_NE(COLUMN_UNITS[a].name, COLUMN_UNITS[b].name);
}

// Integral values print with a trailing ".0". Exponent form appears at 1e16 and for 1.5e-5, with a
// two-digit exponent, while 1e15 and 0.0001 stay plain. 0.30000000000000004 keeps all the digits
// needed to read back the same double, and NaN prints as "nan".
TEST(NumberText, ShortestReal) {
    const std::pair<double, const char*> cases[] = {
        {100.0, "100.0"}, {12.5, "12.5"}, {0.1, "0.1"}, {0.0, "0.0"}, {-3.0, "-3.0"},
        {3900.0, "3900.0"}, {123456.0, "123456.0"}, {1e15, "1000000000000000.0"}, {1e16, "1e+16"},
        {0.0001, "0.0001"}, {1.5e-5, "1.5e-05"}, {0.30000000000000004, "0.30000000000000004"},
    };
    for (auto [v, want] : cases) EXPECT_EQ(shortest_real(v), want);
    EXPECT_EQ(shortest_real(NaN), "nan");
}

TEST(NumberText, RoundHalfEvenOfExactValue) {
    EXPECT_EQ(round_half_even(0.15, 1), 0.1);
    EXPECT_EQ(round_half_even(35.35, 1), 35.4);
    EXPECT_EQ(round_half_even(35.25, 1), 35.2);
    EXPECT_EQ(round_half_even(2.5, 0), 2.0);
    EXPECT_EQ(round_half_even(103.41127, 3), 103.411);
}
