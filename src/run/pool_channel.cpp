/*
 * Encodes the pool's message lines: join_fields escapes each field and joins the fields with tabs,
 * and split_fields undoes both; the step fields carry a plan's step flags as a row of 0/1
 * characters.
 */
#include "run/pool_channel.h"

#include <array>

namespace tw {

namespace {

std::string escape_field(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// Starts with one empty field, so an empty line gives one empty field; an escaped character other
// than t, n or r stands for itself, and a backslash ending the line is kept as is.
std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            out.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char n = line[++i];
            out.back().push_back(n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n);
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

std::string join_fields(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line.push_back('\t');
        line += escape_field(fields[i]);
    }
    return line;
}

std::string steps_field(const ProcessSettings& ps) {
    std::string s;
    for (bool b : ps.steps) s.push_back(b ? '1' : '0');
    return s;
}

ProcessSettings steps_from_field(const std::string& f) {
    std::array<bool, STEP_COUNT> steps{};
    // A short field leaves the later steps off, and any character but '1' is off.
    for (size_t i = 0; i < steps.size() && i < f.size(); ++i) steps[i] = f[i] == '1';
    return ProcessSettings::from_steps(steps);
}

}  // namespace tw
