// The simulation time a product shows: a requested time turned into one the
// results hold.
#pragma once

#include <string_view>

namespace tw {

struct ResultTable;
class StatusSink;

// `table`'s first index level holds the times. -1 or a time after the last
// one gives the last time; a listed time is kept; any other gives the next
// later listed time and sends "Could not find requested simulation time.
// Using " + that time. Throws std::invalid_argument when the table holds no
// time.
double valid_simtime(double requested, const ResultTable& table, StatusSink* gui);
// The requested time as a text holding a number ("500", " 500.0 ").
// Throws std::invalid_argument when the text is not a number.
double valid_simtime(std::string_view requested, const ResultTable& table, StatusSink* gui);

}  // namespace tw
