// A stand-in for the SES executable in tests.
//
// Started with one argument, the input file, it reads directives from that
// file (one per line, other lines are ignored):
//   FAKE_PRINTOUT=<path>   copy this printout next to the input as <stem><suffix>
//                          (a relative path is taken from the input's folder)
//   FAKE_SUFFIX=<suffix>   suffix of the copy; ".OUT" unless given
//   FAKE_EXIT=<n>          exit status (0 unless given)
//   FAKE_CRASH=1           end by abort() instead of exiting
//   FAKE_SLEEP_MS=<n>      sleep this long before the printout is written
//   FAKE_WAIT_FOR=<path>   before the printout is written, wait until this file
//                          exists (a relative path is taken from the input's folder)
// Every run leaves <stem>.fake_ses.txt beside the input with the working folder
// and the arguments it was given, one per line, so tests can check how SES was
// started, and <stem>.fake_ses.pid with its process id, so they can check
// whether it still runs. A missing or unreadable input ends with status 2.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const fs::path cwd = fs::current_path();
    if (argc < 2) {
        std::cerr << "fake_ses: no input file\n";
        return 2;
    }
    const fs::path input = fs::absolute(fs::path(argv[1]));
    {
        std::ofstream rec(input.parent_path() / (input.stem().string() + ".fake_ses.txt"));
        rec << "cwd=" << cwd.string() << "\n";
        rec << "argc=" << argc << "\n";
        for (int i = 1; i < argc; ++i) rec << "arg" << i << "=" << argv[i] << "\n";
    }
    {
        std::ofstream pid(input.parent_path() / (input.stem().string() + ".fake_ses.pid"));
        pid << ::getpid() << "\n";
    }
    std::ifstream in(input);
    if (!in) {
        std::cerr << "fake_ses: cannot read " << input.string() << "\n";
        return 2;
    }
    std::string printout, suffix = ".OUT", line;
    int status = 0;
    bool crash = false;
    long sleep_ms = 0;
    std::string wait_for;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto value = [&](const char* key) -> const char* {
            const size_t n = std::char_traits<char>::length(key);
            return line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
        };
        if (auto v = value("FAKE_PRINTOUT=")) printout = v;
        else if (auto v = value("FAKE_SUFFIX=")) suffix = v;
        else if (auto v = value("FAKE_EXIT=")) status = std::atoi(v);
        else if (auto v = value("FAKE_CRASH=")) crash = std::string(v) == "1";
        else if (auto v = value("FAKE_SLEEP_MS=")) sleep_ms = std::atol(v);
        else if (auto v = value("FAKE_WAIT_FOR=")) wait_for = v;
    }
    std::cout << "fake_ses: simulating " << input.filename().string() << std::endl;
    if (sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
    if (!wait_for.empty()) {
        fs::path w = wait_for;
        if (w.is_relative()) w = input.parent_path() / w;
        while (!fs::exists(w)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!printout.empty()) {
        fs::path src = printout;
        if (src.is_relative()) src = input.parent_path() / src;
        std::error_code ec;
        fs::copy_file(src, input.parent_path() / (input.stem().string() + suffix),
                      fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::cerr << "fake_ses: cannot copy " << src.string() << ": " << ec.message() << "\n";
            return 3;
        }
    }
    if (crash) std::abort();
    return status;
}
