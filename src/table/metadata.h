// output_meta_data: the ordered per-file facts that travel with a ResultSet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/units.h"
#include "core/ordered_map.h"
#include "table/ResultTable.h"

namespace tw {

// The output_meta_data key of the table of SES's own messages (printout
// line, kind, SES type number, text, simulation time): kept with the
// printout's facts, not among the result tables.
inline constexpr std::string_view SES_MESSAGES_KEY = "SES_messages";

// A mapping from an integer key (a segment number) to a text or a real, in
// insertion order: damper_position (text values) and form3_pressure (reals).
struct IntKeyMap : OrderedMap<int64_t, std::variant<std::string, double>> {
    using Value = std::variant<std::string, double>;
};

// A metadata value. Json holds any other mapping, sequence or scalar read back
// from an H5 file.
using MetaValue = std::variant<std::monostate,          // null
                               bool,
                               int64_t,
                               double,
                               std::string,
                               std::filesystem::path,
                               IntKeyMap,
                               std::shared_ptr<ResultTable>,
                               nlohmann::ordered_json>;

class OutputMetaData {
public:
    bool contains(std::string_view key) const;
    const MetaValue* find(std::string_view key) const { return items_.find(key); }
    MetaValue* find(std::string_view key) { return items_.find(key); }
    const MetaValue& at(std::string_view key) const;  // throws std::out_of_range naming the key
    MetaValue& at(std::string_view key);
    void set(std::string key, MetaValue v) { items_.set(std::move(key), std::move(v)); }  // replaces in place or appends
    bool erase(std::string_view key) { return items_.erase(key); }
    size_t size() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }

    // Typed helpers. text() accepts a text or a path value.
    std::string text(std::string_view key) const;                 // throws when absent or not text
    std::filesystem::path file_path() const;                      // "file_path" as a path
    bool has_file_path() const;
    // "file_time": the printout's modification time as text; throws when absent.
    std::string file_time() const;
    // "ses_version": the unit state of the results with its stored text (any
    // text is kept verbatim). ses_version() throws when absent or not text;
    // find_ses_version() gives nullopt then. set_ses_version stores the text.
    SesVersion ses_version() const;
    std::optional<SesVersion> find_ses_version() const;
    void set_ses_version(const SesVersion& v);
    const ResultTable* table(std::string_view key) const;         // nullptr when absent, null or not a table
    ResultTable* table(std::string_view key);
    const IntKeyMap* int_map(std::string_view key) const;
private:
    OrderedMap<std::string, MetaValue> items_;
};

}  // namespace tw
