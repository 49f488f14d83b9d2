// The Windows face's files: the installer's file numbers over Win32
// handles, below the current folder.
//
// DOS behaviour on Windows:
//   - names go through MapDosName, then to the OEM code page's characters,
//     as a DOS program's bytes would be read; the file system finds them
//     without regard to case, and a file the layer creates gets the
//     upper-case 8.3 name;
//   - every file is binary, read and written at the layer's own offsets;
//   - a file with the read-only attribute opens for reading only, and
//     create and delete refuse it, whatever the caller's privileges;
//   - links never redirect a write: a member, "veld.tmp" or
//     "TempVeld.tmp" that is a reparse point (symlink, junction) or has a
//     second name (hard link) is refused, and so is a folder part that is
//     a reparse point; only the program's own file, which is only read,
//     may be a link;
//   - a file open under one number (by volume and file index) does not
//     open under another, is not deleted, and a member never takes the
//     name of one of the program's own files ("File already open");
//   - only files on disk count: a name that is a device (CON, NUL, COM1)
//     or a folder is refused.
#pragma once
#include <stdint.h>

#include "bundle/dos_name_rules.h"
#include "platform/face.h"
#include "platform/numbered_files.h"

namespace windows {

// An open file: its Win32 handle and the file's identity (volume and file
// index), by which a file open under one number is known under another.
struct Handle {
  void* handle = nullptr;
  uint32_t volume = 0;
  uint32_t index_high = 0;
  uint32_t index_low = 0;
};

class Files final : public platform::NumberedFiles<Files, Handle, platform::kMaxFileNumber> {
 public:
  // Makes a missing medium fail its call instead of asking the user.
  explicit Files(platform::FailureSink& failure);
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // The direct calls; the handle they give is an index into the layer's
  // own small table (a Win32 handle does not fit 16 bits).
  uint16_t CreateOutputFile(platform::Text name) override;
  uint16_t CloseHandle(uint16_t handle) override;
  int WriteHandle(uint16_t handle, const uint8_t* data, int count, int& done) override;

 private:
  friend NumberedFiles;
  static constexpr int kOutputs = 4;

  // The numbered files' calls on Windows.
  int CheckName(platform::Text name);
  int OpenHandle(platform::Text name, platform::FileKind kind, platform::Opened<Handle>& out);
  int ReadAt(Handle& h, int32_t offset, uint8_t* buffer, int count, int& got);
  int WriteAt(Handle& h, int32_t offset, const uint8_t* data, int count, int& done);
  int SizeOf(Handle& h, int32_t& size);
  int CutAt(Handle& h, int32_t offset);
  void CloseOpened(Handle& h);
  int Delete(platform::Text name);

  // A mapped name in UTF-16 (no OEM character takes more than one), its
  // folder parts checked: each an existing folder, not a reparse point.
  // 0, or the error number.
  static int Locate(const char* mapped, wchar_t (&wide)[bundle::kDosPathSize]);
  bool OpenElsewhere(uint32_t volume, uint32_t index_high, uint32_t index_low) const;

  void* outputs_[kOutputs] = {};
};

}  // namespace windows
