// The file access layer: files opened by DOS name under file numbers 1-255
// and read and written at byte offsets, below one base directory. Every
// failure goes to the run's FailureSink and does not come back.
//
// DOS behaviour on POSIX:
//   - names go through MapDosName and are found without regard to case; a
//     file the layer creates gets the upper-case 8.3 name;
//   - a file whose owner-write bit is clear is read-only, even for root:
//     it opens for reading only, and create and delete refuse it.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/face.h"

namespace posix {

using platform::Location;

using platform::kMaxFileNumber;

// One read or write of the layer, for tests that check how data moves.
struct IoRecord {
  char op;     // 'r' or 'w'
  int number;  // file number
  int count;   // bytes asked for ('r') or given ('w')
};

class FileAccess final : public platform::Files {
 public:
  FileAccess(std::string base_dir, platform::FailureSink& failure);
  ~FileAccess();
  FileAccess(const FileAccess&) = delete;
  FileAccess& operator=(const FileAccess&) = delete;

  // The lowest number that no open file uses; 256 when all are taken.
  int NextFreeFileNumber() const override;
  // Opens (creating it empty when missing) for reading and writing, falling
  // back to writing only and then reading only when access is refused.
  void OpenFile(platform::Text name, int number, Location where) override;
  void SeekTo(int number, int32_t offset, Location where) override;
  int32_t FileSize(int number, Location where) override;
  int32_t FilePosition(int number, Location where) override;
  // Up to count (0 to 32767) bytes at the current offset; fewer at the end.
  int ReadBytes(int number, uint8_t* buffer, int count, Location where) override;
  // All count bytes, or the run fails ("Disk full" when the medium takes fewer).
  void WriteBytes(int number, const uint8_t* data, int count, Location where) override;
  // Cuts the file at the current offset when it is longer; a file opened
  // for reading only is left as it is.
  void CutFile(int number, Location where) override;
  void DeleteFile(platform::Text name, Location where) override;
  // Closes the listed numbers that are open; an empty list closes all.
  void CloseFiles(const int* numbers, int count) override;
  void CloseFiles(std::initializer_list<int> numbers) {
    CloseFiles(numbers.begin(), static_cast<int>(numbers.size()));
  }

  // The direct DOS calls, outside the table: never fail the run.
  // CreateOutputFile makes or empties the file and gives a nonzero handle,
  // or 0 when it cannot (a read-only file, a full directory, ...).
  uint16_t CreateOutputFile(platform::Text name) override;
  // 0, or a nonzero DOS error code.
  uint16_t CloseHandle(uint16_t handle) override;
  void WriteHandle(uint16_t handle, const uint8_t* data, int count, Location where) override;

  // Records every read and write from now on (nullptr stops recording).
  void SetIoLog(std::vector<IoRecord>* log) { log_ = log; }
  const std::string& base_dir() const { return base_dir_; }

 private:
  struct Entry {
    int fd = -1;
    bool can_read = false;
    bool can_write = false;
    int write_error = 0;  // what a write fails with when !can_write
    int32_t offset = 0;
    dev_t dev = 0;
    ino_t ino = 0;
  };

  [[noreturn]] void Fail(int number, Location where);
  [[noreturn]] void FailErrno(int err, Location where);
  Entry& OpenEntry(int number, Location where);
  // The on-disk path for mapped parts, whether or not the file exists; 0,
  // or "Path not found" for a missing directory.
  int Resolve(std::vector<std::string> parts, std::string& path, bool& exists) const;
  // The same from a DOS name; 0, or the error of a bad name.
  int Resolve(std::string_view name, std::string& path, bool& exists) const;

  std::string base_dir_;
  platform::FailureSink& failure_;
  Entry table_[kMaxFileNumber + 1];
  std::vector<IoRecord>* log_ = nullptr;
};

}  // namespace posix
