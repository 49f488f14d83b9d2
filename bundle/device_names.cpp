/*
 * Compares the last path part of a mapped name, up to its dot, with the device list.
 */
#include "bundle/device_names.h"

#include "bundle/dos_name_rules.h"

namespace bundle {

bool IsDeviceName(Text name) {
  char mapped[bundle::kDosPathSize];
  if (bundle::MapDosName(name, mapped, sizeof mapped) != 0) return false;
  size_t start = 0, end = 0;
  for (size_t i = 0; mapped[i] != '\0'; ++i) {
    if (mapped[i] == '\\') start = i + 1;
  }
  end = start;
  while (mapped[end] != '\0' && mapped[end] != '.') ++end;
  for (const char* device : kDeviceNames) {
    size_t i = 0;
    while (start + i < end && device[i] != '\0' && mapped[start + i] == device[i]) ++i;
    // Both must end together: COM10 starts with COM1 but has a character left over, so it is no
    // device.
    if (device[i] == '\0' && start + i == end) return true;
  }
  return false;
}

}  // namespace bundle
