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

// Runs `first` here and `later` on a second thread, or, when no second thread
// can be had, `first` then `later` in turn; then raises `first`'s exception,
// else `later`'s: what running them in turn would raise.
template <class First, class Later>
void run_side_by_side(First&& first, Later&& later) {
    std::exception_ptr first_error, later_error;
    if (!run_in_two_parts(first, later, first_error, later_error)) {
        first();
        later();
        return;
    }
    if (first_error) std::rethrow_exception(first_error);
    if (later_error) std::rethrow_exception(later_error);
}

}  // namespace tw
