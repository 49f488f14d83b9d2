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

#include "bundle/dos_name_rules.h"
#include "bundle/dos_names.h"
#include "platform/face.h"
#include "platform/numbered_files.h"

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

// An open file of the layer: its descriptor and what it is on disk.
struct Handle {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};

class Files final : public platform::NumberedFiles<Files, Handle, kMaxFileNumber, true> {
 public:
  Files(std::string base_dir, platform::FailureSink& failure);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  using NumberedFiles::CloseFiles;
  // Closes the listed numbers that are open; an empty list closes all.
  void CloseFiles(std::initializer_list<int> numbers) {
    CloseFiles(numbers.begin(), static_cast<int>(numbers.size()));
  }

  // The direct DOS calls, outside the table: never fail the run.
  // CreateOutputFile makes or empties the file and gives a nonzero handle,
  // or 0 when it cannot (a read-only file, a link, a full directory, ...).
  uint16_t CreateOutputFile(platform::Text name) override;
  // 0, or a nonzero DOS error code.
  uint16_t CloseHandle(uint16_t handle) override;
  int WriteHandle(uint16_t handle, const uint8_t* data, int count, int& done) override;

  // Reads ahead and holds writes in rooms of these sizes from now on (see
  // NumberedFiles): the program moves its data in pieces the system takes
  // at less cost per byte.
  void UseRoom(int read_size, int write_size) {
    read_room_.resize(static_cast<size_t>(read_size));
    write_room_.resize(static_cast<size_t>(write_size));
    NumberedFiles::UseRoom(read_room_.data(), read_size, write_room_.data(), write_size);
  }

  // Records every read and write from now on (nullptr stops recording).
  void SetIoLog(std::vector<IoRecord>* log) { log_ = log; }
  const std::string& base_dir() const { return base_dir_; }

 private:
  friend NumberedFiles;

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

  // The numbered files' calls on this system.
  int CheckName(platform::Text name);
  int OpenHandle(platform::Text name, FileKind kind, platform::Opened<Handle>& out);
  int ReadAt(Handle& h, int32_t offset, uint8_t* buffer, int count, int& got);
  int WriteAt(Handle& h, int32_t offset, const uint8_t* data, int count, int& done);
  int SizeOf(Handle& h, int32_t& size);
  int CutAt(Handle& h, int32_t offset);
  void CloseOpened(Handle& h);
  int Delete(platform::Text name);
  void OnIo(char op, int number, int count) {
    if (log_ != nullptr) log_->push_back({op, number, count});
  }

  // The place of mapped parts, whether or not the file exists; 0, "Path not
  // found" for a missing folder or one that is a link, or another error.
  int Resolve(const std::vector<std::string>& parts, Place& place);
  // The same from a DOS name; 0, or the error of a bad name.
  int Resolve(std::string_view name, Place& place);
  bool OpenElsewhere(const struct stat& st) const;

  std::string base_dir_;
  int base_fd_ = -1;
  bundle::FolderNames folders_;
  std::vector<IoRecord>* log_ = nullptr;
  std::vector<uint8_t> read_room_;
  std::vector<uint8_t> write_room_;
};

}  // namespace posix
