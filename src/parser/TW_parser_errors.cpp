// How the reader reports what it cannot read: the refusal of a printout
// (ParseError: kind, line, what was expected and what was found) and the one
// warning line about damaged fields read as missing.
#include <algorithm>
#include <string>
#include <string_view>

#include "core/blank.h"
#include "parser/TW_parser.h"

namespace tw {

namespace {

std::string with_line(std::string_view head, size_t line, std::string_view place, std::string_view description) {
    std::string s(head);
    if (!s.empty()) s += ": ";
    if (line > 0) {
        s += "line " + line_number_text(line);
        if (!place.empty()) {
            s += " (";
            s += place;
            s += ')';
        }
        s += ": ";
    }
    s += description;
    return s;
}

// The numbers joined as a list: "1,204, 1,377, 2,001".
std::string line_list(const std::vector<size_t>& lines) {
    std::string s;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k) s += ", ";
        s += line_number_text(lines[k]);
    }
    return s;
}

// ", at line 812." / ", at lines 1,204, 1,377." / ", first at lines ..." when
// more lines have damage than are named.
std::string where(const DamageLog& log) {
    const std::vector<size_t> lines = log.first_lines();
    std::string s;
    // One damaged line gives "at line". When every damaged line is among those named (first_lines
    // caps them at SHOWN), the text is "at lines"; when some are left unnamed, it is "first at
    // lines".
    if (log.line_count() == 1) s = ", at line ";
    else if (log.line_count() <= lines.size()) s = ", at lines ";
    else s = ", first at lines ";
    return s + line_list(lines) + ".";
}

}  // namespace

const char* parse_error_kind_name(ParseErrorKind kind) {
    switch (kind) {
        case ParseErrorKind::NotAPrintout: return "not a printout";
        case ParseErrorKind::CannotOpen: return "cannot open";
        case ParseErrorKind::EndOfPrintout: return "end of printout";
        case ParseErrorKind::UnexpectedLine: return "unexpected line";
        case ParseErrorKind::BadNumber: return "not a number";
        case ParseErrorKind::MissingFormData: return "missing form data";
        case ParseErrorKind::SesDidNotRun: return "SES did not run";
        case ParseErrorKind::CutWhileRead: return "cut while read";
    }
    return "";
}

// The what() text carries the whole message, while description keeps only its last part and line
// keeps the 1-based number (0 for none).
ParseError::ParseError(ParseErrorKind k, std::string_view head, size_t l, std::string_view place,
                       std::string d)
    : std::runtime_error(with_line(head, l, place, d)), kind(k), line(l), description(std::move(d)) {}

// A message tied to no line: line is 0 and description is the whole message.
ParseError::ParseError(ParseErrorKind k, std::string message)
    : std::runtime_error(message), kind(k), line(0), description(std::move(message)) {}

std::string expected_found(std::string_view expected, std::string_view line) {
    std::string_view t = trim_blanks(line);
    std::string found;
    if (t.empty()) {
        found = "an empty line";
    } else {
        // At most 60 characters (whole UTF-8 characters).
        size_t cut = 0, chars = 0;
        // Steps by the length a UTF-8 lead byte announces; bytes below 0xC0, continuation bytes
        // included, count as one character each.
        while (cut < t.size() && chars < 60) {
            unsigned char c = static_cast<unsigned char>(t[cut]);
            cut += c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            ++chars;
        }
        // A lead byte near the end can step past the text; the clamp keeps substr inside it.
        cut = std::min(cut, t.size());
        found = "'" + std::string(t.substr(0, cut)) + (cut < t.size() ? "...'" : "'");
    }
    return "expected " + std::string(expected) + ", found " + found;
}

std::string expected_at_end(std::string_view expected) {
    return "expected " + std::string(expected) + ", found the end of the printout";
}

std::string line_number_text(size_t line) {
    std::string digits = std::to_string(line);
    std::string out;
    const size_t n = digits.size();
    for (size_t k = 0; k < n; ++k) {
        // A comma goes before each digit that has a multiple of three digits after it. For 1204, n
        // is 4, so at k = 1 (three digits left) the text becomes "1,204".
        if (k > 0 && (n - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return out;
}

// ------------------------------------------------------------------ damage

void DamageLog::merge(const DamageLog& other) {
    fields += other.fields;
    rows += other.rows;
    // The counts add up, and the line numbers of other are inserted into lines_.
    lines_.insert(other.lines_.begin(), other.lines_.end());
}

std::vector<size_t> DamageLog::first_lines() const {
    std::vector<size_t> out;
    for (size_t l : lines_) {
        // Only the first SHOWN lines in the order of lines_ are kept, and where() compares this
        // count with line_count().
        if (out.size() == SHOWN) break;
        out.push_back(l);
    }
    return out;
}

std::string damaged_fields_message(std::string_view name, const DamageLog& log) {
    std::string s(name);
    s += ": ";
    // Each part appears only when its count is nonzero; when both appear, a comma joins them.
    if (log.fields) s += std::to_string(log.fields) + " damaged field(s) read as missing";
    if (log.rows) {
        if (log.fields) s += ", ";
        s += std::to_string(log.rows) + " damaged row(s) left out";
    }
    return s + where(log);
}

std::string long_lines_message(std::string_view name, const DamageLog& log, size_t max_chars) {
    return std::string(name) + ": " + std::to_string(log.rows) + " line(s) of more than " +
           line_number_text(max_chars) + " characters passed over" + where(log);
}

}  // namespace tw
