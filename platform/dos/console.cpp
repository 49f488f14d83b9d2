#include "platform/dos/console.h"

#include "platform/console_text.h"
#include "platform/dos/dos_call.h"

namespace dos {
namespace {

constexpr uint16_t kConsoleInputBit = 0x01;
constexpr uint16_t kConsoleOutputBit = 0x02;

uint16_t BiosTicks() {
  uint16_t ax = 0, cx, dx;
  asm volatile("int $0x1a" : "+a"(ax), "=c"(cx), "=d"(dx) : : "cc");
  return dx;
}

}  // namespace

Console::Console()
    : input_console_(HandleIsConsole(0, kConsoleInputBit)),
      output_console_(HandleIsConsole(1, kConsoleOutputBit)) {}

void Console::Put(const char* bytes, size_t size) {
  while (size > 0) {
    Registers r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = static_cast<uint16_t>(size);
    r.dx = Near(bytes);
    // Nobody to tell when the output itself fails; the run goes on.
    if (CallDos(r) || r.ax == 0) return;
    bytes += r.ax;
    size -= r.ax;
  }
}

void Console::Write(const char* bytes, size_t size) {
  platform::WriteWithCrLf(bytes, size, [this](const char* p, size_t n) { Put(p, n); });
}

// The DOS console shows 127 and 0x80-0x9F as code-page letters.
void Console::WriteShown(const char* bytes, size_t size) {
  platform::WriteMasked(bytes, size, false, [this](const char* p, size_t n) { Put(p, n); });
}

void Console::ClearScreen() {
  if (!output_console_) return;
  // Scroll rows 0-23, columns 0-79 blank in grey on black, then the cursor
  // to row 0, column 0 of page 0. Some BIOSes lose BP in the scroll.
  uint16_t ax = 0x0600, bx = 0x0700, cx = 0, dx = 0x174F;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               :
               : "si", "di", "memory", "cc");
  ax = 0x0200;
  bx = 0;
  dx = 0;
  asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
               : "+a"(ax), "+b"(bx), "+d"(dx)
               :
               : "cx", "si", "di", "memory", "cc");
}

void Console::AwaitKey() {
  // The pause (5 ticks of 55 ms) lets keys that were on their way arrive,
  // so that they are discarded with the rest and do not end the wait.
  uint16_t last = BiosTicks();
  for (int ticks = 0; ticks < 5;) {
    const uint16_t now = BiosTicks();
    if (now != last) {
      ++ticks;
      last = now;
    }
  }
  // Flush the typed-ahead keys, then one key without echo and without the
  // break check (AH=07h); then flush again, which takes the second byte of
  // an extended key too.
  Registers r;
  r.ax = 0x0C07;
  CallDos(r);
  r = Registers{};
  r.ax = 0x0C00;
  CallDos(r);
}

}  // namespace dos
