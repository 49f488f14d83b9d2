// Splits a decoded Bundle into its member files.
#pragma once
#include <stdint.h>

#include "platform/face.h"

namespace installer {

// One piece size for the Payload copy and the member copies.
inline constexpr int CopyChunk = 10000;

// Clears the screen, then for each entry: shows its header as a line, and
// copies the member into a file of its name in pieces of at most CopyChunk
// bytes through `piece`. A longer existing member file is cut to the
// member. Returns with every file of the layer closed; any failure goes to
// `failure`.
void ExtractBundle(platform::Text bundle_name, platform::Files& files, platform::Console& console,
                   platform::FailureSink& failure, uint8_t (&piece)[CopyChunk]);

}  // namespace installer
