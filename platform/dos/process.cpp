#include "platform/dos/process.h"

#include "platform/dos/dos_call.h"

extern "C" void dos_break_handler();

namespace dos {

void Process::IgnoreBreaks() {
  Registers r;
  r.ax = 0x3300;  // get the break-checking state into DL
  CallDos(r);
  break_state_ = static_cast<uint8_t>(r.dx);
  saved_ = true;
  r = Registers{};
  r.ax = 0x3301;  // and set it off
  CallDos(r);
  r = Registers{};
  r.ax = 0x2523;  // set the INT 23h vector
  r.dx = Near(reinterpret_cast<const void*>(&dos_break_handler));
  CallDos(r);
}

void Process::Exit(int status) {
  Registers r;
  if (saved_) {
    r.ax = 0x3301;
    r.dx = break_state_;
    CallDos(r);
  }
  r = Registers{};
  r.ax = static_cast<uint16_t>(0x4C00 | (status & 0xFF));
  CallDos(r);
  __builtin_unreachable();
}

}  // namespace dos
