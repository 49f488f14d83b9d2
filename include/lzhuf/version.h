// The library's version. CMake reads the package version from these lines.
#pragma once

#define LZHUF_VERSION_MAJOR 1
#define LZHUF_VERSION_MINOR 0
#define LZHUF_VERSION_PATCH 0
#define LZHUF_VERSION_STRING "1.0.0"
// One number that compares in order: 10000 * major + 100 * minor + patch.
#define LZHUF_VERSION_NUMBER \
  (LZHUF_VERSION_MAJOR * 10000 + LZHUF_VERSION_MINOR * 100 + LZHUF_VERSION_PATCH)
