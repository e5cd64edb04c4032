// The writer's way from a description file (its format is in
// tools/README.md) to an archive model; hmppack.h has the other, real files
// and directories packed as a user would.
#pragma once

#include <string>
#include <vector>

#include "hmparchive.h"

namespace hmpw {

// Parses a description. Paths in file= are taken relative to `baseDir`.
// Returns false with "line N: why" in `err`.
bool parseDescription(const std::string& text, const std::string& baseDir, Archive& out,
                      std::string& err);

} // namespace hmpw
