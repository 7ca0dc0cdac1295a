// libFuzzer target: a result file's bytes through the H5 reader, in a copy of
// the process as the program reads them. Failures the reader reports
// (exceptions) are fine, and so is a copy ended by a signal: the HDF5 library
// itself crashes on some damaged files, and the program reports those as
// failures. A copy that ends with a sanitizer's report, hangs and allocations
// beyond the fuzzer's memory limit are bugs: the reading is then repeated in
// this process so that the fuzzer sees the report.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/contained.h"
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
    const auto read = [&] {
        auto r = tw::read_h5_file_in_process(p);
        (void)r;
    };
    if (tw::platform::run_contained(read).kind != tw::platform::ContainedResult::Kind::Died) return 0;
    try {
        read();
    } catch (const std::exception&) {
    }
    std::abort();  // the copy died without a word, but this reading did not
    return 0;
}
