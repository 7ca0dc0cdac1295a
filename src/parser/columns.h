// Fields in SES's fixed columns. SES writes its table lines with Fortran
// formats: each number stands right-aligned in a field of fixed columns, and
// a number too wide for its field is printed as asterisks. Read by its
// columns, a field that is blank or damaged stays in its place and cannot
// shift its neighbours.
//
// A line is read by columns only when it stands in them: every key and value
// field is blank or has a character in its last column. Lines that do not
// (hand-made printouts, other layouts) are read by the layouts as before.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/blank.h"

namespace tw::cols {

// A field's columns, 0-based, [begin, end).
struct Slot {
    uint16_t begin, end;
};

// What a field holds.
enum class Read : uint8_t {
    Number,   // a number: [-]digits[.digits] or [-].digits
    Blank,    // nothing
    Damaged,  // asterisks, or anything that is not a number
};

struct Field {
    std::string_view text;  // without surrounding blanks
    Read read = Read::Blank;
};

inline bool is_number_text(std::string_view t) {
    size_t k = 0;
    if (k < t.size() && t[k] == '-') ++k;
    size_t digits = 0;
    bool point = false;
    for (; k < t.size(); ++k) {
        const char c = t[k];
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.' && !point) point = true;
        else return false;
    }
    return digits > 0;
}

inline bool is_digits(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// The characters of the line in the slot (fewer, or none, past its end); the
// line end counts as a blank.
inline std::string_view slot_chars(std::string_view line, Slot s) {
    if (s.begin >= line.size()) return {};
    return line.substr(s.begin, std::min<size_t>(s.end, line.size()) - s.begin);
}

// Blank, or a character in the slot's last column.
inline bool stands_in(std::string_view line, Slot s) {
    const std::string_view c = slot_chars(line, s);
    if (c.size() == static_cast<size_t>(s.end - s.begin) && !is_blank(c.back())) return true;
    for (char ch : c)
        if (!is_blank(ch)) return false;
    return true;
}

inline Field read_field(std::string_view line, Slot s) {
    Field f;
    f.text = trim_blanks(slot_chars(line, s));
    f.read = f.text.empty() ? Read::Blank : is_number_text(f.text) ? Read::Number : Read::Damaged;
    return f;
}

// A word runs across the field end at column `end` (a number wider than the
// field: the line is not in these columns). Asterisks of a number too wide
// fill their field and may touch their neighbour.
inline bool crosses(std::string_view line, size_t end) {
    if (end == 0 || end >= line.size()) return false;
    const char a = line[end - 1], b = line[end];
    return !is_blank(a) && !is_blank(b) && a != '*' && b != '*';
}

// Nothing but blanks from column `from` to the line end.
inline bool blank_from(std::string_view line, size_t from) {
    for (size_t k = from; k < line.size(); ++k)
        if (!is_blank(line[k])) return false;
    return true;
}

// A key field (segment, sub-segment, train, section): Number when it holds
// digits only, Damaged when it holds asterisks (with or without digits),
// Absent otherwise (blank, or text: the line is not of this kind; read_row
// takes a blank key field beside another that is a number as damage). A key
// must stand in its columns.
enum class Key : uint8_t { Number, Damaged, Absent };

inline Key read_key(std::string_view line, Slot s, std::string_view& digits) {
    if (!stands_in(line, s)) return Key::Absent;
    digits = trim_blanks(slot_chars(line, s));
    if (digits.empty()) return Key::Absent;
    if (is_digits(digits)) return Key::Number;
    bool star = false;
    for (char c : digits) {
        if (c == '*') star = true;
        else if (!(c >= '0' && c <= '9')) return Key::Absent;
    }
    return star ? Key::Damaged : Key::Absent;
}

// `c` at column `at`, a blank before it ("section -segment").
inline bool separator_at(std::string_view line, size_t at, char c = '-') {
    return at >= 1 && at < line.size() && line[at] == c && is_blank(line[at - 1]);
}

// The line with each character that is not ASCII made one '?' (one column), in
// `scratch`; the line itself when it is all ASCII. Columns count characters.
inline std::string_view ascii_columns(std::string_view line, std::string& scratch) {
    size_t k = 0;
    // Eight bytes at a time: most lines are ASCII.
    for (; k + 8 <= line.size(); k += 8) {
        uint64_t w;
        std::memcpy(&w, line.data() + k, 8);
        if (w & 0x8080808080808080ull) break;
    }
    while (k < line.size() && static_cast<unsigned char>(line[k]) < 0x80) ++k;
    if (k == line.size()) return line;
    scratch.assign(line.substr(0, k));
    while (k < line.size()) {
        const unsigned char c = static_cast<unsigned char>(line[k]);
        if (c < 0x80) {
            scratch += static_cast<char>(c);
            ++k;
        } else {
            scratch += '?';
            ++k;
            while (k < line.size() && (static_cast<unsigned char>(line[k]) & 0xC0) == 0x80) ++k;
        }
    }
    return scratch;
}

// The key of a table line: up to three key fields and the columns of the "-"
// that separates them ("section -segment -sub-segment"), each with a blank
// before it.
struct KeySpec {
    Slot slots[3];
    uint8_t count = 0;
    uint16_t separators[2] = {0, 0};  // 0: none
};

// A table line in its columns: a label, a key and value fields.
struct RowSpec {
    std::string_view label;       // at column 0; empty: none
    bool label_may_be_blank = false;  // or every column before the key (or first value) blank
    const KeySpec* key = nullptr;     // none for lines without a key (heat lines)
    const Slot* values = nullptr;
    size_t count = 0;
    bool rest_blank = false;  // nothing may follow the last value field
};

constexpr size_t MAX_VALUES = 16;

struct Row {
    Key key = Key::Number;  // Number without a key
    std::string_view keys[3];
    Field values[MAX_VALUES];
    size_t count = 0;
    bool any_number() const {
        for (size_t k = 0; k < count; ++k)
            if (values[k].read == Read::Number) return true;
        return false;
    }
};

// The key fields of a line in their columns (`keys` receives their digits):
// Number, Damaged (asterisks, or a blank key field beside one that is a
// number), or Absent (the separators or fields are not there).
inline Key read_key_fields(std::string_view line, const KeySpec& key, std::string_view* keys) {
    for (size_t k = 0; k < 2; ++k)
        if (key.separators[k] && !separator_at(line, key.separators[k])) return Key::Absent;
    Key out = Key::Number;
    bool any_number = false, blank = false;
    for (size_t k = 0; k < key.count; ++k) {
        const Slot ks = key.slots[k];
        const Key r = read_key(line, ks, keys[k]);
        if (r == Key::Number) any_number = true;
        if (r == Key::Damaged) out = Key::Damaged;
        if (r != Key::Absent) continue;
        if (!trim_blanks(slot_chars(line, ks)).empty()) return Key::Absent;
        blank = true;
        keys[k] = {};
    }
    if (blank) {
        if (!any_number) return Key::Absent;
        out = Key::Damaged;
    }
    return out;
}

// Reads a line that stands in the columns of `spec`: the label (when the spec
// has one), the separators, key fields that are numbers, asterisks or blank
// (not all blank), value
// fields each blank or ending in its last column, no word running across the
// end of a field, one word in each (a blank byte may split one word of the
// line in two); the line must hold at least one
// number, unless its label or a damaged key names it.
// False when the line does not stand in these columns.
inline bool read_row(std::string_view line, const RowSpec& spec, Row& out) {
    const size_t first = spec.key ? spec.key->slots[0].begin : spec.count ? spec.values[0].begin : 0;
    bool labelled = false;
    if (!spec.label.empty() && line.substr(0, spec.label.size()) == spec.label) {
        labelled = true;
    } else if (!spec.label.empty() && !spec.label_may_be_blank) {
        return false;
    } else {
        for (size_t k = 0; k < first && k < line.size(); ++k)
            if (!is_blank(line[k])) return false;
    }
    out.key = Key::Number;
    if (spec.key) {
        out.key = read_key_fields(line, *spec.key, out.keys);
        if (out.key == Key::Absent) return false;
    }
    out.count = spec.count;
    for (size_t k = 0; k < spec.count; ++k) {
        if (!stands_in(line, spec.values[k]) || crosses(line, spec.values[k].end)) return false;
        out.values[k] = read_field(line, spec.values[k]);
    }
    if (spec.key && crosses(line, spec.key->slots[spec.key->count - 1].end)) return false;
    const size_t end = spec.count ? spec.values[spec.count - 1].end
                       : spec.key    ? spec.key->slots[spec.key->count - 1].end
                                     : spec.label.size();
    if (spec.rest_blank && !blank_from(line, end)) return false;
    // One word per field; a blank byte may split one.
    size_t extra = 0;
    for (size_t k = 0; k < spec.count; ++k) {
        const std::string_view c = slot_chars(line, spec.values[k]);
        size_t words = 0;
        for (size_t q = 0; q < c.size(); ++q)
            if (!is_blank(c[q]) && (q == 0 || is_blank(c[q - 1]))) ++words;
        if (words > 1) extra += words - 1;
    }
    if (extra > 1) return false;
    return labelled || out.key == Key::Damaged || out.any_number();
}

}  // namespace tw::cols
