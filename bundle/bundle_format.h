// The Bundle: entries of a 30-character text header (bundle_header.h)
// followed by the member's bytes. The tools' side of the format.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bundle/bundle_header.h"

namespace bundle {

// Positions 1-12 with blanks (code 32 only) removed at both ends. A shorter
// header gives what it holds.
std::string MemberNameOf(std::string_view header30);

// The hosted forms of the header readers.
SizeField ReadSizeField(std::string_view field);

// The 30-character header for a member; nullopt when the name is empty or
// longer than 12 characters, or the size is negative or above 2^31 - 1.
std::optional<std::string> FormatBundleHeader(std::string_view name, int64_t size);

}  // namespace bundle
