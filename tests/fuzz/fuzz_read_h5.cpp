// libFuzzer target: a result file's bytes through read_h5_file. Failures the
// reader reports (exceptions) are fine; crashes, hangs, sanitizer reports and
// allocations beyond the fuzzer's memory limit are bugs.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "results/TW_h5.h"

namespace {

// One file in a private folder, rewritten for every input.
const std::filesystem::path& input_path() {
    static const std::filesystem::path p = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tw-fuzz-h5-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        static std::string folder = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
        return std::filesystem::path(tmpl) / "fuzz.h5";
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& p = input_path();
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    try {
        auto r = tw::read_h5_file(p);
        (void)r;
    } catch (const std::exception&) {
    }
    return 0;
}
