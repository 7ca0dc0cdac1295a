// tarnwick-read-h5 FILE: reads a stored result file as the programs read it,
// in a process of its own, for a program that reads the file only when this
// one did not crash (results/TW_h5.h). Ends with 0 when the file was read
// whole, and with 1, the failure's text on standard output, when the reading
// failed. Writes no log lines: the program that reads the file again writes
// its own.
#include <exception>
#include <iostream>

#include <unistd.h>

#include "platform/log.h"
#include "results/TW_h5.h"

namespace {

// Ends at once, as a copy of the reading process would: no exit handlers (the
// HDF5 library is never shut down; a leak checker's report at exit would end
// the program with a failing status, which tells a damaged file).
[[noreturn]] void end(int status) {
    std::cout.flush();
    ::_exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    tw::log::discard();
    if (argc != 2) {
        std::cout << "usage: tarnwick-read-h5 FILE";
        end(2);
    }
    try {
        (void)tw::read_h5_contents_in_process(argv[1]);
    } catch (const std::exception& e) {
        std::cout << e.what();
        end(1);
    }
    end(0);
}
