#include "analysis/TW_compare.h"

#include <stdexcept>

namespace tw {

void compare_outputs(const Settings&, StatusSink*) {
    throw std::runtime_error("comparisons cannot be made by this build");
}

}  // namespace tw
