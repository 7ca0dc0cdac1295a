// The Blosc compression filter (HDF5 filter 32001), registered by the program
// itself with the HDF5 library it is linked with, in the layout of the
// filter's HDF5 plugin: the same filter parameters and the same stored
// chunks, so that files are exchanged with every reader that has the plugin.
// No plugin is loaded: a plugin brings a shared HDF5 library of its own.
#pragma once

#include <cstddef>
#include <string>

namespace tw::h5detail {

// Loads the Blosc library and registers the filter with HDF5 (once; later
// calls do nothing). False when the library could not be loaded or HDF5
// refused the filter.
bool register_blosc_filter();

// Why the filter is not registered (empty when it is).
std::string blosc_filter_failure();

// Blosc's size of one value (the filter's third parameter) for a dataset
// whose values are `type_size` bytes wide: that size, or 1 (bytes) when it
// is wider than Blosc shuffles.
size_t blosc_value_size(size_t type_size);

// Blosc's room beyond the bytes it compresses.
inline constexpr size_t BLOSC_OVERHEAD = 16;

// Compresses `nbytes` bytes at `src` into `out` (room for nbytes +
// BLOSC_OVERHEAD) exactly as the filter does with a dataset's seven
// parameters `params` (the level, shuffle and compressor from the fifth on):
// the compressed size, or 0 when Blosc does not make them smaller (or
// fails): the filter is optional, so the chunk is then stored as it is. Safe
// on any thread once the filter is registered.
size_t blosc_compress(const unsigned params[7], const void* src, size_t nbytes, unsigned char* out);

}  // namespace tw::h5detail
