// Shared libraries that a program loads when it first calls them, not when it
// starts: the libraries of products (the workbook writer, the zip archive
// library, the Blosc compressor) stay out of every process that makes no such
// product, a run refused at once or a worker that only parses included.
//
// A library's functions are defined once by the program with their headers'
// declarations (platform/on_demand_*.cpp), each forwarding to the library's own
// function, found on its first call. A function of such a library that the
// program calls without a definition there fails the link.
#pragma once

namespace tw::platform {

// The address of `symbol` in the shared library `library` (the name the
// dynamic loader looks for, e.g. "libzip.so.4"), loaded on the first call.
// Throws std::runtime_error naming the library when it cannot be loaded or
// lacks the symbol.
void* on_demand_symbol(const char* library, const char* symbol);

}  // namespace tw::platform

// The library's function `name` (declared by its header), as a function
// pointer of its own type; in a file that defines on_demand(const char*).
#define TW_ON_DEMAND(name)                                                               \
    ([] {                                                                                \
        static const auto function = reinterpret_cast<decltype(&name)>(on_demand(#name)); \
        return function;                                                                 \
    }())
