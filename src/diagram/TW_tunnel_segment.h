// Segment status for diagrams: the aerodynamic values of one simulation time
// per segment, and whether a fire burns and a train stands in it.
#pragma once

#include <cstdint>
#include <vector>

#include "table/metadata.h"
#include "table/ResultTable.h"

namespace tw {

// The rows of `table` whose first index level equals `time`, without that
// level. Throws std::out_of_range when the table holds no row of that time.
ResultTable rows_at_time(const ResultTable& table, double time);

// A cell as a number: numbers as they are, texts read as decimal numbers
// (NaN when a text is not a number), empty cells NaN.
double cell_number(const Column& column, size_t row);

// The segments with at least one Form 4 source active at `simtime` (both ends
// of the active span included), in order of first appearance; empty without
// a Form 4 table.
std::vector<int64_t> create_form4_truths(const OutputMetaData& output_meta_data, double simtime);

// The segments (numbers without sign) that a train occupies at `simtime`, in
// order of first finding. Empty when the results hold no trains at that time
// or a form it needs (Form 8F route stationing, Form 9 train types) is
// missing. Train positions of converted results are brought back to the
// printout's units first. Throws std::out_of_range for a train whose type is
// not in Form 9.
std::vector<int64_t> create_train_truths(const OutputMetaData& output_meta_data, const ResultSet& data,
                                         double simtime);

// The SSA rows of `simtime` indexed by Segment, with the integer columns
// active_fire and train_present (1 true, 0 false) added. Throws when the SSA
// table lacks the time.
ResultTable create_segment_info(const ResultSet& data, const OutputMetaData& output_meta_data, double simtime);
// The same from the SSA rows of `simtime` already taken (rows_at_time).
ResultTable create_segment_info(ResultTable ssa_at_time, const ResultSet& data,
                                const OutputMetaData& output_meta_data, double simtime);

}  // namespace tw
