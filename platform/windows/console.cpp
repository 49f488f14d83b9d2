#include "platform/windows/console.h"

#include "platform/console_text.h"
#include "platform/windows/win32.h"

namespace windows {
namespace {

bool IsConsole(HANDLE h) {
  DWORD mode;
  // A file or pipe has no console mode.
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Keys that make no key press on their own.
bool Modifier(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL ||
         key == VK_NUMLOCK || key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

}  // namespace

Console::Console()
    : input_(GetStdHandle(STD_INPUT_HANDLE)),
      output_(GetStdHandle(STD_OUTPUT_HANDLE)),
      input_console_(IsConsole(input_)),
      output_console_(IsConsole(output_)) {}

void Console::Put(const char* bytes, size_t size) {
  while (size > 0) {
    DWORD n = 0;
    // Nobody to tell when the output itself fails; the run goes on.
    if (!WriteFile(output_, bytes, static_cast<DWORD>(size), &n, nullptr) || n == 0) return;
    bytes += n;
    size -= n;
  }
}

void Console::Write(const char* bytes, size_t size) {
  platform::WriteWithCrLf(bytes, size, [this](const char* p, size_t n) { Put(p, n); });
}

void Console::WriteShown(const char* bytes, size_t size) {
  platform::WriteMasked(bytes, size, true, [this](const char* p, size_t n) { Put(p, n); });
}

void Console::ClearScreen() {
  if (!output_console_) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output_, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home = {0, 0};
  DWORD done;
  FillConsoleOutputCharacterA(output_, ' ', cells, home, &done);
  FillConsoleOutputAttribute(output_, info.wAttributes, cells, home, &done);
  SetConsoleCursorPosition(output_, home);
}

void Console::AwaitKey() {
  // The pause lets keys that were on their way arrive, so that they are
  // discarded with the rest and do not end the wait.
  Sleep(300);
  DWORD mode = 0;
  const bool have_mode = GetConsoleMode(input_, &mode) != 0;
  // Ctrl-C is a key like any other here.
  if (have_mode) SetConsoleMode(input_, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  FlushConsoleInputBuffer(input_);
  INPUT_RECORD event;
  DWORD n;
  while (ReadConsoleInputA(input_, &event, 1, &n)) {
    if (n == 1 && event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
        !Modifier(event.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  FlushConsoleInputBuffer(input_);
  if (have_mode) SetConsoleMode(input_, mode);
}

}  // namespace windows
