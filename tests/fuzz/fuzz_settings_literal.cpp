// libFuzzer target: any text as a --settings value. The reader either refuses
// it with SettingsSyntaxError or gives a record that writes back as a literal
// reading as the same record; the validation then checks the record without
// throwing. Crashes, hangs, sanitizer reports and broken round trips are bugs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "run/validation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tw::Settings s;
    try {
        s = tw::parse_settings_literal(text);
    } catch (const tw::SettingsSyntaxError& e) {
        if (e.position < 1 || e.position > size + 1) std::abort();
        return 0;
    }
    const std::string written = s.repr();
    tw::Settings again = tw::parse_settings_literal(written);  // must not throw
    if (again.is_mapping != s.is_mapping || again.repr() != written) std::abort();
    // Validation reads the record only through the typed readers and catches
    // their failures: it never throws and never looks at the file system
    // beyond one exists() for the executable.
    (void)tw::validate_settings(s);
    return 0;
}
