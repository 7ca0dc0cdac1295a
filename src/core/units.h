// The unit state of a set of results, stored in output_meta_data as the text
// "ses_version": "SI" or "IP" as parsed, "SI from IP" or "IP from SI" after a
// conversion, "Unconfirmed" for a comparison. A caller may store any other
// text; it is kept verbatim and its results count as SI.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tw {

enum class UnitState : uint8_t { SI, IP, SIFromIP, IPFromSI, Unconfirmed, Other };

// The state a stored text names, compared exactly; every other text is Other.
UnitState unit_state_from_text(std::string_view text) noexcept;
// The stored text of a state; Other has none ("").
std::string_view unit_state_text(UnitState state) noexcept;
// Whether results in this state hold IP units (IP, IP from SI); all other
// states, Other included, hold SI.
bool holds_ip_units(UnitState state) noexcept;

// A ses_version value: its state and the text it is stored as (for Other, the
// text it was made from, verbatim). Made from a text it takes that text's
// state, so a stored text and a state can be passed alike.
class SesVersion {
public:
    SesVersion(UnitState state = UnitState::SI);  // Other makes an empty text
    SesVersion(std::string_view text);
    SesVersion(const char* text) : SesVersion(std::string_view(text)) {}
    SesVersion(const std::string& text) : SesVersion(std::string_view(text)) {}

    UnitState state() const noexcept { return state_; }
    const std::string& text() const noexcept { return text_; }
    bool holds_ip_units() const noexcept { return tw::holds_ip_units(state_); }

    bool operator==(const SesVersion& o) const noexcept { return state_ == o.state_ && text_ == o.text_; }

private:
    UnitState state_;
    std::string text_;
};

std::ostream& operator<<(std::ostream& os, const SesVersion& v);  // its text

}  // namespace tw
