// The fuzz targets' assertion: names the failed condition in the crash log
// and aborts, so libFuzzer keeps the input.
#pragma once
#include <cstdio>
#include <cstdlib>

#define Check(ok)                                                                   \
  do {                                                                              \
    if (!(ok)) {                                                                    \
      std::fprintf(stderr, "check failed at %s:%d: %s\n", __FILE__, __LINE__, #ok); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)
