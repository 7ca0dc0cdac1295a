// libFuzzer target: a result file's bytes through the H5 reader, in a copy of
// the process as the program reads them. Failures the reader reports
// (exceptions) are fine, and so is a copy ended by a signal, or by a
// sanitizer's report whose first frame outside the sanitizer lies in the HDF5
// library: the library itself crashes on some damaged files (the sanitizer
// sees it copy memory it should not), and the program reports those as
// failures of reading. Any other report of the copy, hangs and allocations
// beyond the fuzzer's memory limit are bugs: the report is printed and the
// target aborts.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/contained.h"
#include "results/TW_h5.h"

// Where a sanitizer writes its reports (absent without a sanitizer).
extern "C" void __sanitizer_set_report_path(const char* path) __attribute__((weak));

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

// The reports a copy left in the private folder (each "report.PID"), removed.
std::string take_reports() {
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(input_path().parent_path())) {
        if (e.path().filename().string().rfind("report", 0) != 0) continue;
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        text += ss.str();
        std::error_code ec;
        std::filesystem::remove(e.path(), ec);
    }
    return text;
}

// True when the report's first stack frame outside the sanitizer's runtime is
// in the HDF5 library: in its shared library, or, linked statically, in one of
// its functions (every one is named H5...).
bool inside_hdf5(const std::string& report) {
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || line[at] != '#') continue;
        if (line.find("__asan") != std::string::npos || line.find("__interceptor") != std::string::npos ||
            line.find("__sanitizer") != std::string::npos || line.find("compiler-rt") != std::string::npos ||
            line.find("libclang_rt") != std::string::npos)
            continue;
        return line.find("libhdf5") != std::string::npos || line.find(" in H5") != std::string::npos;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& p = input_path();
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    const std::string report_path = (p.parent_path() / "report").string();
    const auto read = [&] {
        if (__sanitizer_set_report_path) __sanitizer_set_report_path(report_path.c_str());
        auto r = tw::read_h5_file_in_process(p);
        (void)r;
    };
    (void)take_reports();
    const tw::platform::ContainedResult r = tw::platform::run_contained(read);
    if (r.kind != tw::platform::ContainedResult::Kind::Died) return 0;
    const std::string report = take_reports();
    if (inside_hdf5(report)) return 0;
    std::cerr << "The reading ended with " << r.text << " and this report:\n" << report << std::flush;
    std::abort();
    return 0;
}
