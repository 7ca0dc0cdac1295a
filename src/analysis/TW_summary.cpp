#include "analysis/TW_summary.h"

#include <stdexcept>

namespace tw {

std::optional<std::filesystem::path> create_excel_summary(const Settings&, StatusSink*) {
    throw std::runtime_error("the summary workbook cannot be made by this build");
}

}  // namespace tw
