// A printout held in memory as the parser sees it: decoded text and its lines,
// each keeping its "\n".
#pragma once

#include <filesystem>
#include <string>

#include "parser/TW_parser.h"
#include "test_support.h"

namespace tw::test {

struct PrintoutText {
    std::string text;
    Lines lines;
    explicit PrintoutText(const std::string& raw) : text(decode_printout(raw)), lines(split_lines(text)) {}
    PrintoutText(const PrintoutText&) = delete;
    PrintoutText& operator=(const PrintoutText&) = delete;
    static PrintoutText file(const std::filesystem::path& p) { return PrintoutText(read_file(p)); }
};

}  // namespace tw::test
