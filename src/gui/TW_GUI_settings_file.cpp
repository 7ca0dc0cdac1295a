/*
 * Reads and writes the main window's TOML settings file. load_settings_file checks that the path
 * is a regular file, then load_into reads the whole file, parses it and applies its parts in a
 * fixed order: the directory cache, the gui_settings entries in file order, then the summary
 * settings (which can override the fire check box and the segment text), then the window geometry.
 * Each problem throws LoadStop. load_settings_file catches it, so the returned file keeps
 * everything applied before the failure, together with the reason. settings_document builds the
 * text by hand with toml_quoted, and save_settings_file writes it to a ProductFile temporary that
 * is committed only after the write has been checked.
 */
#include "gui/TW_GUI_settings_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <toml++/toml.h>

#include "results/TW_file_tools.h"

namespace fs = std::filesystem;

namespace tw {

namespace {

// A failure that ends the loading part way.
struct LoadStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the leading decimal digits of `s` into `out` and advances `s` past them; a leading '-' is
// taken only with `allow_sign`. For example, "-8+10" gives -8 and leaves "+10". A value out of int
// range fails through from_chars, and on failure `s` may already have lost its '-'.
bool parse_int(std::string_view& s, int& out, bool allow_sign) {
    bool negative = false;
    if (allow_sign && !s.empty() && s.front() == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    // A digit must come first, so "+5", " 5" and "--5" are rejected here.
    if (s.empty() || s.front() < '0' || s.front() > '9') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc()) return false;
    s.remove_prefix(static_cast<size_t>(end - s.data()));
    if (negative) out = -out;
    return true;
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string toml_quoted(std::string_view s) {
    // Bytes of 0x80 and above are copied unchanged, so UTF-8 text passes through as it is; a tab
    // becomes \t.
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04X", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Suffix for error texts naming the line where the node starts in the file.
std::string where(const toml::node& n) {
    const auto& b = n.source().begin;
    return " (line " + std::to_string(b.line) + ")";
}

// Keys of gui_settings carry the "self." prefix. Keys without it, or with a name not in
// screen_settings(), give null and are skipped by load_into. For example, "self.x" is looked up as
// "x".
const ScreenSetting* setting_of_key(std::string_view key) {
    constexpr std::string_view prefix = "self.";
    if (key.substr(0, prefix.size()) != prefix) return nullptr;
    key.remove_prefix(prefix.size());
    for (const ScreenSetting& s : screen_settings())
        if (s.name == key) return &s;
    return nullptr;
}

void apply_gui_entry(ScreenVars& vars, const ScreenSetting& setting, const std::string& key, const toml::node& value) {
    // An empty string keeps the default for every setting, including the boolean one.
    if (const auto* s = value.as_string(); s && s->get().empty()) return;  // keeps the default
    // A setting without a text member is taken as the fire check box: its value must be a boolean.
    if (!setting.text) {
        const auto* b = value.as_boolean();
        if (!b) throw LoadStop("gui_settings: " + key + " is not a boolean" + where(value));
        vars.cbo_fire_segment = b->get();
        return;
    }
    const auto* s = value.as_string();
    if (!s) throw LoadStop("gui_settings: " + key + " is not a string" + where(value));
    const std::string& text = s->get();
    // When the setting lists its allowed values, a text outside that list is dropped without an
    // error rather than stopping the load.
    if (!setting.values.empty() &&
        std::find(setting.values.begin(), setting.values.end(), std::string_view(text)) == setting.values.end())
        return;  // not a value of this check box or radio group: keeps the default
    // Writes through the pointer-to-member, so each setting names the ScreenVars field it fills.
    vars.*setting.text = text;
}

void load_into(ScreenFile& f, const fs::path& path, const std::optional<ScreenArea>& screen) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LoadStop("cannot read " + path.string());
    std::ostringstream buf;
    buf << in.rdbuf();
    // bad() after the copy catches a read that failed part way through the file.
    if (in.bad()) throw LoadStop("cannot read " + path.string());
    const std::string content = buf.str();

    toml::table doc;
    try {
        doc = toml::parse(content, path.string());
    } catch (const toml::parse_error& e) {
        // Adds the line and column of the syntax error to the parser's description.
        throw LoadStop(std::string(e.description()) + " (line " + std::to_string(e.source().begin.line) +
                       ", column " + std::to_string(e.source().begin.column) + ")");
    }

    // The directory cache and the summary settings.
    if (const toml::node* dc = doc.get("directory_cache")) {
        const toml::table* t = dc->as_table();
        if (!t) throw LoadStop("directory_cache is not a table" + where(*dc));
        // The cache is built aside and moved in only after every entry has passed, so a bad entry
        // leaves f.directory_cache at its default.
        DirectoryCache cache;
        for (auto&& [k, v] : *t) {
            const auto* s = v.as_string();
            if (!s) throw LoadStop("directory_cache: " + std::string(k.str()) + " is not a string" + where(v));
            cache.set(std::string(k.str()), s->get());
        }
        f.directory_cache = std::move(cache);
    }
    // Only checked to be a table here; its values are applied after gui_settings so that they win
    // over the window variables they share.
    const toml::table* summary = nullptr;
    if (const toml::node* ss = doc.get("summary_settings")) {
        summary = ss->as_table();
        if (!summary) throw LoadStop("summary_settings is not a table" + where(*ss));
    }

    // The window variables, in file order.
    if (const toml::node* gs = doc.get("gui_settings")) {
        const toml::table* t = gs->as_table();
        if (!t) throw LoadStop("gui_settings is not a table" + where(*gs));
        std::vector<std::pair<std::string, const toml::node*>> entries;
        for (auto&& [k, v] : *t) entries.emplace_back(std::string(k.str()), &v);
        // Sorted by source line, then column, so entries apply in the order they stand in the file
        // and a bad entry stops loading after exactly those above it.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            const auto& pa = a.second->source().begin;
            const auto& pb = b.second->source().begin;
            return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
        });
        for (const auto& [key, node] : entries)
            if (const ScreenSetting* s = setting_of_key(key)) apply_gui_entry(f.vars, *s, key, *node);
    }

    if (summary) {
        if (const toml::node* fire = summary->get("lookup_fire_data")) {
            const auto* b = fire->as_boolean();
            if (!b) throw LoadStop("summary_settings: lookup_fire_data is not a boolean" + where(*fire));
            f.summary_settings.lookup_fire_data = b->get();
            // True also ticks the fire box; false leaves the box as gui_settings set it.
            if (b->get()) f.vars.cbo_fire_segment = true;
        }
        if (const toml::node* seg = summary->get("segments_2_lookup")) {
            const toml::array* a = seg->as_array();
            if (!a) throw LoadStop("summary_settings: segments_2_lookup is not an array" + where(*seg));
            std::vector<int64_t> numbers;
            // Every element is checked before anything is stored, so a non-integer leaves both the
            // numbers and the segment text unchanged.
            for (const toml::node& n : *a) {
                const auto* i = n.as_integer();
                if (!i) throw LoadStop("summary_settings: segments_2_lookup holds a value that is not an integer" + where(n));
                numbers.push_back(i->get());
            }
            f.summary_settings.segments_2_lookup = numbers;
            // The window's segment text is rewritten from these numbers, replacing what
            // gui_settings gave it.
            f.vars.segment_numbers_str = segment_numbers_text(numbers);
        }
    }

    if (const toml::node* g = doc.get("window_geometry")) {
        const auto* s = g->as_string();
        if (!s) throw LoadStop("window_geometry is not a string" + where(*g));
        // An empty string means no saved geometry, and f.geometry stays unset.
        if (!s->get().empty()) {
            const auto geometry = parse_geometry(s->get());
            if (!geometry) throw LoadStop("bad geometry specifier \"" + s->get() + "\"");
            // The fit is checked only when the caller passes a screen area; a misfit throws before
            // the assignment, so the geometry stays unset.
            if (screen)
                if (const auto misfit = geometry_misfit(*geometry, *screen))
                    throw LoadStop("window_geometry \"" + s->get() + "\" " + *misfit +
                                   "; the window keeps its default size and position");
            f.geometry = geometry;
        }
    }
}

}  // namespace

// For example, "800x600+-8+10" gives width 800, height 600, x -8 and y 10. "800x600-8+10" fails,
// and so does any trailing text.
std::optional<WindowGeometry> parse_geometry(std::string_view text) {
    WindowGeometry g;
    std::string_view s = text;
    if (!parse_int(s, g.width, false) || s.empty() || s.front() != 'x') return std::nullopt;
    s.remove_prefix(1);
    if (!parse_int(s, g.height, false)) return std::nullopt;
    // Each position needs its own '+'; the sign, if any, follows it.
    for (int* pos : {&g.x, &g.y}) {
        // A position from the far screen edge ("-") is not kept.
        if (s.empty() || s.front() != '+') return std::nullopt;
        s.remove_prefix(1);
        if (!parse_int(s, *pos, true)) return std::nullopt;
    }
    if (!s.empty()) return std::nullopt;
    return g;
}

// A negative x is written as "+-8", which parse_geometry reads back, so the text round-trips.
std::string geometry_text(const WindowGeometry& g) {
    return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
           std::to_string(g.y);
}

// Only a window wholly outside the area fails on position; partial overlap fits. For example, with
// area 1920x1040+0+0 a window at x 1920 has left 1920 >= area_right 1920, so it lies outside.
std::optional<std::string> geometry_misfit(const WindowGeometry& g, const ScreenArea& area) {
    const std::string room = std::to_string(area.width) + "x" + std::to_string(area.height);
    if (g.width > area.width || g.height > area.height)
        return "is larger than the room the screen has (" + room + ")";
    // Edges in 64 bits: a position and a size near the int limits add up beyond them.
    const auto left = static_cast<int64_t>(g.x), top = static_cast<int64_t>(g.y);
    const int64_t right = left + g.width, bottom = top + g.height;
    const int64_t area_right = static_cast<int64_t>(area.x) + area.width;
    const int64_t area_bottom = static_cast<int64_t>(area.y) + area.height;
    // Compared with strict and non-strict bounds so that a window merely touching an edge from
    // outside counts as outside.
    if (left >= area_right || top >= area_bottom || right <= area.x || bottom <= area.y)
        return "lies outside the room the screen has (" + room + "+" + std::to_string(area.x) + "+" +
               std::to_string(area.y) + ")";
    return std::nullopt;
}

LoadedScreenFile load_settings_file(const fs::path& path, const std::optional<ScreenArea>& screen) {
    LoadedScreenFile out;
    std::error_code ec;
    // A missing path, a folder or an error while checking all give the defaults with no error.
    if (!fs::is_regular_file(path, ec)) return out;
    try {
        load_into(out.file, path, screen);
    } catch (const std::exception& e) {  // LoadStop and the TOML reader's faults
        // Any std::exception ends loading; its what() becomes the reason, and out.file keeps what
        // was applied.
        out.error = e.what();
    }
    return out;
}

std::string settings_document(const ScreenVars& vars, const DirectoryCache& cache, const WindowGeometry& geometry) {
    // The geometry goes first as a top-level key, because a key written after a table header would
    // belong to that table.
    std::string doc = "window_geometry = " + toml_quoted(geometry_text(geometry)) + "\n\n[gui_settings]\n";
    for (const ScreenSetting& s : screen_settings()) {
        const std::string key = toml_quoted("self." + std::string(s.name));
        if (s.text)
            doc += key + " = " + toml_quoted(vars.*s.text) + "\n";
        else
            doc += key + " = " + (vars.cbo_fire_segment ? "true" : "false") + "\n";
    }
    doc += "\n[summary_settings]\nlookup_fire_data = ";
    doc += vars.cbo_fire_segment ? "true" : "false";
    doc += "\nsegments_2_lookup = [";
    // Segment text that does not parse gives an empty array, "segments_2_lookup = []".
    const std::vector<int64_t> segments = parse_segment_numbers(vars.segment_numbers_str).value_or(std::vector<int64_t>{});
    if (!segments.empty()) doc += " " + segment_numbers_text(segments) + " ";
    doc += "]\n";
    doc += "\n[directory_cache]\n";
    // Both sides are quoted, so any kind name is a valid TOML key.
    for (const auto& [kind, folder] : cache) doc += toml_quoted(kind) + " = " + toml_quoted(folder) + "\n";
    return doc;
}

void save_settings_file(const fs::path& path, const ScreenVars& vars, const DirectoryCache& cache,
                        const WindowGeometry& geometry) {
    const std::string doc = settings_document(vars, cache, geometry);
    ProductFile file(path);
    {
        // The stream is flushed, checked and closed by the end of this block before commit is
        // reached.
        std::ofstream out(file.temp(), std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + file.temp().string());
        out << doc;
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + file.temp().string());
    }
    file.commit();
}

}  // namespace tw
