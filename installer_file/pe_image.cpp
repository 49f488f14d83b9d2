#include "installer_file/pe_image.h"

namespace installer_file::pe {
namespace {

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

Fields Read(const uint8_t* program, size_t size) {
  Fields f;
  if (size < 64 || program[0] != 'M' || program[1] != 'Z') return f;
  const size_t pe = Le(program + 0x3C, 4);
  // The signature, the 20-byte file header, then the optional header.
  const size_t opt = pe + 24;
  if (pe > size || size - pe < 24 + 2) return f;
  if (program[pe] != 'P' || program[pe + 1] != 'E' || program[pe + 2] != 0 || program[pe + 3] != 0) return f;
  const uint32_t magic = Le(program + opt, 2);
  size_t count_at = 0;
  if (magic == 0x10B) {
    count_at = opt + 92;  // PE32
  } else if (magic == 0x20B) {
    count_at = opt + 108;  // PE32+
  } else {
    return f;
  }
  // The security directory is entry 4, 8 bytes each after the count.
  const size_t security_at = count_at + 4 + 4 * 8;
  if (security_at + 8 > size || Le(program + count_at, 4) <= 4) return f;
  f.image = true;
  f.checksum_at = opt + 64;
  f.security_at = security_at;
  f.checksum = Le(program + f.checksum_at, 4);
  f.table_offset = Le(program + security_at, 4);
  f.table_size = Le(program + security_at + 4, 4);
  return f;
}

}  // namespace installer_file::pe
