/*
 * Writes and reads the JSON text of the result file's "metadata" attribute. On writing,
 * metadata_attribute_text encodes each entry with the append_ helpers; nested mappings, sequences
 * and IntKeyMaps are dumped first and stored as JSON texts, so the attribute's top level holds
 * only scalars and texts. On reading, parse_top_mapping uses scan_value to find where each
 * top-level value ends, bounds its nesting with check_json_depth before json::parse sees it, and
 * hands it on. restore_value then turns it back into a MetaValue, parsing again any text that
 * starts with '{' or '['.
 */
#include "results/h5_json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>

#include "core/numtext.h"
#include "core/utf8.h"

namespace tw::h5detail {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

void append_json_string(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    auto u4 = [&](unsigned cp) {
        out += "\\u";
        out += hex[(cp >> 12) & 15];
        out += hex[(cp >> 8) & 15];
        out += hex[(cp >> 4) & 15];
        out += hex[cp & 15];
    };
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20) u4(c);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence; a malformed one stands for U+FFFD.
        const auto [cp, len, valid] = decode_utf8(s, i);
        if (cp >= 0x10000) {
            unsigned v = cp - 0x10000;
            u4(0xD800 + (v >> 10));
            u4(0xDC00 + (v & 0x3FF));
        } else {
            u4(cp);
        }
        i += len;
    }
    out += '"';
}

// The shortest text that reads back as v, with a point or an exponent, in the
// notation Python's repr uses (exponent below -4 or from 16 on).
void append_json_real(std::string& out, double v, bool non_finite_as_null) {
    // dump_json and dump_int_key_map pass true, so nested reals become null.
    // metadata_attribute_text passes false for top-level reals, writing the NaN and Infinity
    // tokens that parse_top_mapping recognises.
    if (!std::isfinite(v)) {
        if (non_finite_as_null) out += "null";
        else if (std::isnan(v)) out += "NaN";
        else out += v > 0 ? "Infinity" : "-Infinity";
        return;
    }
    out += shortest_real(v);
}

void append_json(std::string& out, const json& j) {
    switch (j.type()) {
        case json::value_t::null: out += "null"; return;
        case json::value_t::boolean: out += j.get<bool>() ? "true" : "false"; return;
        case json::value_t::number_integer: out += std::to_string(j.get<int64_t>()); return;
        case json::value_t::number_unsigned: out += std::to_string(j.get<uint64_t>()); return;
        case json::value_t::number_float: append_json_real(out, j.get<double>(), true); return;
        case json::value_t::string: append_json_string(out, j.get_ref<const std::string&>()); return;
        case json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& e : j) {
                if (!first) out += ", ";
                first = false;
                append_json(out, e);
            }
            out += ']';
            return;
        }
        case json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [k, v] : j.items()) {
                if (!first) out += ", ";
                first = false;
                append_json_string(out, k);
                out += ": ";
                append_json(out, v);
            }
            out += '}';
            return;
        }
        // Any other kind of value (discarded, binary) is written as null.
        default: out += "null"; return;
    }
}

}  // namespace

std::string dump_json(const json& j) {
    std::string out;
    append_json(out, j);
    return out;
}

// JSON keys must be texts, so each integer key is written as its decimal text. A NaN value becomes
// null, which restore_value reads back as NaN.
std::string dump_int_key_map(const IntKeyMap& m) {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : m) {
        if (!first) out += ", ";
        first = false;
        append_json_string(out, std::to_string(k));
        out += ": ";
        if (const auto* s = std::get_if<std::string>(&v)) append_json_string(out, *s);
        else append_json_real(out, std::get<double>(v), true);
    }
    out += '}';
    return out;
}

namespace {

size_t skip_ws(std::string_view s, size_t p) {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\n' || s[p] == '\r')) ++p;
    return p;
}

// The end of the JSON value that starts at p.
size_t scan_value(std::string_view s, size_t p) {
    if (p >= s.size()) throw std::runtime_error("unexpected end of the metadata text");
    if (s[p] == '"') {
        for (size_t q = p + 1; q < s.size(); ++q) {
            if (s[q] == '\\') ++q;
            else if (s[q] == '"') return q + 1;
        }
        throw std::runtime_error("unterminated text in the metadata");
    }
    if (s[p] == '{' || s[p] == '[') {
        int depth = 0;
        for (size_t q = p; q < s.size(); ++q) {
            char c = s[q];
            if (c == '"') {
                // Texts inside a container are skipped whole, so a bracket inside a text, as in
                // {"a": "]"}, does not change the depth.
                q = scan_value(s, q) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return q + 1;
            }
        }
        throw std::runtime_error("unterminated mapping or sequence in the metadata");
    }
    size_t q = p;
    while (q < s.size() && s[q] != ',' && s[q] != '}' && s[q] != ']' && s[q] != ' ' && s[q] != '\t' &&
           s[q] != '\n' && s[q] != '\r')
        ++q;
    // Nothing was consumed: a delimiter stands where a value must be, for example "key": , .
    if (q == p) throw std::runtime_error(std::string("unexpected '") + s[p] + "' in the metadata");
    return q;
}

}  // namespace

// Counts brackets outside texts without checking the syntax, so that no value deeper than
// MAX_JSON_DEPTH reaches json::parse. A closing bracket at depth 0 is ignored instead of failing
// here.
void check_json_depth(std::string_view s) {
    size_t depth = 0;
    for (size_t p = 0; p < s.size(); ++p) {
        const char c = s[p];
        if (c == '"') {
            for (++p; p < s.size() && s[p] != '"'; ++p)
                if (s[p] == '\\') ++p;
        } else if (c == '{' || c == '[') {
            if (++depth > MAX_JSON_DEPTH)
                throw JsonDepthError("the metadata nests mappings and sequences deeper than " +
                                     std::to_string(MAX_JSON_DEPTH) + " levels");
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
}

// Each entry goes to `take` as soon as it is parsed, so the entries before a damaged spot have
// been delivered when the exception is thrown.
void parse_top_mapping(std::string_view s, const std::function<void(std::string, json)>& take) {
    size_t p = skip_ws(s, 0);
    if (p >= s.size() || s[p] != '{') throw std::runtime_error("the metadata text is not a mapping");
    p = skip_ws(s, p + 1);
    if (p < s.size() && s[p] == '}') return;
    for (;;) {
        p = skip_ws(s, p);
        if (p >= s.size() || s[p] != '"') throw std::runtime_error("a metadata key is not a text");
        size_t ke = scan_value(s, p);
        // The key is run through json::parse so that its escapes are undone.
        std::string key = json::parse(s.substr(p, ke - p)).get<std::string>();
        p = skip_ws(s, ke);
        if (p >= s.size() || s[p] != ':') throw std::runtime_error("missing ':' after metadata key " + key);
        p = skip_ws(s, p + 1);
        size_t ve = scan_value(s, p);
        std::string_view tok = s.substr(p, ve - p);
        json value;
        // NaN, Infinity and -Infinity are accepted only as whole top-level values, the one place
        // the writer emits them; json::parse alone refuses these tokens.
        if (tok == "NaN") value = std::numeric_limits<double>::quiet_NaN();
        else if (tok == "Infinity") value = std::numeric_limits<double>::infinity();
        else if (tok == "-Infinity") value = -std::numeric_limits<double>::infinity();
        else {
            check_json_depth(tok);
            value = json::parse(tok);
        }
        take(std::move(key), std::move(value));
        p = skip_ws(s, ve);
        if (p < s.size() && s[p] == ',') {
            ++p;
            continue;
        }
        if (p < s.size() && s[p] == '}') return;
        // The message quotes the last value read, to place the damage.
        throw std::runtime_error("missing ',' or '}' in the metadata after " + std::string(tok));
    }
}

// One entry per kept key, in the map's order. Nested reals inside dumped texts become null, while
// top-level reals keep NaN and Infinity as tokens.
std::string metadata_attribute_text(const OutputMetaData& meta) {
    std::string out = "{";
    bool any = false;
    for (const auto& [key, value] : meta) {
        std::string v;
        bool keep = true;
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    v = "null";
                } else if constexpr (std::is_same_v<T, bool>) {
                    v = x ? "true" : "false";
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    v = std::to_string(x);
                } else if constexpr (std::is_same_v<T, double>) {
                    append_json_real(v, x, false);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    append_json_string(v, x);
                } else if constexpr (std::is_same_v<T, fs::path>) {
                    append_json_string(v, x.string());
                } else if constexpr (std::is_same_v<T, IntKeyMap>) {
                    // The map is dumped and then stored as a JSON text, which restore_value turns
                    // back into an IntKeyMap for its two known keys.
                    append_json_string(v, dump_int_key_map(x));
                } else if constexpr (std::is_same_v<T, std::shared_ptr<ResultTable>>) {
                    // A non-null table is dropped from the text; a null one is written as null.
                    if (x) keep = false;  // stored as a table node
                    else v = "null";
                } else if constexpr (std::is_same_v<T, json>) {
                    // Containers are stored as JSON texts and parsed back by restore_value.
                    // Because of this, a plain text value that is itself valid JSON starting with
                    // '{' or '[' also comes back as json rather than as a string.
                    if (x.is_object() || x.is_array()) append_json_string(v, dump_json(x));
                    else if (x.is_number_float()) append_json_real(v, x.template get<double>(), false);
                    else append_json(v, x);
                }
            },
            value);
        if (!keep) continue;
        if (any) out += ", ";
        any = true;
        append_json_string(out, key);
        out += ": ";
        out += v;
    }
    // "" when every entry was a stored table or the map was empty; the caller then has no
    // attribute text to store.
    if (!any) return {};
    out += '}';
    return out;
}

MetaValue restore_value(const std::string& key, const json& value) {
    if (value.is_null()) return std::monostate{};
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_float()) return value.get<double>();
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        // Only texts that start with '{' or '[' can be stored JSON; all others come back
        // unchanged.
        if (s.empty() || (s.front() != '{' && s.front() != '[')) return s;
        check_json_depth(s);
        json parsed;
        try {
            parsed = json::parse(s);
        } catch (const std::exception&) {
            return s;  // not JSON after all: the text itself
        }
        // An IntKeyMap is restored only for these two keys, and only when every key is a whole
        // decimal integer and every value is a text, a number or null. For example {"3": 0.5, "7":
        // null} gives 3 -> 0.5 and 7 -> NaN. Otherwise the parsed json is returned.
        if ((key == "damper_position" || key == "form3_pressure") && parsed.is_object()) {
            IntKeyMap m;
            bool ok = true;
            for (const auto& [k, v] : parsed.items()) {
                int64_t ik = 0;
                auto r = std::from_chars(k.data(), k.data() + k.size(), ik);
                // The end-pointer check rejects keys with trailing characters, such as "3a", and
                // an empty key.
                if (r.ec != std::errc() || r.ptr != k.data() + k.size()) {
                    ok = false;
                    break;
                }
                if (v.is_string()) m.set(ik, v.get<std::string>());
                else if (v.is_number()) m.set(ik, v.get<double>());
                else if (v.is_null()) m.set(ik, std::numeric_limits<double>::quiet_NaN());
                else {
                    ok = false;
                    break;
                }
            }
            if (ok) return m;
        }
        return parsed;
    }
    // Reached for a mapping or sequence written directly at the top level instead of as a text.
    return value;  // a mapping or sequence stored as such
}

}  // namespace tw::h5detail
