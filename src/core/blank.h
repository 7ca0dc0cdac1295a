// Blanks: the whitespace of printouts, numbers in text and settings literals.
#pragma once

#include <string_view>

namespace tw {

// Space, tab, form feed, vertical tab, CR and the line end "\n": the printout
// layouts do not tell them apart.
constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r' || c == '\v';
}

// The text without its leading and trailing blanks.
constexpr std::string_view trim_blanks(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && is_blank(s[a])) ++a;
    while (b > a && is_blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

}  // namespace tw
