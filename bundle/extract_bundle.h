// Splits a decoded Bundle into its member files.
#pragma once
#include <string_view>

#include "driver/console.h"
#include "driver/failure.h"
#include "driver/file_access.h"

namespace bundle {

inline constexpr int CopyChunk = 10000;

// Clears the screen, then for each entry: shows its header as a line, and
// copies the member into a file of its name in pieces of at most CopyChunk
// bytes. A longer existing member file is cut to the member. Returns with
// every file of the layer closed; any failure goes to `failure`.
void ExtractBundle(std::string_view bundle_name, driver::FileAccess& files,
                   driver::Console& console, driver::FailureHandler& failure);

}  // namespace bundle
