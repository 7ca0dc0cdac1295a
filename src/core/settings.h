// The settings record of one run and the reader of its written-out form.
//
// A record is an ordered keyed store of values. A value is a text, a whole
// number, a decimal number, a truth value or a sequence of values. The record
// is shared by reference inside one process (pass Settings&) and copied for
// work that must not see the caller's later changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/ordered_map.h"

namespace tw {

struct SettingValue;
using SettingList = std::vector<SettingValue>;

struct SettingValue {
    std::variant<std::string, int64_t, double, bool, SettingList> v;

    SettingValue() : v(std::string()) {}
    SettingValue(std::string s) : v(std::move(s)) {}
    SettingValue(const char* s) : v(std::string(s)) {}
    SettingValue(int64_t i) : v(i) {}
    SettingValue(int i) : v(static_cast<int64_t>(i)) {}
    SettingValue(double d) : v(d) {}
    SettingValue(bool b) : v(b) {}
    SettingValue(SettingList l) : v(std::move(l)) {}

    bool is_text() const { return std::holds_alternative<std::string>(v); }
    bool is_whole() const { return std::holds_alternative<int64_t>(v); }
    bool is_decimal() const { return std::holds_alternative<double>(v); }
    bool is_number() const { return is_whole() || is_decimal(); }  // truth values are not numbers
    bool is_bool() const { return std::holds_alternative<bool>(v); }
    bool is_list() const { return std::holds_alternative<SettingList>(v); }

    const std::string& text() const;      // throws SettingsError when not a text
    double number() const;                // whole or decimal; throws otherwise
    const SettingList& list() const;      // throws when not a sequence
    SettingList& list();

    // The value written back in the literal notation (texts single-quoted).
    std::string repr() const;

    bool operator==(const SettingValue& o) const { return v == o.v; }
};

// A record that lacks a key, or holds a value of the wrong kind for a reader.
struct SettingsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A --settings text that is not a literal of the accepted notation.
struct SettingsSyntaxError : std::runtime_error {
    SettingsSyntaxError(const std::string& what, size_t pos) : std::runtime_error(what), position(pos) {}
    size_t position;  // 1-based character position in the text
};

struct Settings {
    // False when the literal was a valid value but not a mapping; such a record
    // has no keys, and every keyed read fails.
    bool is_mapping = true;
    SettingValue top;  // the value itself when it is not a mapping

    // ---- keyed access ----
    bool has(std::string_view key) const;
    const SettingValue* find(std::string_view key) const;
    SettingValue* find(std::string_view key);
    const SettingValue& at(std::string_view key) const;  // throws SettingsError naming the key
    SettingValue& at(std::string_view key);
    void set(std::string key, SettingValue value);         // replaces in place or appends
    bool erase(std::string_view key);
    size_t size() const { return items.size(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

    // ---- typed readers (all throw SettingsError when absent or of another kind) ----
    const std::string& text(std::string_view key) const;
    double number(std::string_view key) const;
    bool truth(std::string_view key) const;
    std::vector<std::string> texts(std::string_view key) const;  // a sequence of texts
    std::vector<int64_t> wholes(std::string_view key) const;     // a sequence of whole numbers

    // ---- the keys every run reads ----
    std::vector<std::string> paths() const { return texts("ses_output_str"); }
    std::string first_path() const;                              // throws when there is none
    void set_paths(const std::vector<std::string>& p);
    void set_first_path(const std::string& p);                   // replaces (or adds) the first path
    const std::string& file_type() const { return text("file_type"); }

    // Output items ("output"). A missing key or non-text items throw.
    std::vector<std::string> outputs() const { return texts("output"); }
    bool output_has(std::string_view item) const;
    bool outputs_all_empty() const;                  // no items, or every item the empty text
    void output_add(std::string item);               // appends, even when present
    bool output_remove(std::string_view item);       // removes the first equal item

    // The record written back as a literal mapping (for logs and worker copies).
    std::string repr() const;

    OrderedMap<std::string, SettingValue> items;
};

// Reads a record literal. A mapping gives a record with its keys; any other
// valid value gives a record with is_mapping == false. Nothing is evaluated.
// Throws SettingsSyntaxError naming the position of the first fault.
Settings parse_settings_literal(std::string_view text);

}  // namespace tw
