/*
 * Builds a path's display form byte by byte: NUL becomes \0, other control bytes become \x and two
 * hex digits, and bytes from 0x80 up pass through unchanged, so UTF-8 text survives.
 */
#include "core/path_text.h"

namespace tw {

std::string shown_path(std::string_view path) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (c == 0) {
            out += "\\0";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace tw
