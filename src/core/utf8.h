// UTF-8: the encoding of every text the program holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

// Appends the UTF-8 bytes of the code point `cp` (at most 0x10FFFF).
inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Characters of a UTF-8 text: the bytes that are not continuation bytes.
inline size_t utf8_length(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// One character of a UTF-8 text, the bytes it takes, and whether they were
// well formed (a malformed sequence stands for U+FFFD).
struct Utf8Char {
    char32_t cp;
    size_t len;
    bool valid;
};

// The character that starts at s[i] (i < s.size()). Of a malformed sequence, a
// lead byte without its continuation bytes (or a byte that leads nothing)
// takes one byte, an overlong or out-of-range sequence its whole length.
inline Utf8Char decode_utf8(std::string_view s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const auto cont = [&](size_t k) { return i + k < s.size() && (at(k) & 0xC0) == 0x80; };
    const unsigned char c = at(0);
    if (c < 0x80) return {c, 1, true};
    if ((c & 0xE0) == 0xC0 && cont(1)) {
        const char32_t cp = ((c & 0x1Fu) << 6) | (at(1) & 0x3Fu);
        return cp < 0x80 ? Utf8Char{0xFFFD, 2, false} : Utf8Char{cp, 2, true};
    }
    if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        const char32_t cp = ((c & 0x0Fu) << 12) | ((at(1) & 0x3Fu) << 6) | (at(2) & 0x3Fu);
        return cp < 0x800 ? Utf8Char{0xFFFD, 3, false} : Utf8Char{cp, 3, true};
    }
    if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        const char32_t cp = ((c & 0x07u) << 18) | ((at(1) & 0x3Fu) << 12) | ((at(2) & 0x3Fu) << 6) | (at(3) & 0x3Fu);
        return cp < 0x10000 || cp > 0x10FFFF ? Utf8Char{0xFFFD, 4, false} : Utf8Char{cp, 4, true};
    }
    return {0xFFFD, 1, false};
}

}  // namespace tw
