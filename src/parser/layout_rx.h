// A printout line layout as a PCRE2 pattern, compiled once for the program
// and JIT-compiled (where the platform allows) when it is first tested.
#pragma once

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "parser/TW_parser.h"
#include "table/ResultTable.h"

// Where a layout says "the line ends": trailing blanks (spaces, tabs; control
// bytes were decoded as spaces) may stand before the line end.
#define RX_LINE_END "\\s*$"

namespace tw::rx {

constexpr size_t kMaxGroups = 20;
using Groups = std::array<std::string_view, kMaxGroups>;

struct MatchData {
    pcre2_match_data* md;
    MatchData() : md(pcre2_match_data_create(kMaxGroups + 1, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(md); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

// Every match is bounded: a line that would keep the matcher backtracking
// stops at these limits and counts as not fitting (a printout line fits a
// layout in a few hundred steps). The limits count calls and nesting, not the
// steps of a single repeat backing off, so a line longer than any printout
// line (MAX_LINE_CHARS characters of up to 4 bytes) fits no layout at all:
// layouts with open repeats would take time growing with the square of its
// length (a 600,000-digit line seconds per layout).
constexpr uint32_t kMatchLimit = 100000;
constexpr uint32_t kDepthLimit = 1000;
constexpr size_t kMaxSubject = 4 * MAX_LINE_CHARS;

inline pcre2_match_context* match_context() {
    static pcre2_match_context* const ctx = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(c, kMatchLimit);
        pcre2_set_depth_limit(c, kDepthLimit);
        return c;
    }();
    return ctx;
}

// Whether the pattern has an alternative ("|" outside a class): at its top
// level only, or anywhere.
inline bool has_alternative(std::string_view pattern, bool top_level_only) {
    int depth = 0;
    bool in_class = false;
    for (size_t k = 0; k < pattern.size(); ++k) {
        const char c = pattern[k];
        if (c == '\\') {
            ++k;
        } else if (in_class) {
            in_class = c != ']';
        } else if (c == '[') {
            in_class = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == '|' && (depth == 0 || !top_level_only)) {
            return true;
        }
    }
    return false;
}

// The text every match of an anchored pattern begins with: its leading plain
// characters (a quantified last one left out); empty when the pattern has an
// alternative at its top level or begins with anything else.
inline std::string literal_prefix(std::string_view pattern) {
    // Any top-level "|" lets a match begin otherwise.
    if (has_alternative(pattern, true)) return std::string();
    std::string out;
    for (char c : pattern) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            if ((c == '?' || c == '*' || c == '+' || c == '{') && !out.empty()) out.pop_back();
            break;
        }
        out += c;
    }
    return out;
}

// Whether every match of the pattern ends, but for blanks, with a digit or a
// point: the pattern ends with a number ("\\d+", or a point and "\\d*"), in
// groups or not, then the line end (RX_LINE_END). False when it cannot tell:
// any alternative, or any other ending.
inline bool ends_with_number(std::string_view pattern) {
    constexpr std::string_view line_end = RX_LINE_END;
    if (has_alternative(pattern, false) || !pattern.ends_with(line_end)) return false;
    std::string_view p = pattern.substr(0, pattern.size() - line_end.size());
    const auto unescaped_at = [&p](size_t k) {
        // p[k] is a backslash that escapes what follows (an even run of
        // backslashes before it).
        size_t run = 0;
        while (run < k && p[k - 1 - run] == '\\') ++run;
        return p[k] == '\\' && run % 2 == 0;
    };
    while (p.ends_with(")") && !(p.size() >= 2 && unescaped_at(p.size() - 2))) p.remove_suffix(1);
    if (p.ends_with("\\d+")) return unescaped_at(p.size() - 3);
    if (p.ends_with("\\.\\d*")) return unescaped_at(p.size() - 5) && unescaped_at(p.size() - 3);
    return false;
}

// Whether the last character of s that is not a blank (as \\s reads blanks)
// is a digit or a point.
inline bool ends_with_number_character(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && (s[e - 1] == ' ' || (s[e - 1] >= '\t' && s[e - 1] <= '\r'))) --e;
    return e > 0 && ((s[e - 1] >= '0' && s[e - 1] <= '9') || s[e - 1] == '.');
}

class Rx {
public:
    // Anchored: tested at the start of a line; otherwise found anywhere in it.
    explicit Rx(std::string_view pattern, bool anchored = true)
        : prefix_(anchored ? literal_prefix(pattern) : std::string()), number_last_(ends_with_number(pattern)) {
        int err = 0;
        PCRE2_SIZE off = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                              anchored ? PCRE2_ANCHORED : 0u, &err, &off, nullptr);
        if (!code_) {
            PCRE2_UCHAR buf[256];
            pcre2_get_error_message(err, buf, sizeof buf);
            throw std::logic_error("bad layout pattern '" + std::string(pattern) + "': " +
                                   reinterpret_cast<const char*>(buf));
        }
        jit_ = std::make_unique<std::once_flag>();
    }
    ~Rx() { pcre2_code_free(code_); }
    Rx(const Rx&) = delete;
    Rx& operator=(const Rx&) = delete;
    Rx(Rx&& o) noexcept
        : prefix_(std::move(o.prefix_)), number_last_(o.number_last_), code_(o.code_), jit_(std::move(o.jit_)) {
        o.code_ = nullptr;
    }

    // Capture k + 1 goes to groups[k]; an unset group is a null view.
    bool match(std::string_view s, Groups* groups = nullptr) const {
        // Most lines tested against a layout begin otherwise: they are told
        // without the matcher.
        if (s.compare(0, prefix_.size(), prefix_) != 0) return false;
        // A layout that reads a number last, at the line's end, fits no line
        // that ends otherwise (headings, mostly).
        if (number_last_ && !ends_with_number_character(s)) return false;
        // A layout's machine code is made when it is first tested: a parse
        // tests only some of the layouts the program holds, and making the
        // code costs more than the rest of the compiling. Where it cannot be
        // made, the pattern is interpreted.
        std::call_once(*jit_, [this] { pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE); });
        if (s.size() > kMaxSubject) return false;
        static thread_local MatchData data;
        int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, data.md,
                             match_context());
        if (rc < 0) return false;  // no match, or a limit reached
        if (groups) {
            PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.md);
            uint32_t pairs = pcre2_get_ovector_count(data.md);
            for (size_t k = 0; k < kMaxGroups; ++k) {
                size_t g = k + 1;
                if (g < pairs && static_cast<int>(g) < rc && ov[2 * g] != PCRE2_UNSET)
                    (*groups)[k] = s.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
                else
                    (*groups)[k] = std::string_view();
            }
        }
        return true;
    }

private:
    std::string prefix_;  // of an anchored pattern: see literal_prefix
    bool number_last_ = false;  // see ends_with_number
    pcre2_code* code_ = nullptr;
    std::unique_ptr<std::once_flag> jit_;
};

// Numbers cut from a line by a layout; anything else refuses the printout,
// naming the line (1-based; 0 when unknown) and its place ("Form 3", ...).
inline int64_t to_int(std::string_view s, size_t line = 0, std::string_view place = {}) {
    double v;
    bool whole;
    int64_t w = 0;
    if (!parse_number(s, v, whole, w) || !whole)
        throw ParseError(ParseErrorKind::BadNumber, "not a whole number", line, place,
                         "expected a whole number, found '" + std::string(s) + "'");
    return w;
}

inline double to_real(std::string_view s, size_t line = 0, std::string_view place = {}) {
    double v;
    bool whole;
    int64_t w = 0;
    if (!parse_number(s, v, whole, w))
        throw ParseError(ParseErrorKind::BadNumber, "not a number", line, place,
                         "expected a number, found '" + std::string(s) + "'");
    return v;
}

}  // namespace tw::rx
