// Work that may crash inside a library (reading a file a user picked) run
// where a crash cannot end this process.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tw::platform {

struct ContainedResult {
    enum class Kind {
        Finished,  // `work` returned
        Failed,    // `work` threw; `text` is the exception's text
        Crashed,   // the copy ended by a signal; `text` names it ("SIGSEGV")
        Died,      // the copy ended without a word and with a failing exit
                   // status (a sanitizer's report); `text` gives the status
    };
    Kind kind = Kind::Finished;
    std::string text;
};

// Runs `work` in a copy of this process (a child that shares nothing it could
// damage) and waits for it. Nothing `work` changes reaches this process: a
// caller that wants the work's result does the work again after Finished.
// The copy's standard output and standard error are discarded, so lines it
// writes are not shown twice, and a signal that ends it does so by the
// system's default action. Throws std::runtime_error when no copy can be
// made.
ContainedResult run_contained(const std::function<void()>& work);

// Runs a program (argv[0] its path) in a fresh process and waits for it: the
// same outcomes as run_contained, for a program that ends with exit status 0
// when its work is done and with 1, the failure's text on its standard
// output, when the work threw. A fresh process shares no memory with this
// one, so it costs no copy of this process's memory, however large. Its
// standard error is discarded. Throws std::runtime_error when it cannot be
// started.
ContainedResult run_contained_program(const std::vector<std::string>& argv);

}  // namespace tw::platform
