// Reading UTF-8: characters, their lengths and malformed sequences.
#include <string>

#include <gtest/gtest.h>

#include "core/utf8.h"

using namespace tw;

TEST(Utf8, DecodeOneCharacter) {
    struct Case {
        std::string text;
        char32_t cp;
        size_t len;
        bool valid;
    };
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xA9", U'\u00E9', 2, true},
        {"\xE2\x82\xAC", U'\u20AC', 3, true},
        {"\xF0\x9D\x84\x9E", U'\U0001D11E', 4, true},
        {"\xEF\xBF\xBD", 0xFFFD, 3, true},  // a replacement character that was written as one
        {"\xED\xA0\x80", 0xD800, 3, true},  // a surrogate is well formed here; callers decide
        {"\xFF", 0xFFFD, 1, false},
        {"\x80", 0xFFFD, 1, false},          // a continuation byte leads nothing
        {"\xC3", 0xFFFD, 1, false},          // cut short
        {"\xE2\x82", 0xFFFD, 1, false},
        {"\xC3" "A", 0xFFFD, 1, false},      // not followed by a continuation byte
        {"\xC0\x80", 0xFFFD, 2, false},      // overlong
        {"\xE0\x80\xAF", 0xFFFD, 3, false},  // overlong
        {"\xF4\x90\x80\x80", 0xFFFD, 4, false},  // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", 0xFFFD, 1, false},
    };
    for (const auto& c : cases) {
        const Utf8Char u = decode_utf8(c.text, 0);
        EXPECT_EQ(u.cp, c.cp) << c.text;
        EXPECT_EQ(u.len, c.len) << c.text;
        EXPECT_EQ(u.valid, c.valid) << c.text;
    }
    EXPECT_EQ(decode_utf8("x\xC3\xA9", 1).cp, U'\u00E9');
}

TEST(Utf8, LengthCountsCharactersNotBytes) {
    EXPECT_EQ(utf8_length(""), 0u);
    EXPECT_EQ(utf8_length("abc"), 3u);
    EXPECT_EQ(utf8_length("\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"), 3u);
}
