// SCREEN.EXE for the DOSBox cases: the text on the screen (80 x 25 at
// B800:0000) to standard output, one line per row with trailing blanks
// cut, so a batch file can keep what a program showed on the console.
#include "platform/dos/dos_call.h"

namespace {

uint8_t VideoByte(uint16_t offset) {
  uint16_t v;
  asm volatile(
      "pushw %%es\n\tmovw $0xB800, %%ax\n\tmovw %%ax, %%es\n\t"
      "movzbw %%es:(%%bx), %%ax\n\tpopw %%es"
      : "=a"(v)
      : "b"(offset)
      : "memory");
  return static_cast<uint8_t>(v);
}

}  // namespace

extern "C" int dos_main() {
  char line[82];
  for (uint16_t row = 0; row < 25; ++row) {
    int n = 0;
    for (uint16_t col = 0; col < 80; ++col) {
      line[n++] = static_cast<char>(VideoByte(static_cast<uint16_t>((row * 80 + col) * 2)));
    }
    while (n > 0 && line[n - 1] == ' ') --n;
    line[n++] = '\r';
    line[n++] = '\n';
    dos::Registers r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = static_cast<uint16_t>(n);
    r.dx = dos::Near(line);
    dos::CallDos(r);
  }
  return 0;
}
