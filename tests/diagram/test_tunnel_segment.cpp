// Segment status: active fires from Form 4, trains placed on their routes.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "diagram/TW_tunnel_segment.h"
#include "diagram_support.h"

namespace tw {
namespace {

using namespace tw::test;
using Segs = std::vector<int64_t>;

// The sample gives segment 2 two fire subsegments, 100 to 200 and 300 to 400. Both ends count as
// inside, so 100 and 200 report segment 2, while 99 and 201 fall outside every range. At 200
// segment 3 also reports, so the result can hold more than one segment at a time.
TEST(TunnelSegment, FireSourcesActiveWithBothEndsIncluded) {
    const Results r = sample_results("/r/run.OUT");
    // Segment 2: subsegment 1 from 100 to 200, subsegment 2 from 300 to 400.
    EXPECT_EQ(create_form4_truths(r.meta, 99), Segs{});
    EXPECT_EQ(create_form4_truths(r.meta, 100), Segs{2});
    EXPECT_EQ(create_form4_truths(r.meta, 200), (Segs{2, 3}));
    EXPECT_EQ(create_form4_truths(r.meta, 201), Segs{});
    EXPECT_EQ(create_form4_truths(r.meta, 350), Segs{2});
    // The fire table is removed from a copy of the metadata, not from r. Without form4_df the
    // result is empty rather than an error.
    OutputMetaData none = r.meta;
    none.erase("form4_df");
    EXPECT_EQ(create_form4_truths(none, 150), Segs{});
}

// Each case moves row 1 of the TRA table at time 150 and sets the first train_length in form9_df.
// Both lists are sorted before they are compared, so the order of the segments is not part of the
// check. A segment listed on the route as -5 is reported as 5: front 1000 and length 150 give a
// back at 850, which puts the front in 4 (900 to 1100) and the back in 5 (700 to 900).
TEST(TunnelSegment, TrainsOccupyFrontBackAndCoveredSegments) {
    struct Case {
        double location, length;
        Segs segments;
    };
    // Route 1: segment 1 0-700, -5 700-900, 4 900-1100, 6 1100-1200.
    const std::vector<Case> cases = {
        {1000, 150, {4, 5}},         // front in 4, back (850) in 5
        {900, 50, {5, 4}},           // front exactly on both ends
        {1150, 600, {1, 5, 4, 6}},   // covers 5 and 4 whole
        {1100, 100, {4, 6}},         // front at 4's end and 6's start
        {1300, 50, {}},              // beyond the route
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // Results are rebuilt for each case so that the edits of one case cannot leak into the
        // next.
        Results r = sample_results("/r/run.OUT");
        r.data.at("TRA").col("Location").f[1] = c.location;
        r.meta.table("form9_df")->col("train_length").f[0] = c.length;
        Segs got = create_train_truths(r.meta, r.data, 150);
        Segs want = c.segments;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

// Each version's location converts to 1000 in the route forms' units. 304.8 m is 1000 ft, and
// 1000/0.3048 ft is 1000 m. So every case gives the segments 4 and 5 that an IP front of 1000
// gives with the sample train length.
TEST(TunnelSegment, ConvertedPositionsGoBackToThePrintoutsUnits) {
    struct Case {
        const char* version;
        double location;
    };
    for (const Case& c : {Case{"SI from IP", 304.8}, Case{"IP from SI", 1000 / 0.3048}, Case{"IP", 1000}}) {
        SCOPED_TRACE(c.version);
        Results r = sample_results("/r/run.OUT");
        r.meta.set_ses_version(SesVersion(c.version));
        r.data.at("TRA").col("Location").f[1] = c.location;
        Segs got = create_train_truths(r.meta, r.data, 150);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (Segs{4, 5}));
    }
}

TEST(TunnelSegment, NoTrainStatusWithoutItsInputs) {
    Results r = sample_results("/r/run.OUT");
    // Time 0 has no train rows, so the result is empty.
    EXPECT_EQ(create_train_truths(r.meta, r.data, 0), Segs{});  // no train at that time
    // Each input is tried two ways: first set to an empty monostate value, then removed entirely.
    // Both must give no segments.
    for (const char* key : {"form_8f_segment", "form9_df"}) {
        Results m = sample_results("/r/run.OUT");
        m.meta.set(key, std::monostate{});
        EXPECT_EQ(create_train_truths(m.meta, m.data, 150), Segs{}) << key;
        m.meta.erase(key);
        EXPECT_EQ(create_train_truths(m.meta, m.data, 150), Segs{}) << key;
    }
    // Without the TRA table in the data there is nothing to place.
    r.data.erase("TRA");
    EXPECT_EQ(create_train_truths(r.meta, r.data, 150), Segs{});
}

// A train type or route absent from the forms throws std::out_of_range instead of yielding an
// empty list. Two separate copies are used so that each bad value is tested alone.
TEST(TunnelSegment, ATrainOfAnUnknownTypeOrRouteFails) {
    Results r = sample_results("/r/run.OUT");
    r.data.at("TRA").col("Train_Type_Number").i[1] = 7;
    EXPECT_THROW(create_train_truths(r.meta, r.data, 150), std::out_of_range);
    Results q = sample_results("/r/run.OUT");
    q.data.at("TRA").col("Route_Number").i[1] = 3;
    EXPECT_THROW(create_train_truths(q.meta, q.data, 150), std::out_of_range);
}

// The table has one row per segment, indexed by a column named Segment. Its flags agree with the
// single fire and the train over two segments at time 150. A time that the results do not hold
// (151) throws std::out_of_range.
TEST(TunnelSegment, SegmentInfo) {
    const Results r = sample_results("/r/run.OUT");
    const ResultTable info = create_segment_info(r.data, r.meta, 150);
    ASSERT_EQ(info.rows(), 6u);
    EXPECT_EQ(info.index.front().name, "Segment");
    EXPECT_EQ(info.col("active_fire").i, (std::vector<int64_t>{0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(info.col("train_present").i, (std::vector<int64_t>{0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(info.col("Airflow").f[0], -12.46);
    EXPECT_TRUE(info.has_col("Title"));
    EXPECT_THROW(create_segment_info(r.data, r.meta, 151), std::out_of_range);
}

}  // namespace
}  // namespace tw
