// libFuzzer target: one printout's bytes through the whole parse. Failures
// the parser reports (exceptions) are fine; crashes, hangs and sanitizer
// reports are bugs.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "parser/TW_parser.h"

namespace {

struct Quiet : tw::StatusSink {
    void gui_text(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Quiet quiet;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Both conversions are exercised on alternate inputs.
    const tw::Conversion conv = size % 3 == 0   ? tw::Conversion::None
                               : size % 3 == 1 ? tw::Conversion::IpToSi
                                               : tw::Conversion::SiToIp;
    try {
        tw::ParseResult r = tw::parse_buffer(bytes, "fuzz.PRN", &quiet, conv);
        (void)r;
    } catch (const std::exception&) {
    }
    return 0;
}
