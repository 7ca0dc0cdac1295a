// A small cursor for matching fixed-format printout lines without regular
// expressions. Every matcher returns false and leaves the cursor where it was
// when the text does not fit.
//
// "Blanks" are whitespace: space, tab, form feed, vertical tab, CR and the line
// end "\n"; the printout layouts do not tell them apart.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/blank.h"

namespace tw::scan {

using tw::is_blank;
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length in bytes of the UTF-8 character at p (1 for a stray byte), never past e.
inline size_t utf8_len(const char* p, const char* e) {
    unsigned char c = static_cast<unsigned char>(*p);
    size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    size_t left = static_cast<size_t>(e - p);
    return n < left ? n : left;
}

struct Cur {
    const char* p;
    const char* e;

    explicit Cur(std::string_view s) : p(s.data()), e(s.data() + s.size()) {}
    bool at_end() const { return p >= e; }
    size_t left() const { return static_cast<size_t>(e - p); }
    char peek(size_t k = 0) const { return p + k < e ? p[k] : '\0'; }

    // A run of blanks of length in [lo, hi] (greedy: takes as many as allowed,
    // fails when the run found is shorter than lo). hi = npos for unbounded.
    bool blanks(size_t lo = 1, size_t hi = static_cast<size_t>(-1)) {
        size_t n = 0;
        while (p + n < e && n < hi && is_blank(p[n])) ++n;
        if (n < lo) return false;
        p += n;
        return true;
    }
    // Exactly n blanks followed by a non-blank (or the end).
    bool exact_blanks(size_t n) {
        for (size_t k = 0; k < n; ++k)
            if (p + k >= e || !is_blank(p[k])) return false;
        if (p + n < e && is_blank(p[n])) return false;
        p += n;
        return true;
    }
    // Spaces only (not the line end), counted.
    size_t count_spaces() const {
        size_t n = 0;
        while (p + n < e && p[n] == ' ') ++n;
        return n;
    }
    bool lit(std::string_view s) {
        if (left() < s.size() || std::string_view(p, s.size()) != s) return false;
        p += s.size();
        return true;
    }
    bool ch(char c) {
        if (p < e && *p == c) { ++p; return true; }
        return false;
    }
    // One or more digits; `out` views them.
    bool digits(std::string_view& out, size_t lo = 1, size_t hi = static_cast<size_t>(-1)) {
        size_t n = 0;
        while (p + n < e && n < hi && is_digit(p[n])) ++n;
        if (n < lo) return false;
        out = std::string_view(p, n);
        p += n;
        return true;
    }
    bool digits(size_t lo = 1, size_t hi = static_cast<size_t>(-1)) {
        std::string_view tmp;
        return digits(tmp, lo, hi);
    }
    // [-]digits.digits+ ; `minfrac`/`maxfrac` bound the digits after the point.
    bool decimal(std::string_view& out, bool allow_minus = true, size_t minfrac = 1,
                 size_t maxfrac = static_cast<size_t>(-1), size_t minint = 1) {
        const char* s = p;
        if (allow_minus) ch('-');
        if (!digits(minint)) { p = s; return false; }
        if (!ch('.')) { p = s; return false; }
        size_t n = 0;
        while (p + n < e && n < maxfrac && is_digit(p[n])) ++n;
        if (n < minfrac) { p = s; return false; }
        p += n;
        out = std::string_view(s, static_cast<size_t>(p - s));
        return true;
    }
    // Point number: [-]digits.digits*
    bool point_number(std::string_view& out, bool allow_minus = true) {
        return decimal(out, allow_minus, 0);
    }
    // Integer with optional leading '-'.
    bool signed_int(std::string_view& out) {
        const char* s = p;
        ch('-');
        if (!digits()) { p = s; return false; }
        out = std::string_view(s, static_cast<size_t>(p - s));
        return true;
    }
    // Any one character except the line end (a whole UTF-8 sequence).
    bool any_char() {
        if (p >= e || *p == '\n') return false;
        p += utf8_len(p, e);
        return true;
    }
    // Length of the run of blanks starting here.
    size_t blank_run() const {
        size_t n = 0;
        while (p + n < e && is_blank(p[n])) ++n;
        return n;
    }
    // Only blanks remain.
    bool only_blanks_left() const {
        for (const char* q = p; q < e; ++q)
            if (!is_blank(*q)) return false;
        return true;
    }
    // Where a layout says "the line ends": only trailing blanks and the line
    // end (or nothing) remain.
    bool line_end() const { return only_blanks_left(); }
};

// Split at runs of whitespace.
template <class F>
inline void for_each_word(std::string_view s, F&& f) {
    size_t i = 0, n = s.size();
    while (i < n) {
        while (i < n && is_blank(s[i])) ++i;
        size_t j = i;
        while (j < n && !is_blank(s[j])) ++j;
        if (j > i) f(s.substr(i, j - i));
        i = j;
    }
}

// An empty line: nothing but spaces and tabs before its line end (control
// bytes were decoded as spaces). A form feed is a page break, not a blank.
inline bool is_empty_line(std::string_view line) {
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

inline bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

}  // namespace tw::scan
