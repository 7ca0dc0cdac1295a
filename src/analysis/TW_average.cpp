#include "analysis/TW_average.h"

#include <stdexcept>

namespace tw {

void average_outputs(const Settings&, StatusSink*) {
    throw std::runtime_error("averages cannot be made by this build");
}

}  // namespace tw
