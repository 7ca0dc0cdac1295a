// The deflate level the workbook writer uses for the parts of a package.
//
// The writer compresses every part at zlib's default level (6), which costs
// more than writing the cells of a large workbook; the fastest level (1)
// makes the package about a third larger and several times quicker to
// compress. The cell contents are the same at any level.
#pragma once

namespace tw::platform {

// From now on, every part the workbook writer puts into a package is
// compressed at the fastest deflate level. Safe to call from any thread and
// more than once. Where the level cannot be set, the writer's default stays.
void use_fast_package_compression() noexcept;

}  // namespace tw::platform
