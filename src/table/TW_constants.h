// Program-wide constants: the column catalogue and the version.
#pragma once

#include <array>
#include <string_view>

namespace tw {

inline constexpr std::string_view VERSION_NUMBER = "2.1";
inline constexpr std::string_view DEGREE_SYMBOL = "\u00B0";

struct ColumnUnit {
    std::string_view name;
    std::string_view si;
    std::string_view ip;
    std::string_view code;
};

// Every known column with its SI and IP unit texts and the table it was
// recorded under, in catalogue order.
extern const std::array<ColumnUnit, 131> COLUMN_UNITS;

// The columns of the input-verification tables (code "INP"), in their own
// list: a name of both lists keeps its result-table entry.
extern const std::array<ColumnUnit, 198> INPUT_COLUMN_UNITS;

// nullptr when the column is not in either catalogue.
const ColumnUnit* column_unit(std::string_view name);

}  // namespace tw
