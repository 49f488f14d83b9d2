// The text console: everything goes to standard output through write(2).
// Text may come from data (a Bundle's header lines), so PrintLine and
// PrintText show it through Printable: this console's terminal takes C0 and
// C1 controls, and the data must not drive it.
#pragma once
#include <string>
#include <string_view>

namespace driver {

class Console {
 public:
  explicit Console(int fd = 1);

  bool IsTerminal() const { return terminal_; }

  // Clears the terminal and homes the cursor; writes nothing to a file or pipe.
  void ClearScreen();
  void PrintLine(std::string_view text);
  void PrintText(std::string_view text);
  void MoveToColumnOne();
  // Raw bytes, as they are.
  void Write(std::string_view bytes);

 private:
  int fd_;
  bool terminal_;
};

// A copy of text fit to show on a POSIX terminal: control characters
// become '?': codes below 32 and 127, the C1 codes 0x80-0x9F, and their
// UTF-8 form C2 80 - C2 9F as one '?'. Bytes from 0xA0 up stay.
std::string Printable(std::string_view text);

}  // namespace driver
