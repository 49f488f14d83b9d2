// The two fields of a PE image's header that Authenticode signing writes:
// the CheckSum, and the directory entry of the certificate table that the
// signature appends to the end of the file. Read from the installer
// program's bytes (the file's first 53950), which hold the header.
#pragma once
#include <cstddef>
#include <cstdint>

namespace installer_file::pe {

struct Fields {
  bool image = false;        // "MZ", a PE header with an optional header and its security entry
  size_t checksum_at = 0;    // offset of the 4-byte CheckSum
  size_t security_at = 0;    // offset of the 8-byte security directory entry
  uint32_t checksum = 0;
  uint32_t table_offset = 0;  // the certificate table's file offset and size; 0 and 0 for none
  uint32_t table_size = 0;
  bool has_table() const { return table_offset != 0 || table_size != 0; }
};

Fields Read(const uint8_t* program, size_t size);

// A certificate table's start is aligned to 8 bytes: the signer pads the
// file with fewer than 8 zero bytes before it.
inline constexpr int64_t kTableAlignment = 8;

}  // namespace installer_file::pe
