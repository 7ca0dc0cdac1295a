/*
 * Lookups and typed reads over an ordered store mapping keys to variant values holding per-file
 * facts. find gives nullptr when the key is absent, and at throws std::out_of_range naming the
 * key. text, file_path, file_time and ses_version build on at, so they throw as well.
 * find_ses_version, table and int_map give nullopt or nullptr instead of throwing.
 */
#include "table/metadata.h"

#include <stdexcept>

namespace tw {

bool OutputMetaData::contains(std::string_view key) const { return find(key) != nullptr; }

const MetaValue& OutputMetaData::at(std::string_view key) const {
    if (const MetaValue* v = find(key)) return *v;
    throw std::out_of_range("output_meta_data has no entry '" + std::string(key) + "'");
}

MetaValue& OutputMetaData::at(std::string_view key) {
    if (MetaValue* v = find(key)) return *v;
    throw std::out_of_range("output_meta_data has no entry '" + std::string(key) + "'");
}

std::string OutputMetaData::text(std::string_view key) const {
    const MetaValue& v = at(key);
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto p = std::get_if<std::filesystem::path>(&v)) return p->string();
    // A JSON value counts only when it is a JSON string.
    if (auto j = std::get_if<nlohmann::ordered_json>(&v); j && j->is_string()) return j->get<std::string>();
    throw std::runtime_error("output_meta_data entry '" + std::string(key) + "' is not a text");
}

std::filesystem::path OutputMetaData::file_path() const {
    const MetaValue& v = at("file_path");
    if (auto p = std::get_if<std::filesystem::path>(&v)) return *p;
    // A value that is not a path goes through text(), so a text or JSON string is accepted and any
    // other kind throws std::runtime_error.
    return std::filesystem::path(text("file_path"));
}

bool OutputMetaData::has_file_path() const { return contains("file_path"); }

std::string OutputMetaData::file_time() const { return text("file_time"); }

SesVersion OutputMetaData::ses_version() const { return SesVersion(text("ses_version")); }

std::optional<SesVersion> OutputMetaData::find_ses_version() const {
    const MetaValue* v = find("ses_version");
    if (!v) return std::nullopt;
    // Unlike ses_version(), only a plain string counts here; a path or JSON string gives nullopt.
    if (auto s = std::get_if<std::string>(v)) return SesVersion(*s);
    return std::nullopt;
}

// Stored as a plain string, the only form find_ses_version reads back.
void OutputMetaData::set_ses_version(const SesVersion& v) { set("ses_version", v.text()); }

const ResultTable* OutputMetaData::table(std::string_view key) const {
    const MetaValue* v = find(key);
    if (!v) return nullptr;
    auto t = std::get_if<std::shared_ptr<ResultTable>>(v);
    // A stored shared_ptr that holds null also yields nullptr. The pointer stays valid only while
    // that entry is neither replaced nor erased.
    return t ? t->get() : nullptr;
}

ResultTable* OutputMetaData::table(std::string_view key) {
    MetaValue* v = find(key);
    if (!v) return nullptr;
    auto t = std::get_if<std::shared_ptr<ResultTable>>(v);
    return t ? t->get() : nullptr;
}

const IntKeyMap* OutputMetaData::int_map(std::string_view key) const {
    const MetaValue* v = find(key);
    return v ? std::get_if<IntKeyMap>(v) : nullptr;
}

}  // namespace tw
