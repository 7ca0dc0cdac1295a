/*
 * Turns a settings record into a RunRequest and writes a run's changes back into the record.
 * read_request reads the keys every run needs first and lets their SettingsError escape. It then
 * maps the stored names through the tables in request.h, collecting one refusal line for each
 * unknown name instead of stopping at the first. Keys that only some steps read are wrapped by
 * checked, so a fault in them is kept in a refused Checked and thrown only when a step calls
 * get(). request_from_record turns the refusals into one SettingsError, and store_changes writes
 * back only the values that differ from the record.
 */
#include "core/request.h"

#include <algorithm>
#include <cmath>

#include "core/path_text.h"

namespace tw {

namespace {

// Linear search of a name table; a value missing from the table gives an empty view, which is also
// the text Blank and None are stored as.
template <class E, size_t N>
std::string_view name_of(const std::array<StoredName<E>, N>& names, E value) noexcept {
    for (const auto& n : names)
        if (n.value == value) return n.name;
    return {};
}

// Exact, case-sensitive match; the empty name finds Product::Blank or Conversion::None, while
// FileKind has no empty name and refuses it.
template <class E, size_t N>
std::optional<E> value_of(const std::array<StoredName<E>, N>& names, std::string_view name) noexcept {
    for (const auto& n : names)
        if (n.name == name) return n.value;
    return std::nullopt;
}

// Joins the stored names with ", " and shows the empty one as '' so it stays visible, e.g. "Excel,
// Visio, ..., test_output_files, ''".
template <class E, size_t N>
std::string known_list(const std::array<StoredName<E>, N>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        out += n.name.empty() ? std::string("''") : std::string(n.name);
    }
    return out;
}

// The value `read` gives, or the reason it throws.
template <class F>
auto checked(F&& read) -> Checked<std::decay_t<decltype(read())>> {
    using T = std::decay_t<decltype(read())>;
    // Only SettingsError becomes a refusal; any other exception leaves checked and the whole
    // reading.
    try {
        return Checked<T>(read());
    } catch (const SettingsError& e) {
        return Checked<T>::refused(e.what());
    }
}

// A text is kept as given and number stays -1; any other kind must be a number.
SimTime sim_time_of(const SettingValue& v) {
    SimTime t;
    if (v.is_text())
        t.text = v.text();
    else
        t.number = v.number();  // throws for a truth value or a sequence
    return t;
}

}  // namespace

std::string_view product_name(Product product) noexcept { return name_of(PRODUCT_NAMES, product); }
std::string_view file_kind_name(FileKind kind) noexcept { return name_of(FILE_KIND_NAMES, kind); }
std::string_view conversion_name(Conversion conversion) noexcept { return name_of(CONVERSION_NAMES, conversion); }

std::optional<Product> product_from_name(std::string_view name) noexcept { return value_of(PRODUCT_NAMES, name); }
std::optional<FileKind> file_kind_from_name(std::string_view name) noexcept {
    return value_of(FILE_KIND_NAMES, name);
}
std::optional<Conversion> conversion_from_name(std::string_view name) noexcept {
    return value_of(CONVERSION_NAMES, name);
}

std::string unknown_output_line(std::string_view item) {
    // shown_path makes control characters in the bad name visible in the line.
    return "Unknown output '" + shown_path(item) + "'; known: " + known_list(PRODUCT_NAMES);
}

std::string unknown_file_kind_line(std::string_view file_type) {
    return "Unknown file_type '" + shown_path(file_type) + "'; known: " + known_list(FILE_KIND_NAMES);
}

const std::string& RunRequest::first_path() const {
    if (paths.empty()) throw SettingsError("settings key 'ses_output_str': there is no path");
    return paths.front();
}

void RunRequest::set_first_path(std::string path) {
    if (paths.empty())
        paths.push_back(std::move(path));
    else
        paths.front() = std::move(path);
}

// Each write happens only when the stored value differs, so a record the run did not change stays
// exactly as read; the paths count as the same only if every stored item is a text equal to the
// path at the same place.
void RunRequest::store_changes(Settings& record) const {
    const SettingValue* stored = record.find("ses_output_str");
    bool same_paths = stored && stored->is_list() && stored->list().size() == paths.size();
    for (size_t i = 0; same_paths && i < paths.size(); ++i)
        same_paths = stored->list()[i].is_text() && stored->list()[i].text() == paths[i];
    if (!same_paths) record.set_paths(paths);
    const std::string_view kind = file_kind_name(file_kind);
    const SettingValue* type = record.find("file_type");
    if (!type || !type->is_text() || type->text() != kind) record.set("file_type", std::string(kind));
    // A non-empty new_visio means the diagram step settled a time; simtime.get() throws the
    // reading's reason if simtime could not be read.
    if (!new_visio.empty()) {
        record.set("simtime", simtime.get().number);
        record.set("new_visio", new_visio);
    }
}

EnvelopeOptions envelope_options_of(const Settings& record) {
    EnvelopeOptions out;
    if (const SettingValue* c = record.find("criteria")) {
        const char* shape = "settings key 'criteria': expected a sequence of [column name, limit] pairs, each limit a number not below zero";
        if (!c->is_list()) throw SettingsError(shape);
        for (const SettingValue& pair : c->list()) {
            // The test !(limit >= 0) refuses NaN as well as negatives, and infinities are refused
            // separately, so ['a', -1] and ['a', 1e999] fail while ['a', 0] passes.
            if (!pair.is_list() || pair.list().size() != 2 || !pair.list()[0].is_text() || !pair.list()[1].is_number() ||
                !(pair.list()[1].number() >= 0) || std::isinf(pair.list()[1].number()))
                throw SettingsError(shape);
            out.criteria.push_back({pair.list()[0].text(), pair.list()[1].number()});
        }
    }
    if (record.has("criteria_segments")) out.segments = record.wholes("criteria_segments");
    return out;
}

RequestReading read_request(const Settings& record) {
    RequestReading out;
    RunRequest r;
    // The keys every run reads, in the order the pool's plan reads them.
    const std::string& file_type = record.file_type();
    const std::vector<std::string> outputs = record.outputs();
    r.paths = record.paths();

    const SettingValue* conversion = record.find("conversion");
    if (conversion) {
        // A conversion that is not a text is refused like an unknown name.
        const auto c = conversion->is_text() ? conversion_from_name(conversion->text()) : std::nullopt;
        if (c)
            r.conversion = *c;
        else
            out.refusals.emplace_back(UNKNOWN_CONVERSION_LINE);
    }
    if (const auto kind = file_kind_from_name(file_type))
        r.file_kind = *kind;
    else
        out.refusals.push_back(unknown_file_kind_line(file_type));
    std::vector<std::string> unknown;
    for (const std::string& item : outputs) {
        if (const auto p = product_from_name(item)) {
            r.products.add(*p);
        } else if (std::find(unknown.begin(), unknown.end(), item) == unknown.end()) {
            unknown.push_back(item);
            out.refusals.push_back(unknown_output_line(item));
        }
    }

    // Keys that only some steps read keep their reading's failure for them.
    r.path_exe = checked([&] { return record.text("path_exe"); });
    r.visio_template = checked([&] { return record.text("visio_template"); });
    r.simtime = checked([&] { return sim_time_of(record.at("simtime")); });
    // Presence alone sets the flag, so an empty sequence still counts as given.
    r.summary.segments_given = record.has("segments_2_lookup");
    if (r.summary.segments_given) r.summary.segments = checked([&] { return record.wholes("segments_2_lookup"); });
    if (record.has("lookup_fire_data")) r.summary.fire = checked([&] { return record.truth("lookup_fire_data"); });
    r.envelope = checked([&] { return envelope_options_of(record); });
    if (record.has("plot_segments")) r.plot_segments = checked([&] { return record.wholes("plot_segments"); });
    if (record.has("sim_time")) r.summary.sim_time = checked([&] { return record.number("sim_time"); });

    // Any refusal withholds the whole request, even when every other key was read.
    if (out.refusals.empty()) out.request = std::move(r);
    return out;
}

RunRequest request_from_record(const Settings& record) {
    RequestReading reading = read_request(record);
    if (!reading.request) {
        std::string text;
        // Refusals "A" and "B" become the message "A; B".
        for (const std::string& line : reading.refusals) text += (text.empty() ? "" : "; ") + line;
        throw SettingsError(text);
    }
    return std::move(*reading.request);
}

}  // namespace tw
