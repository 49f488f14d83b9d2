// INT 21h and the BIOS calls of the DOS face. The program is one 64 KB
// segment, so a near address is the low 16 bits of a pointer.
#pragma once
#include <stdint.h>

namespace dos {

// The registers a DOS call takes and gives back.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

// Raises INT 21h; true when DOS set the carry flag (AX then holds the
// error code).
inline bool CallDos(Registers& r) {
  uint8_t carry;
  asm volatile("int $0x21\n\tsetc %[carry]"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
                 [carry] "=m"(carry)
               :
               : "memory", "cc");
  return carry != 0;
}

inline uint16_t Near(const void* p) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// Handles 0 and 1: whether each is the console (IOCTL get device
// information: a device, with its console input or output bit).
inline bool HandleIsConsole(uint16_t handle, uint16_t console_bit) {
  Registers r;
  r.ax = 0x4400;
  r.bx = handle;
  if (CallDos(r)) return false;
  return (r.dx & 0x80) != 0 && (r.dx & console_bit) != 0;
}

}  // namespace dos
