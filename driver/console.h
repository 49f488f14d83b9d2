// The text console: everything goes to standard output through write(2).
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

// A copy of text fit to show: control characters (below 32, and 127)
// become '?', so data read from a file cannot drive the terminal.
std::string Printable(std::string_view text);

}  // namespace driver
