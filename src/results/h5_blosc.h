// The Blosc compression filter (HDF5 filter 32001), registered by the program
// itself with the HDF5 library it is linked with, in the layout of the
// filter's HDF5 plugin: the same filter parameters and the same stored
// chunks, so that files are exchanged with every reader that has the plugin.
// No plugin is loaded: a plugin brings a shared HDF5 library of its own.
#pragma once

#include <string>

namespace tw::h5detail {

// Loads the Blosc library and registers the filter with HDF5 (once; later
// calls do nothing). False when the library could not be loaded or HDF5
// refused the filter.
bool register_blosc_filter();

// Why the filter is not registered (empty when it is).
std::string blosc_filter_failure();

}  // namespace tw::h5detail
