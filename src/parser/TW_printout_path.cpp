// What is not a printout: a folder, a FIFO, a device or a socket given as the
// printout path is refused at once with a message naming what it is, before
// the file is opened (opening a FIFO waits for a writer; /dev/zero never ends).
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "parser/TW_parser.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

// The name of the path as the status lines give it: its last component, also
// for a folder written with a trailing separator.
std::string display_name(const fs::path& p) {
    fs::path name = p.filename();
    if (name.empty()) name = p.parent_path().filename();
    return name.empty() ? p.string() : name.string();
}

}  // namespace

void check_printout_path(const fs::path& file_path) {
    std::error_code ec;
    const fs::file_status st = fs::status(file_path, ec);
    // A path that cannot be looked at is left to the opening, which says why.
    if (ec || !fs::exists(st)) return;
    if (fs::is_directory(st)) throw ParseError(ParseErrorKind::NotAPrintout, display_name(file_path) + " is a folder, not an SES printout.");
    if (!fs::is_regular_file(st)) throw ParseError(ParseErrorKind::NotAPrintout, display_name(file_path) + " is not a regular file.");
}

std::string cannot_open_message(const fs::path& file_path, int error_number) {
    return "Cannot open " + file_path.string() + ": " + std::generic_category().message(error_number);
}

}  // namespace tw
