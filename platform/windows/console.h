// The Windows face's console: standard output through WriteFile, the
// console API for clearing the screen and the key prompt.
#pragma once
#include "platform/face.h"

namespace windows {

class Console final : public platform::Console {
 public:
  // Asks once whether standard input and output are the console.
  Console();

  // A line end "\n" goes out as CR LF, to the console and to a redirected
  // output alike, as Windows text has it.
  void Write(const char* bytes, size_t size) override;
  // Codes below 32, 127 and the C1 codes 0x80-0x9F, and their UTF-8 form
  // C2 80 - C2 9F (one '?' for the pair), show as '?': a console in
  // virtual-terminal mode or with the UTF-8 code page obeys them, and a
  // redirected output may end up on a terminal.
  void WriteShown(const char* bytes, size_t size) override;
  // The whole screen buffer blanked in its current colours and the cursor
  // home; nothing when standard output is redirected.
  void ClearScreen() override;
  bool Interactive() override { return input_console_ && output_console_; }
  void AwaitKey() override;

 private:
  void Put(const char* bytes, size_t size);

  void* input_;
  void* output_;
  bool input_console_;
  bool output_console_;
};

}  // namespace windows
