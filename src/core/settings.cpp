/*
 * Holds the settings record as typed values and reads it from a literal made of quoted texts (with
 * an r prefix and escapes), whole and decimal numbers, True, False and sequences, with a mapping
 * of quoted keys allowed only at the top. parse_settings_literal runs a Reader over the text once.
 * The Reader moves one index forward, recursing through value, sequence and text, and throws
 * SettingsSyntaxError with a character position at the first fault. SettingValue accessors throw
 * SettingsError naming the kind they found, and the Settings key readers pass those through keyed,
 * which prefixes the key name. repr writes values back in the same syntax.
 */
#include "core/settings.h"

#include "core/blank.h"
#include "core/utf8.h"
#include "core/numtext.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tw {

// ---------------------------------------------------------------- values ----

namespace {

// Names a value's kind for error messages; whatever is not a text, whole number, decimal or truth
// value is reported as a sequence.
const char* kind_name(const SettingValue& v) {
    if (v.is_text()) return "a text";
    if (v.is_whole()) return "a whole number";
    if (v.is_decimal()) return "a decimal number";
    if (v.is_bool()) return "a truth value";
    return "a sequence";
}

// Writes s between single quotes, escaping backslash, quote, \n, \r, \t and other control bytes
// (below 0x20 or 0x7f, as \xNN) in forms the reader's text() decodes; bytes from 0x80 up are
// copied unchanged, so a\b becomes 'a\\b'.
void append_quoted(std::string& out, const std::string& s) {
    out.push_back('\'');
    for (unsigned char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\x";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('\'');
}

std::string number_text(double d) {
    // An infinity (a literal such as 1e999 reads as one) is written so that it
    // reads back as the same value.
    if (std::isinf(d)) return d > 0 ? "1e999" : "-1e999";
    return shortest_real(d);
}

}  // namespace

// Returns the stored text by reference; any other kind throws, e.g. "expected a text, found a
// whole number".
const std::string& SettingValue::text() const {
    if (auto p = std::get_if<std::string>(&v)) return *p;
    throw SettingsError(std::string("expected a text, found ") + kind_name(*this));
}

// Accepts both number kinds: a whole number is converted to double, so magnitudes above 2^53 may
// round (9007199254740993 reads as 9007199254740992).
double SettingValue::number() const {
    if (auto p = std::get_if<int64_t>(&v)) return static_cast<double>(*p);
    if (auto p = std::get_if<double>(&v)) return *p;
    throw SettingsError(std::string("expected a number, found ") + kind_name(*this));
}

// The sequence, read-only; a text, number or truth value throws.
const SettingList& SettingValue::list() const {
    if (auto p = std::get_if<SettingList>(&v)) return *p;
    throw SettingsError(std::string("expected a sequence, found ") + kind_name(*this));
}

// The same check as the const form, for callers that change the sequence in place, such as
// set_first_path and the output edits.
SettingList& SettingValue::list() {
    if (auto p = std::get_if<SettingList>(&v)) return *p;
    throw SettingsError(std::string("expected a sequence, found ") + kind_name(*this));
}

// Writes the value in the syntax the reader accepts: texts quoted and escaped, truth values as
// True and False, and sequences as [a, b] with each item written recursively, e.g. [1, 'x',
// [True]].
std::string SettingValue::repr() const {
    std::string out;
    if (auto s = std::get_if<std::string>(&v)) {
        append_quoted(out, *s);
    } else if (auto i = std::get_if<int64_t>(&v)) {
        out = std::to_string(*i);
    } else if (auto d = std::get_if<double>(&v)) {
        out = number_text(*d);
    } else if (auto b = std::get_if<bool>(&v)) {
        out = *b ? "True" : "False";
    } else {
        out.push_back('[');
        bool first = true;
        for (const auto& item : std::get<SettingList>(v)) {
            if (!first) out += ", ";
            first = false;
            out += item.repr();
        }
        out.push_back(']');
    }
    return out;
}

// ---------------------------------------------------------------- record ----

const SettingValue* Settings::find(std::string_view key) const { return items.find(key); }

SettingValue* Settings::find(std::string_view key) { return items.find(key); }

// Presence only; the value's kind is not checked.
bool Settings::has(std::string_view key) const { return find(key) != nullptr; }

// Both failures produce messages starting "the settings", which keyed passes on without a prefix;
// a record whose top is a single value refuses every key.
const SettingValue& Settings::at(std::string_view key) const {
    if (!is_mapping) throw SettingsError("the settings are not a mapping of keys to values");
    if (auto p = find(key)) return *p;
    throw SettingsError("the settings have no key '" + std::string(key) + "'");
}

// Mutable twin of the const at, with the same two failures.
SettingValue& Settings::at(std::string_view key) {
    if (!is_mapping) throw SettingsError("the settings are not a mapping of keys to values");
    if (auto p = find(key)) return *p;
    throw SettingsError("the settings have no key '" + std::string(key) + "'");
}

// An existing key keeps its place and takes the new value; a new key is added.
void Settings::set(std::string key, SettingValue value) { items.set(std::move(key), std::move(value)); }

bool Settings::erase(std::string_view key) { return items.erase(key); }

namespace {
// Runs f and, when it throws SettingsError, prefixes the key: "expected a text, found a truth
// value" becomes "settings key 'path_exe': expected a text, found a truth value". Messages that
// already start with "the settings" (missing key, not a mapping) are rethrown unchanged, since
// they already name the key or concern the whole record.
template <class F>
auto keyed(std::string_view key, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const SettingsError& e) {
        std::string msg = e.what();
        // rfind from position 0 can match only at the start, so this is a prefix test.
        if (msg.rfind("the settings", 0) == 0) throw;
        throw SettingsError("settings key '" + std::string(key) + "': " + msg);
    }
}
}  // namespace

// The lambda returns by reference, so the result is the text stored in the record and not a copy.
const std::string& Settings::text(std::string_view key) const {
    return keyed(key, [&]() -> const std::string& { return at(key).text(); });
}

double Settings::number(std::string_view key) const {
    return keyed(key, [&] { return at(key).number(); });
}

// Only a stored True or False counts; a number such as 1 is refused.
bool Settings::truth(std::string_view key) const {
    return keyed(key, [&] {
        const SettingValue& v = at(key);
        if (!v.is_bool()) throw SettingsError(std::string("expected a truth value, found ") + kind_name(v));
        return std::get<bool>(v.v);
    });
}

// Every item must be a text; the first item of another kind stops the read, and its kind is named.
std::vector<std::string> Settings::texts(std::string_view key) const {
    return keyed(key, [&] {
        std::vector<std::string> out;
        for (const auto& item : at(key).list()) {
            if (!item.is_text())
                throw SettingsError(std::string("expected a sequence of texts, found an item that is ") +
                                    kind_name(item));
            out.push_back(item.text());
        }
        return out;
    });
}

// Only stored whole numbers count: a decimal such as 2.0 is refused, not truncated.
std::vector<int64_t> Settings::wholes(std::string_view key) const {
    return keyed(key, [&] {
        std::vector<int64_t> out;
        for (const auto& item : at(key).list()) {
            if (!item.is_whole())
                throw SettingsError(std::string("expected a sequence of whole numbers, found an item that is ") +
                                    kind_name(item));
            out.push_back(std::get<int64_t>(item.v));
        }
        return out;
    });
}

// Gives the same message as RunRequest::first_path when the path list is empty.
std::string Settings::first_path() const {
    auto p = paths();
    if (p.empty()) throw SettingsError("settings key 'ses_output_str': there is no path");
    return p.front();
}

// Replaces the whole key with a sequence of texts, whatever kind it held before.
void Settings::set_paths(const std::vector<std::string>& p) {
    SettingList l;
    for (const auto& s : p) l.emplace_back(s);
    set("ses_output_str", SettingValue(std::move(l)));
}

// Changes only the first path and keeps the rest; a missing or non-sequence key becomes a one-path
// sequence, and an empty sequence gets the path appended.
void Settings::set_first_path(const std::string& p) {
    SettingValue* v = find("ses_output_str");
    if (!v || !v->is_list()) {
        set_paths({p});
        return;
    }
    SettingList& l = v->list();
    if (l.empty())
        l.emplace_back(p);
    else
        l.front() = SettingValue(p);
}

bool Settings::output_has(std::string_view item) const {
    for (const auto& s : outputs())
        if (s == item) return true;
    return false;
}

// Also true when there are no items at all.
bool Settings::outputs_all_empty() const {
    for (const auto& s : outputs())
        if (!s.empty()) return false;
    return true;
}

// Appends without checking for duplicates; a missing or non-sequence "output" fails through keyed.
void Settings::output_add(std::string item) {
    keyed("output", [&] {
        at("output").list().emplace_back(std::move(item));
        return 0;
    });
}

// Removes only the first text item equal to item and reports whether one was found; non-text items
// are skipped, and later duplicates stay.
bool Settings::output_remove(std::string_view item) {
    return keyed("output", [&] {
        SettingList& l = at("output").list();
        for (auto it = l.begin(); it != l.end(); ++it) {
            if (it->is_text() && it->text() == item) {
                l.erase(it);
                return true;
            }
        }
        return false;
    });
}

// A non-mapping record writes its single value; a mapping writes {'key': value, ...} in stored
// order, with keys quoted like texts.
std::string Settings::repr() const {
    if (!is_mapping) return top.repr();
    std::string out = "{";
    bool first = true;
    for (const auto& [k, val] : items) {
        if (!first) out += ", ";
        first = false;
        append_quoted(out, k);
        out += ": ";
        out += val.repr();
    }
    out.push_back('}');
    return out;
}

// ---------------------------------------------------------------- reader ----

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as name characters, so a name may hold UTF-8 letters.
bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }
// -1 marks a character that is not hexadecimal; the escape readers check for it.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one literal from left to right with i_ as the only cursor: each method starts on the first
// character of its part and leaves i_ just past it. Every fault throws at once, so no partial
// result escapes.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    // A '{' at the start makes the whole text a mapping; anything else is read as one value, so
    // "[1, 2]" gives a record whose top is a sequence. Trailing blanks are allowed, and any other
    // text after the literal is a fault.
    Settings read() {
        skip_space();
        Settings out;
        if (peek() == '{') {
            out.items = mapping();
            out.is_mapping = true;
        } else {
            out.top = value("the settings");
            out.is_mapping = false;
        }
        skip_space();
        if (!at_end()) fail_here("unexpected text after the end of the literal");
        return out;
    }

private:
    std::string_view s_;
    size_t i_ = 0;
    // Current sequence nesting, capped in sequence() to bound the recursion.
    int depth_ = 0;

    bool at_end() const { return i_ >= s_.size(); }
    // Looks k characters ahead; past the end it gives '\0', which matches none of the characters
    // the reader tests for.
    char peek(size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    void skip_space() {
        while (!at_end() && is_blank(s_[i_])) ++i_;
    }

    // Position as characters (UTF-8 sequences count once), with line and column.
    std::string where(size_t at) const {
        // Continuation bytes (10xxxxxx) are skipped, so a multi-byte character moves the position
        // once, and positions and columns start at 1: in {'é': x} the x, the eighth byte, is
        // position 7. Line and column are added only when the text holds a line end anywhere.
        size_t pos = 1, line = 1, col = 1;
        for (size_t k = 0; k < at && k < s_.size(); ++k) {
            unsigned char c = static_cast<unsigned char>(s_[k]);
            if ((c & 0xC0) == 0x80) continue;
            ++pos;
            if (c == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        std::string w = "position " + std::to_string(pos);
        if (line > 1 || s_.find('\n') != std::string_view::npos)
            w += " (line " + std::to_string(line) + ", column " + std::to_string(col) + ")";
        return w;
    }
    // The 1-based character position of byte at, which the error carries as a number.
    size_t char_pos(size_t at) const { return 1 + utf8_length(s_.substr(0, at)); }

    // Every syntax fault goes through here; the message names the position, and the exception also
    // carries it.
    [[noreturn]] void fail_at(size_t at, const std::string& what) const {
        throw SettingsSyntaxError("Invalid settings literal at " + where(at) + ": " + what, char_pos(at));
    }
    // Appends what stands at the cursor, e.g. "expected ':' after the key 'a'; found the name
    // 'b'".
    [[noreturn]] void fail_here(const std::string& what) const { fail_at(i_, what + "; found " + found()); }

    // A short description of what stands at the current position.
    std::string found() const {
        // A name is shown whole, so "Tru" is reported as the name 'Tru' and not as 'T'.
        if (at_end()) return "the end of the text";
        char c = s_[i_];
        if (is_name_start(c)) {
            size_t k = i_;
            while (k < s_.size() && is_name_char(s_[k])) ++k;
            return "the name '" + std::string(s_.substr(i_, k - i_)) + "'";
        }
        if (c == '\n') return "a line end";
        return std::string("'") + c + "'";
    }

    // Reads {'key': value, ...} and allows a trailing comma; keys must be quoted texts. An
    // unclosed brace is reported at the brace, not at the end, and a ']' in place of '}' names
    // where the brace opened.
    OrderedMap<std::string, SettingValue> mapping() {
        const size_t open = i_;
        ++i_;  // '{'
        OrderedMap<std::string, SettingValue> items;
        skip_space();
        if (peek() == '}') {
            ++i_;
            return items;
        }
        for (;;) {
            skip_space();
            // Also reached after a trailing comma at the end of the text, e.g. "{'a': 1,".
            if (at_end()) fail_at(open, "the brace opened here is never closed");
            if (!starts_text()) fail_here("expected a quoted key");
            std::string key = text();
            skip_space();
            if (peek() != ':') fail_here("expected ':' after the key '" + key + "'");
            ++i_;
            skip_space();
            SettingValue val = value("the key '" + key + "'");
            // A repeated key keeps its place and takes the later value.
            items.set(std::move(key), std::move(val));
            skip_space();
            if (peek() == ',') {
                ++i_;
                skip_space();
                if (peek() == '}') {
                    ++i_;
                    return items;
                }
                continue;
            }
            if (peek() == '}') {
                ++i_;
                return items;
            }
            if (at_end()) fail_at(open, "the brace opened here is never closed");
            if (peek() == ']')
                fail_at(i_, "']' does not close the '{' opened at " + where(open));
            after_value_fault("'}'");
        }
    }

    // Reads [a, b, ...] with a trailing comma allowed; unclosed and mismatched brackets are
    // reported as in mapping().
    SettingList sequence() {
        const size_t open = i_;
        ++i_;  // '['
        // value() calls sequence() for every '[', so the 201st nested '[' fails here instead of
        // deepening the recursion further.
        if (++depth_ > 200) fail_at(open, "sequences are nested too deeply");
        SettingList items;
        skip_space();
        if (peek() == ']') {
            ++i_;
            // Both return paths undo the depth increment; a failure throws and ends the whole
            // read, so it needs no undo.
            --depth_;
            return items;
        }
        for (;;) {
            skip_space();
            if (at_end()) fail_at(open, "the bracket opened here is never closed");
            // Items may be of any kind, including nested sequences, but value() refuses a mapping
            // here.
            items.push_back(value("a sequence item"));
            skip_space();
            if (peek() == ',') {
                ++i_;
                skip_space();
                if (peek() == ']') {
                    ++i_;
                    break;
                }
                continue;
            }
            if (peek() == ']') {
                ++i_;
                break;
            }
            if (at_end()) fail_at(open, "the bracket opened here is never closed");
            if (peek() == '}')
                fail_at(i_, "'}' does not close the '[' opened at " + where(open));
            after_value_fault("']'");
        }
        --depth_;
        return items;
    }

    // What follows a complete value is neither a separator nor a closing bracket.
    [[noreturn]] void after_value_fault(const std::string& closer) const {
        // Chooses a message for the character after a value: operator characters, as in 1+2, say
        // expressions are refused; '(' says calls are; a second text, as in 'a' 'b', asks for a
        // comma; anything else is a plain missing separator.
        char c = peek();
        if (c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '@' || c == '&' || c == '|' ||
            c == '^' || c == '<' || c == '>' || c == '=' || c == '~' || c == '.')
            fail_at(i_, std::string("operators and expressions are not accepted; found '") + c + "'");
        if (c == '(') fail_at(i_, "calls are not accepted; found '('");
        if (c == '\'' || c == '"' || ((c == 'r' || c == 'R') && (peek(1) == '\'' || peek(1) == '"')))
            fail_here("texts must be separated by ','");
        fail_here("expected ',' or " + closer);
    }

    // An r or R counts as a text start only directly before a quote, so a lone r is read as a
    // name.
    bool starts_text() const {
        char c = peek();
        if (c == '\'' || c == '"') return true;
        return (c == 'r' || c == 'R') && (peek(1) == '\'' || peek(1) == '"');
    }

    // Dispatches on the first character: texts are checked before names, so r'...' is not taken
    // for the name r; a sign or '.' starts a number; among names only True and False, spelt
    // exactly so, are values.
    SettingValue value(const std::string& of) {
        skip_space();
        if (at_end()) fail_here("expected a value for " + of);
        char c = peek();
        if (starts_text()) return SettingValue(text());
        if (c == '[') return SettingValue(sequence());
        if (c == '{') fail_here("a mapping is accepted only as the whole settings, not as the value of " + of);
        if (c == '+' || c == '-' || c == '.' || is_digit(c)) return number();
        if (is_name_start(c)) {
            size_t k = i_;
            while (k < s_.size() && is_name_char(s_[k])) ++k;
            std::string_view name = s_.substr(i_, k - i_);
            size_t after = k;
            while (after < s_.size() && is_blank(s_[after])) ++after;
            // A name followed by '(', even with blanks between, is reported as a call, e.g. "f
            // (1)".
            if (after < s_.size() && s_[after] == '(')
                fail_at(i_, "calls are not accepted; found a call of '" + std::string(name) + "'");
            if (name == "True" || name == "False") {
                i_ = k;
                return SettingValue(name == "True");
            }
            fail_at(i_, "names are not accepted (only texts, numbers, True, False and sequences); found the name '" +
                            std::string(name) + "'");
        }
        if (c == '(') fail_here("parentheses are not accepted");
        fail_here("expected a value for " + of);
    }

    // Reads an optional sign, digits, an optional fraction and an optional exponent. Blanks
    // between the sign and the digits are skipped, so "- 5" reads as -5. A '.' or an exponent
    // makes a decimal; otherwise the value is a whole number.
    SettingValue number() {
        const size_t start = i_;
        bool negative = false;
        if (peek() == '+' || peek() == '-') {
            negative = peek() == '-';
            ++i_;
            skip_space();
            // "--5" and "+-5" are refused; a sign must be followed by a digit, or by '.' and a
            // digit.
            if (peek() == '+' || peek() == '-') fail_here("only one sign is accepted before a number");
            if (!is_digit(peek()) && !(peek() == '.' && is_digit(peek(1))))
                fail_here("expected a number after the sign");
        }
        const size_t digits_start = i_;
        std::string body;
        while (is_digit(peek())) body.push_back(s_[i_++]);
        const size_t int_digits = body.size();
        bool decimal = false;
        if (peek() == '.') {
            decimal = true;
            body.push_back(s_[i_++]);
            while (is_digit(peek())) body.push_back(s_[i_++]);
            // A lone '.' with no digit on either side is not a number; ".5" and "5." are.
            if (int_digits == 0 && body.size() == 1) fail_at(digits_start, "expected a number");
        }
        if (peek() == 'e' || peek() == 'E') {
            size_t k = 1;
            if (peek(k) == '+' || peek(k) == '-') ++k;
            // "1e" and "1e+" fail here; the exponent's sign is copied only once a digit follows
            // it.
            if (!is_digit(peek(k))) fail_at(i_, "incomplete exponent in a number");
            decimal = true;
            for (size_t n = 0; n < k; ++n) body.push_back(s_[i_++]);
            while (is_digit(peek())) body.push_back(s_[i_++]);
        }
        // A number running straight into a name character or another '.', such as "0x10", "12abc"
        // or "1.2.3", is refused, and the message quotes the text up to and including the bad
        // character.
        if (is_name_char(peek()) || peek() == '.')
            fail_at(start, "not a number: '" + std::string(s_.substr(start, i_ - start + 1)) + "...'");
        if (!decimal) {
            // Leading zeros are refused unless every digit is 0: "007" fails, while "0" and "00"
            // pass.
            if (body.size() > 1 && body[0] == '0' && body.find_first_not_of('0') != std::string::npos)
                fail_at(digits_start, "a whole number may not start with 0");
            // strtoll reports overflow only through errno, so errno is cleared first.
            errno = 0;
            // The sign goes into the text, so the most negative value, -9223372036854775808, fits,
            // while 9223372036854775808 sets ERANGE.
            std::string signed_body = (negative ? "-" : "") + body;
            char* end = nullptr;
            long long v = std::strtoll(signed_body.c_str(), &end, 10);
            if (errno == ERANGE) fail_at(start, "the whole number " + signed_body + " is out of range");
            return SettingValue(static_cast<int64_t>(v));
        }
        // strtod reads the unsigned body and the sign is applied afterwards; an overflowing body
        // such as 1e999 becomes an infinity, which number_text writes back as 1e999.
        double d = std::strtod(body.c_str(), nullptr);
        return SettingValue(negative ? -d : d);
    }

    // Reads a text quoted with ' or "; the other quote is an ordinary character inside. Line ends
    // are refused except directly after a backslash, where they join the lines.
    std::string text() {
        bool raw = false;
        if (peek() == 'r' || peek() == 'R') {
            raw = true;
            ++i_;
        }
        const size_t open = i_;
        const char q = s_[i_++];
        std::string out;
        for (;;) {
            if (at_end()) fail_at(open, std::string("the text opened here with ") + q + " is never closed");
            char c = s_[i_];
            if (c == q) {
                ++i_;
                return out;
            }
            if (c == '\n' || c == '\r') fail_at(i_, "a line end inside a text");
            if (c != '\\') {
                out.push_back(c);
                ++i_;
                continue;
            }
            // Backslash.
            if (raw) {
                // Every backslash stays; an escaped quote does not end the text.
                out.push_back('\\');
                ++i_;
                // So r'a\'b' keeps both the backslash and the quote, and r'a\\' ends after its two
                // backslashes.
                if (!at_end() && (s_[i_] == q || s_[i_] == '\\')) out.push_back(s_[i_++]);
                continue;
            }
            const size_t esc = i_;
            ++i_;
            // A backslash as the last character leaves the text unclosed.
            if (at_end()) fail_at(open, std::string("the text opened here with ") + q + " is never closed");
            char e = s_[i_++];
            switch (e) {
                case '\\': out.push_back('\\'); break;
                case '\'': out.push_back('\''); break;
                case '"': out.push_back('"'); break;
                case '?': out.push_back('?'); break;
                case 'a': out.push_back('\a'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'v': out.push_back('\v'); break;
                case '\n': break;  // a backslash at a line end joins the lines
                case '\r':
                    if (peek() == '\n') ++i_;
                    break;
                case 'x': {
                    int h1 = hex_value(peek()), h2 = hex_value(peek(1));
                    if (h1 < 0 || h2 < 0) fail_at(esc, "the escape \\x needs two hexadecimal digits");
                    i_ += 2;
                    append_utf8(out, static_cast<uint32_t>(h1 * 16 + h2));
                    break;
                }
                case 'u':
                case 'U': {
                    const int n = e == 'u' ? 4 : 8;
                    uint32_t cp = 0;
                    for (int k = 0; k < n; ++k) {
                        int h = hex_value(peek());
                        if (h < 0)
                            fail_at(esc, std::string("the escape \\") + e + " needs " + std::to_string(n) +
                                             " hexadecimal digits");
                        cp = cp * 16 + static_cast<uint32_t>(h);
                        ++i_;
                    }
                    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                        fail_at(esc, "the escape names no valid character");
                    append_utf8(out, cp);
                    break;
                }
                default:
                    // Up to three octal digits, so '\101' gives A and '\0' gives a NUL; a fourth
                    // digit stays a plain character, e.g. '\1012' is A followed by 2.
                    if (e >= '0' && e <= '7') {
                        uint32_t cp = static_cast<uint32_t>(e - '0');
                        for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; ++k)
                            cp = cp * 8 + static_cast<uint32_t>(s_[i_++] - '0');
                        append_utf8(out, cp);
                        break;
                    }
                    // Any other escape is refused instead of being kept, and the message names the
                    // remedies for paths written with backslashes.
                    fail_at(esc, std::string("unknown escape '\\") + e +
                                     "' in a text (write a backslash as \\\\, use forward slashes, or prefix the "
                                     "text with r)");
            }
        }
    }
};

}  // namespace

// A fresh Reader for each call, so no position or depth carries over between literals.
Settings parse_settings_literal(std::string_view text) { return Reader(text).read(); }

}  // namespace tw
