// The DOS face's console: standard output through DOS, the BIOS for
// clearing the screen, and the key prompt through DOS's keyboard input.
#pragma once
#include "platform/face.h"

namespace dos {

class Console final : public platform::Console {
 public:
  // Asks DOS once whether standard input and output are the console.
  Console();

  // A line end "\n" goes out as CR LF, as DOS text has it.
  void Write(const char* bytes, size_t size) override;
  // Only codes below 32 are controls on the DOS console: 127 and 128 to
  // 255 are letters and signs of the code page, shown as they are.
  void WriteShown(const char* bytes, size_t size) override;
  // Rows 1 to 24 blanked and the cursor home; nothing when standard output
  // is redirected.
  void ClearScreen() override;
  bool Interactive() override { return input_console_ && output_console_; }
  void AwaitKey() override;

 private:
  void Put(const char* bytes, size_t size);

  bool input_console_;
  bool output_console_;
};

}  // namespace dos
