// What the installer needs from the system it runs on: files by number,
// the text console, the key prompt and the end of the process. Each system
// has one face (posix/, dos/, ...) that implements these classes; the
// installer's core calls them and nothing else of the system.
//
// Freestanding: no exceptions, no heap, no standard containers, so the same
// interface serves a 16-bit DOS build.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "bundle/dos_errors.h"
#include "bundle/text.h"

namespace platform {

// The address shown in a failure report: a fixed pair per failing call
// site. A face only passes it on.
struct Location {
  uint16_t segment;
  uint16_t offset;
};

using bundle::Text;

// Where a failing file operation goes. It does not come back to the step
// that failed: the installer's handler reports and ends the process, a
// test's may throw.
class FailureSink {
 public:
  [[noreturn]] virtual void ReportRuntimeError(int number, Location where) = 0;

 protected:
  ~FailureSink() = default;
};

inline constexpr int kMaxFileNumber = 255;

// What a name given to OpenFile stands for. A face whose file system has
// links uses it to keep data-named files from being redirected; every face
// refuses a member the name of one of the run's own files.
enum class FileKind {
  kMember,      // named by the data: never one of the program's own files
  kTemporary,   // one of the program's work files
  kExecutable,  // the program's own file, only read: a symlink may lead to it
};

// Files opened by DOS name under numbers 1 to 255 and read and written at
// byte offsets. Every failure goes to the face's FailureSink with the
// caller's Location and does not return.
class Files {
 public:
  // The lowest number that no open file uses; 256 when none is free.
  virtual int NextFreeFileNumber() const = 0;
  // Opens (creating it empty when missing) for reading and writing,
  // falling back to writing only and then reading only when access is
  // refused. Never shortens an existing file.
  virtual void OpenFile(Text name, int number, Location where,
                        FileKind kind = FileKind::kMember) = 0;
  virtual void SeekTo(int number, int32_t offset, Location where) = 0;
  virtual int32_t FileSize(int number, Location where) = 0;
  virtual int32_t FilePosition(int number, Location where) = 0;
  // Up to count (0 to 32767) bytes at the current offset; fewer at the end.
  virtual int ReadBytes(int number, uint8_t* buffer, int count, Location where) = 0;
  // All count bytes, or "Disk full" (or the medium's error).
  virtual void WriteBytes(int number, const uint8_t* data, int count, Location where) = 0;
  // Cuts the file at the current offset when it is longer; a file opened
  // for reading only is left as it is.
  virtual void CutFile(int number, Location where) = 0;
  virtual void DeleteFile(Text name, Location where) = 0;
  // Closes the listed numbers that are open; count 0 closes all.
  virtual void CloseFiles(const int* numbers, int count) = 0;

  // The direct DOS calls, outside the numbered files; they never fail the
  // run. CreateOutputFile makes or empties the file: a nonzero handle, or
  // 0 when it cannot.
  virtual uint16_t CreateOutputFile(Text name) = 0;
  // 0, or a nonzero DOS error code.
  virtual uint16_t CloseHandle(uint16_t handle) = 0;
  // DOS Write File to a handle of CreateOutputFile: 0 when all count
  // bytes went out, else the error number ("Disk full" when the medium
  // takes fewer); `done` is how many did. The caller reports the failure:
  // it knows which of the bytes given were due before which of its text.
  virtual int WriteHandle(uint16_t handle, const uint8_t* data, int count, int& done) = 0;

 protected:
  ~Files() = default;
};

// The text console: standard output, which may be redirected. The core
// ends a line with "\n" and goes to column 1 with "\r"; a face whose
// console or files want CR LF for a line end writes that for "\n".
class Console {
 public:
  // Bytes as they are (but for the line end above).
  virtual void Write(const char* bytes, size_t size) = 0;
  // Bytes read from a file: whatever would be a control on this console
  // is shown as '?', so data cannot drive the screen.
  virtual void WriteShown(const char* bytes, size_t size) = 0;
  // Blanks the text rows and homes the cursor; nothing when the output is
  // not the console.
  virtual void ClearScreen() = 0;
  // Standard input and standard output are both the console.
  virtual bool Interactive() = 0;
  // A short pause, typed-ahead keys discarded, one key read without echo,
  // further keys discarded.
  virtual void AwaitKey() = 0;

 protected:
  ~Console() = default;
};

class Process {
 public:
  // Ignores the break keys for the rest of the run.
  virtual void IgnoreBreaks() = 0;
  [[noreturn]] virtual void Exit(int status) = 0;

 protected:
  ~Process() = default;
};

}  // namespace platform
