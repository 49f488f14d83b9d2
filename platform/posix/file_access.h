// The file access layer: files opened by DOS name under file numbers 1-255
// and read and written at byte offsets, below one base directory. Every
// failure goes to the run's FailureSink and does not come back.
//
// DOS behaviour on POSIX:
//   - names go through MapDosName and are found without regard to case; a
//     file the layer creates gets the upper-case 8.3 name;
//   - a file whose owner-write bit is clear is read-only, even for root:
//     it opens for reading only, and create and delete refuse it;
//   - links already in the folder never redirect a write: folders on the
//     way are opened from the base folder without following links, and a
//     file is opened without following a final symlink ("Path/File access
//     error"; a folder part that is a link: "Path not found"), except the
//     program's own file, which is only read;
//   - the installer writes in place, so an existing file with a second
//     name (hard link), which could lie outside the folder, is refused
//     ("Path/File access error");
//   - a file that is open under one number does not open under another
//     ("File already open"), nor does a member take the name of one of the
//     program's own files.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_name_rules.h"
#include "platform/dos_names.h"
#include "platform/face.h"

namespace posix {

using platform::FileKind;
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
  void OpenFile(platform::Text name, int number, Location where,
                FileKind kind = FileKind::kMember) override;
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
  // or 0 when it cannot (a read-only file, a link, a full directory, ...).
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

  // Where a name leads: the folder that holds it (open; closed with the
  // Place unless it is the base folder) and the entry's name there.
  struct Place {
    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place();
    int dir = -1;
    bool own_dir = false;
    std::string name;
    bool exists = false;
  };

  [[noreturn]] void Fail(int number, Location where);
  [[noreturn]] void FailErrno(int err, Location where);
  Entry& OpenEntry(int number, Location where);
  // The place of mapped parts, whether or not the file exists; 0, "Path not
  // found" for a missing folder or one that is a link, or another error.
  int Resolve(const std::vector<std::string>& parts, Place& place);
  // The same from a DOS name; 0, or the error of a bad name.
  int Resolve(std::string_view name, Place& place);
  bool OpenElsewhere(const struct stat& st) const;

  std::string base_dir_;
  int base_fd_ = -1;
  platform::FailureSink& failure_;
  platform::FolderNames folders_;
  Entry table_[kMaxFileNumber + 1];
  std::vector<IoRecord>* log_ = nullptr;
};

}  // namespace posix
