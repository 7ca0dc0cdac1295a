// Two parts of one piece of work at the same time: the later part on a second
// thread, the first on the calling one.
#pragma once

#include <exception>
#include <system_error>
#include <thread>

namespace tw {

// Runs `later` on a second thread while `first` runs here, and returns once
// both have ended, each one's exception kept in its exception_ptr (for the
// caller to decide which counts). Returns false, having run neither, when no
// second thread can be had.
template <class First, class Later>
bool run_in_two_parts(First&& first, Later&& later, std::exception_ptr& first_error,
                      std::exception_ptr& later_error) {
    std::thread second;
    try {
        second = std::thread([&] {
            try {
                later();
            } catch (...) {
                later_error = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    try {
        first();
    } catch (...) {
        first_error = std::current_exception();
    }
    second.join();
    return true;
}

}  // namespace tw
