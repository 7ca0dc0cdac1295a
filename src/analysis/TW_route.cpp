#include "analysis/TW_route.h"

#include <stdexcept>

namespace tw {

void create_route_excel(const Settings&, const ResultSet&, const OutputMetaData&, StatusSink*) {
    throw std::runtime_error("route data workbooks cannot be made by this build");
}

}  // namespace tw
