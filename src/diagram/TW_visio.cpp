#include "diagram/TW_visio.h"

#include <stdexcept>

namespace tw {

void create_visio(Settings&, const ResultSet&, const OutputMetaData&, StatusSink*) {
    throw std::runtime_error("diagrams cannot be made by this build");
}

}  // namespace tw
