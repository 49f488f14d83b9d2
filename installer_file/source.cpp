/*
 * Reads bytes from memory and builds exact reads on top of any Source. ReadExactly loops over
 * Read; ReadAll makes an early end a failure too, and ReadAt and ReadAllAt are the same two with
 * failures thrown through Check.
 */
#include "installer_file/source.h"

#include <algorithm>
#include <cstring>

#include "installer_file/failure.h"

namespace installer_file {

int MemorySource::Read(int64_t offset, uint8_t* out, size_t size, size_t* got) const {
  // An offset past the end becomes the end, so `*got` is 0 there. With 10 bytes held, 4 asked for
  // at offset 8 give 2.
  const size_t at = static_cast<size_t>(std::clamp<int64_t>(offset, 0, static_cast<int64_t>(size_)));
  *got = std::min(size, size_ - at);
  if (*got > 0) std::memcpy(out, data_ + at, *got);
  return 0;
}

std::string MemorySource::ErrorLine(int error) const { return name_ + ": read error " + std::to_string(error); }

Status ReadExactly(const Source& source, int64_t offset, uint8_t* out, size_t size, bool* whole) {
  size_t got = 0;
  *whole = false;
  // Read may return fewer bytes than asked for, so only a count of 0 means the end; the status is
  // then ok and `*whole` stays false.
  while (got < size) {
    size_t n = 0;
    if (const int err = source.Read(offset + static_cast<int64_t>(got), out + got, size - got, &n); err != 0) {
      return Status{Code::kUnreadable, source.ErrorLine(err)};
    }
    if (n == 0) return {};
    got += n;
  }
  *whole = true;
  return {};
}

Status ReadAll(const Source& source, int64_t offset, uint8_t* out, size_t size) {
  bool whole = false;
  Status s = ReadExactly(source, offset, out, size, &whole);
  if (s.ok() && !whole) s = Status{Code::kUnreadable, source.name() + ": changed while being read"};
  return s;
}

// The library's own calls unwind to their entry point with a Failure.
bool ReadAt(const Source& source, int64_t offset, uint8_t* out, size_t size) {
  bool whole = false;
  Check(ReadExactly(source, offset, out, size, &whole));
  return whole;
}

void ReadAllAt(const Source& source, int64_t offset, uint8_t* out, size_t size) {
  Check(ReadAll(source, offset, out, size));
}

}  // namespace installer_file
