// The unit system of a printout whose banner carries no version marker (SES
// builds that print their own banner, private offline builds): decided from
// the units the printout prints in its own input-verification forms.
#include <optional>
#include <string>
#include <string_view>

#include "parser/TW_parser.h"
#include "parser/TW_parser_scan.h"
#include "parser/scan_util.h"

namespace tw {

namespace {

using scan::Cur;
using sv = std::string_view;

// The ambient temperature line of Form 1F: "AMBIENT AIR DRY-BULB TEMPERATURE",
// blanks, a value, blanks, "DEG", optional blanks, then "F" or "C".
std::optional<SesVersion> ambient_unit(sv line) {
    Cur c(line);
    if (!c.lit("AMBIENT AIR DRY-BULB TEMPERATURE") || !c.blanks()) return std::nullopt;
    c.ch('-');
    if (!c.digits() || !c.any_char()) return std::nullopt;
    c.digits(0);
    if (!c.blanks() || !c.lit("DEG")) return std::nullopt;
    c.blanks(0);
    if (c.ch('F')) return SesVersion(UnitState::IP);
    if (c.ch('C')) return SesVersion(UnitState::SI);
    return std::nullopt;
}

bool is_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// `unit` standing as a word of its own (not inside a longer word).
bool has_unit_word(sv line, sv unit) {
    for (size_t at = line.find(unit); at != sv::npos; at = line.find(unit, at + 1)) {
        const bool left = at == 0 || !is_letter(line[at - 1]);
        const size_t end = at + unit.size();
        const bool right = end >= line.size() || !is_letter(line[end]);
        if (left && right) return true;
    }
    return false;
}

// An airflow unit of the forms: CFM in IP printouts, M3/S (or M**3/S) in SI.
std::optional<SesVersion> airflow_unit(sv line) {
    if (has_unit_word(line, "CFM")) return SesVersion(UnitState::IP);
    if (scan::contains(line, "M3/S") || scan::contains(line, "M**3/S")) return SesVersion(UnitState::SI);
    return std::nullopt;
}

}  // namespace

std::optional<SesVersion> version_from_units(const Lines& lines) {
    // The input-verification part: every line before the first time line.
    size_t end = 0;
    double t;
    while (end < lines.size() && !match_time(lines[end], t)) ++end;
    for (size_t i = 0; i < end; ++i)
        if (auto v = ambient_unit(lines[i])) return v;
    for (size_t i = 0; i < end; ++i)
        if (auto v = airflow_unit(lines[i])) return v;
    return std::nullopt;
}

}  // namespace tw
