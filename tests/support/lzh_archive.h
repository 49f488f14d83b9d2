// Writes an LZH archive (level-0 header) holding one member of method
// -lh1-, whose data are given code bits, so that an outside decoder can
// check our streams.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace support {

// CRC-16 of the archive format: reflected polynomial 0xA001, start 0.
inline uint16_t ArchiveCrc16(const uint8_t* data, size_t size) {
  uint16_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// code_bits: a stream without its 4-byte length; original: what it decodes to.
inline std::vector<uint8_t> LzhArchive(const std::string& name, const uint8_t* code_bits,
                                       size_t code_size, const std::vector<uint8_t>& original) {
  if (name.empty() || name.size() > 200) throw std::invalid_argument("bad member name");
  std::vector<uint8_t> h;
  auto put32 = [&h](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  h.push_back(0);  // header size, set below
  h.push_back(0);  // checksum, set below
  for (char c : std::string("-lh1-")) h.push_back(static_cast<uint8_t>(c));
  put32(static_cast<uint32_t>(code_size));
  put32(static_cast<uint32_t>(original.size()));
  // 2024-05-17 12:30:00 in the MS-DOS format.
  put32((44u << 25) | (5u << 21) | (17u << 16) | (12u << 11) | (30u << 5));
  h.push_back(0x20);  // attribute: archive
  h.push_back(0);     // header level
  h.push_back(static_cast<uint8_t>(name.size()));
  for (char c : name) h.push_back(static_cast<uint8_t>(c));
  const uint16_t crc = ArchiveCrc16(original.data(), original.size());
  h.push_back(static_cast<uint8_t>(crc));
  h.push_back(static_cast<uint8_t>(crc >> 8));

  h[0] = static_cast<uint8_t>(h.size() - 2);
  uint8_t sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h[i]);
  h[1] = sum;

  h.insert(h.end(), code_bits, code_bits + code_size);
  h.push_back(0);  // end of archive
  return h;
}

}  // namespace support
