// The DOS face's files: the installer's file numbers over DOS handles. DOS
// itself gives the name lookup without regard to case, the read-only
// attribute and the error codes; names go through the same 8.3 rules as
// on every other system first.
#pragma once
#include <stdint.h>

#include "platform/face.h"
#include "platform/numbered_files.h"

namespace dos {

// DOS's full name of a file (INT 21h AH=60h fills 128 bytes).
inline constexpr int kFullNameSize = 128;

// An open file: its DOS handle and DOS's full name of it, by which a file
// open under one number is known under another.
struct Handle {
  uint16_t handle = 0;
  char full_name[kFullNameSize] = {};
};

// The installer never has more than three files open at once; any number
// from 1 to 255 maps onto one of four slots.
class Files final : public platform::NumberedFiles<Files, Handle, 4> {
 public:
  // Makes critical errors (INT 24h) fail their call instead of asking the
  // user, for the rest of the process.
  explicit Files(platform::FailureSink& failure);
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  uint16_t CreateOutputFile(platform::Text name) override;
  uint16_t CloseHandle(uint16_t handle) override;
  int WriteHandle(uint16_t handle, const uint8_t* data, int count, int& done) override;

 private:
  friend NumberedFiles;

  // The numbered files' calls on DOS.
  int CheckName(platform::Text name);
  int OpenHandle(platform::Text name, platform::FileKind kind, platform::Opened<Handle>& out);
  int ReadAt(Handle& h, int32_t offset, uint8_t* buffer, int count, int& got);
  int WriteAt(Handle& h, int32_t offset, const uint8_t* data, int count, int& done);
  int SizeOf(Handle& h, int32_t& size);
  int CutAt(Handle& h, int32_t offset);
  void CloseOpened(Handle& h);
  int Delete(platform::Text name);

  bool OpenElsewhere(const char* full_name) const;
};

}  // namespace dos
