// The DOS face's files: the installer's file numbers over DOS handles. DOS
// itself gives the name lookup without regard to case, the read-only
// attribute and the error codes; names go through the same 8.3 rules as
// on every other system first.
#pragma once
#include <stdint.h>

#include "platform/face.h"

namespace dos {

class Files final : public platform::Files {
 public:
  // Makes critical errors (INT 24h) fail their call instead of asking the
  // user, for the rest of the process.
  explicit Files(platform::FailureSink& failure);
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  int NextFreeFileNumber() const override;
  // A member never opens under the name of one of the run's own files
  // (IsInstallerFileName), nor a file open under another number: "File
  // already open".
  void OpenFile(platform::Text name, int number, platform::Location where,
                platform::FileKind kind = platform::FileKind::kMember) override;
  void SeekTo(int number, int32_t offset, platform::Location where) override;
  int32_t FileSize(int number, platform::Location where) override;
  int32_t FilePosition(int number, platform::Location where) override;
  int ReadBytes(int number, uint8_t* buffer, int count, platform::Location where) override;
  void WriteBytes(int number, const uint8_t* data, int count, platform::Location where) override;
  void CutFile(int number, platform::Location where) override;
  void DeleteFile(platform::Text name, platform::Location where) override;
  void CloseFiles(const int* numbers, int count) override;

  uint16_t CreateOutputFile(platform::Text name) override;
  uint16_t CloseHandle(uint16_t handle) override;
  void WriteHandle(uint16_t handle, const uint8_t* data, int count,
                   platform::Location where) override;

 private:
  // The installer never has more than three files open at once; any
  // number from 1 to 255 maps onto one of these.
  static constexpr int kSlots = 4;
  // DOS's full name of a file (INT 21h AH=60h fills 128 bytes).
  static constexpr int kFullNameSize = 128;

  struct Slot {
    int number = 0;  // 0: free
    uint16_t handle = 0;
    bool can_read = false;
    bool can_write = false;
    int write_error = 0;  // what a write fails with when !can_write
    int32_t offset = 0;
    char full_name[kFullNameSize] = {};
  };

  [[noreturn]] void Fail(int number, platform::Location where);
  // Fails with the installer's number for a DOS error code.
  [[noreturn]] void FailDos(uint16_t code, platform::Location where);
  Slot& OpenSlot(int number, platform::Location where);
  void MoveTo(Slot& s, platform::Location where);

  platform::FailureSink& failure_;
  Slot slots_[kSlots];
};

}  // namespace dos
