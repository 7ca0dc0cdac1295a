// Number texts used across the program.
#pragma once
#include <string>

namespace tw {

// Shortest decimal text that reads back as the same real, with at least one
// digit after the point: 100.0, 12.5, 0.1. Non-finite values give "nan",
// "inf" and "-inf".
std::string shortest_real(double v);

// A time in seconds as its shortest decimal text without a needless ".0":
// 270, 990.5 (status texts).
std::string seconds_text(double v);

// Round the exact binary value of v to `decimals` places, ties to even:
// 0.15 -> 0.1, 35.35 -> 35.4, 35.25 -> 35.2.
double round_half_even(double v, int decimals);

}  // namespace tw
