// POSIX: dlopen with the library's own symbols kept local, dlsym.
#include "platform/on_demand.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tw::platform {

// Loaded libraries are kept for the life of the process and never closed, so any address returned
// here stays valid. The lock covers both the load and the lookup, so two threads cannot load the
// same library twice.
void* on_demand_symbol(const char* library, const char* symbol) {
    static std::mutex mutex;
    static std::map<std::string, void*> handles;
    std::lock_guard<std::mutex> lock(mutex);
    // The first request for a library inserts a null entry. A failed dlopen leaves that entry
    // null, so the next call tries the load again instead of remembering the failure.
    void*& handle = handles[library];
    if (!handle) {
        handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            throw std::runtime_error(std::string("cannot load the library ") + library + ": " +
                                     (why ? why : "unknown reason"));
        }
    }
    ::dlerror();
    // A symbol whose address is null is reported as missing, the same as a name the library lacks.
    void* address = ::dlsym(handle, symbol);
    if (!address) throw std::runtime_error(std::string("the library ") + library + " has no function " + symbol);
    return address;
}

}  // namespace tw::platform
