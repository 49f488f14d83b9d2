// The POSIX face's console: standard output through write(2), a terminal's
// escape sequences for clearing, and the key prompt through termios.
#pragma once
#include <string>
#include <string_view>

#include "platform/face.h"

namespace posix {

class Console final : public platform::Console {
 public:
  explicit Console(int fd = 1);

  void Write(const char* bytes, size_t size) override;
  void WriteShown(const char* bytes, size_t size) override;
  // Clears the terminal and homes the cursor; writes nothing to a file or pipe.
  void ClearScreen() override;
  bool Interactive() override;
  void AwaitKey() override;

  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

 private:
  int fd_;
  bool terminal_;
};

// A copy of text fit to show on a terminal: control characters (below 32,
// and 127) and the C1 controls (0x80-0x9F, and their UTF-8 form C2 80 to
// C2 9F, as one character) become '?', so data read from a file cannot
// drive the terminal. Bytes from 0xA0 up stay as they are.
std::string Printable(std::string_view text);

}  // namespace posix
