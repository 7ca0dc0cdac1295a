// Layout patterns: an anchored pattern's literal beginning tells most lines
// apart before the matcher is asked, with the matcher's own answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/layout_rx.h"

namespace tw::rx {
namespace {

// The matcher's answer alone: the pattern compiled anchored, no prefilter.
bool pcre2_says(const std::string& pattern, const std::string& subject) {
    int err = 0;
    PCRE2_SIZE off = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_ANCHORED,
                                     &err, &off, nullptr);
    EXPECT_NE(code, nullptr) << pattern;
    if (!code) return false;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, md, nullptr);
    pcre2_match_data_free(md);
    pcre2_code_free(code);
    return rc >= 0;
}

TEST(LayoutRx, LiteralPrefixIsWhatEveryMatchBeginsWith) {
    struct Case {
        const char* pattern;
        const char* prefix;
    };
    const Case cases[] = {
        {"TIME.\\s+\\d+", "TIME"},
        {"FAN TYPE\\s+(\\d+)\\s+FORM 5C", "FAN TYPE"},
        {"ABCD*E", "ABC"},          // D may be absent
        {"ABC?", "AB"},
        {"AB+C", "A"},
        {"AB{2}C", "A"},
        {"\\s{23}IMPULSE FAN", ""},  // begins with a class
        {"(?:AB|CD)E", ""},
        {"AB|CD", ""},              // an alternative at the top level
        {"AB(C)D|E", ""},
        {"AB(C|D)E", "AB"},         // inside a group only
        {"AB[|]C", "AB"},           // in a class: no alternative
        {"A\\|B|C", ""},
        {"A\\|B", "A"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(literal_prefix(c.pattern), c.prefix) << c.pattern;
}

TEST(LayoutRx, AnchoredMatchesAreTheMatchersOwn) {
    const std::vector<std::string> patterns = {
        "TIME.\\s+\\d+.\\d{2}.+SECONDS.+TRAIN", "FAN TYPE\\s+(\\d+)\\s+FORM 5C", "ABCD*E", "ABC?", "AB+C",
        "AB|CD",  "AB(C|D)E", "AB[|]C", "A\\|B|C", "\\s{3}X",
    };
    const std::vector<std::string> subjects = {
        "",     "T",    "TIME",  "TIME   12.00 SECONDS     1 TRAIN(S)", " TIME   12.00 SECONDS  TRAIN",
        "FAN TYPE   3   FORM 5C", "FAN TYP", "ABCE", "ABCDDDE", "ABE", "AB", "ABC", "ABBBC", "AC", "ABCDE",
        "CD",   "CDX",  "ABDE",  "AB|C", "A|B", "C", "   X", "  X", "XAB",
    };
    for (const std::string& p : patterns) {
        const Rx rx(p);
        for (const std::string& s : subjects) EXPECT_EQ(rx.match(s), pcre2_says(p, s)) << p << " on '" << s << "'";
    }
}

TEST(LayoutRx, ANumberAtTheLineEndIsTold) {
    struct Case {
        const char* pattern;
        bool number_last;
    };
    const Case cases[] = {
        {"AIR\\s+(\\d+)\\s*$", true},
        {"X\\s+(-?\\d+\\.\\d*)\\s*$", true},        // a point and maybe digits
        {"X\\s+((-?\\d+\\.\\d+))\\s*$", true},
        {"X\\s+\\d+\\s*$", true},
        {"X\\s+(\\d*)\\s*$", false},                 // may be empty
        {"X\\s+(\\d+)?\\s*$", false},
        {"X\\s+(\\d+|Y)\\s*$", false},               // an alternative
        {"X|\\s+\\d+\\s*$", false},
        {"X\\s+\\d+", false},                          // no line end
        {"X\\s+\\d+\\s*", false},
        {"X\\\\d+\\s*$", false},                        // a backslash, then d
        {"X\\(\\d+\\)\\s*$", false},                    // parentheses of the line
        {"X.\\d*\\s*$", false},                        // any character, then digits
        {"\\s*$", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ends_with_number(c.pattern), c.number_last) << c.pattern;
}

TEST(LayoutRx, NumberEndedMatchesAreTheMatchersOwn) {
    const std::vector<std::string> patterns = {
        "AIR\\s+(\\d+)\\s*$", "X\\s+(-?\\d+\\.\\d*)\\s*$", "X\\s+\\d+\\s*$", ".{3,}(\\d+)\\s*$",
        "X\\s+(\\d*)\\s*$", "X\\\\d+\\s*$",
    };
    const std::vector<std::string> subjects = {
        "AIR 12",   "AIR 12  \n", "AIR 12\t\r\n", "AIR 12 FT", "AIR 12.", "AIR", "X 1.", "X -1.5 \n",
        "X 1.5 FT", "X 7",       "X ",           "X\\7",      "X\\d",  "ABC 9\n", "ABCDE", "X 1.\v\f ",
        "",         "\n",
    };
    for (const std::string& p : patterns) {
        const Rx rx(p);
        for (const std::string& s : subjects) EXPECT_EQ(rx.match(s), pcre2_says(p, s)) << p << " on '" << s << "'";
    }
}

}  // namespace
}  // namespace tw::rx
