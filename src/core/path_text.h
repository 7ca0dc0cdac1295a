// A path as status lines and dialogs show it.
#pragma once

#include <string>
#include <string_view>

namespace tw {

// The path with a NUL shown as \0 and every other control character as \xNN
// (two lower-case hexadecimal digits); the rest unchanged.
std::string shown_path(std::string_view path);

}  // namespace tw
