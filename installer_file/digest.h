// The two check values of an installer's trailer: CRC-32 (the zip/PNG
// polynomial, reflected, 0xEDB88320) per member, and SHA-256 over larger
// spans. Both are fed in pieces of any size and hold only their state.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace installer_file {

class Crc32 {
 public:
  void Update(const uint8_t* data, size_t size);
  uint32_t value() const { return ~state_; }
  // The whole of `data` at once.
  static uint32_t Of(const uint8_t* data, size_t size) {
    Crc32 c;
    c.Update(data, size);
    return c.value();
  }

 private:
  uint32_t state_ = 0xFFFFFFFFu;
};

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;
  // How the blocks are compressed: kAuto takes the processor's SHA
  // instructions where it has them, the portable code elsewhere;
  // kShaInstructions only where HasShaInstructions() says so.
  enum class Engine { kAuto, kPortable, kShaInstructions };
  explicit Sha256(Engine engine = Engine::kAuto);
  void Update(const uint8_t* data, size_t size);
  // Ends the message; the object must not be fed again.
  Digest Final();
  // Whether this processor runs the SHA instructions (asked once).
  static bool HasShaInstructions();

  using BlocksFn = void (*)(uint32_t* h, const uint8_t* p, size_t blocks);

 private:
  BlocksFn blocks_;
  std::array<uint32_t, 8> h_;
  std::array<uint8_t, 64> buf_{};
  size_t used_ = 0;
  uint64_t length_ = 0;  // bytes fed
};

}  // namespace installer_file
