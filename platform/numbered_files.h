// The numbered files every face shares: the table of open files by number
// (1 to 255), each file's offset and access, "File already open" for a
// number in use and for a file that is open under another number, and the
// run's own names refused to members. A face supplies only its system's
// calls on one open file; the rules that decide what may open live here,
// once.
//
// Freestanding: no exceptions, no heap, no standard containers.
//
// The face derives from NumberedFiles<Face, Handle, kSlots> and provides,
// each returning 0 or the error number to report:
//   int CheckName(Text name)
//       the error of a name the face's mapping refuses;
//   int OpenHandle(Text name, FileKind kind, Opened<Handle>& out)
//       opens the file (creating it empty when missing) with the access
//       fallbacks of Files::OpenFile; it calls AnyOpen to refuse a file
//       that is open under another number, at the point its rules want;
//   int ReadAt(Handle&, int32_t offset, uint8_t*, int count, int& got)
//   int WriteAt(Handle&, int32_t offset, const uint8_t*, int count, int& done)
//       done < count without an error is a full medium;
//   int SizeOf(Handle&, int32_t& size)
//   int CutAt(Handle&, int32_t offset)
//   void CloseOpened(Handle&)
//   int Delete(Text name)
// and the direct calls of Files (CreateOutputFile, CloseHandle,
// WriteHandle to a direct handle) itself. OnIo(op, number, count) sees
// every read and write asked for.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "platform/dos_errors.h"
#include "platform/dos_name_rules.h"
#include "platform/face.h"

namespace platform {

// What a face's open gives the table.
template <class Handle>
struct Opened {
  Handle handle{};
  bool can_read = false;
  bool can_write = false;
  int write_error = 0;  // what a write fails with when !can_write
};

// kSlots files may be open at once; with kSlots == kMaxFileNumber every
// number has its own slot.
template <class Face, class Handle, int kSlots>
class NumberedFiles : public Files {
 public:
  int NextFreeFileNumber() const override {
    for (int n = 1; n <= kMaxFileNumber; ++n) {
      if (Find(n) == nullptr) return n;
    }
    return kMaxFileNumber + 1;
  }

  void OpenFile(Text name, int number, Location where, FileKind kind = FileKind::kMember) override {
    if (number < 1 || number > kMaxFileNumber || name.size == 0) Fail(kBadFileNameOrNumber, where);
    if (const int err = Self().CheckName(name)) Fail(err, where);
    if (Find(number) != nullptr) Fail(kFileAlreadyOpen, where);
    Slot* slot = FreeSlot(number);
    // With a slot per number there is always one (and the compiler, shown
    // a test of an element's address, would take `this` for null).
    if constexpr (!kDirect) {
      if (slot == nullptr) Fail(kTooManyFiles, where);
    }
    if (kind == FileKind::kMember && IsInstallerFileName(name)) Fail(kFileAlreadyOpen, where);
    Opened<Handle> opened;
    if (const int err = Self().OpenHandle(name, kind, opened)) Fail(err, where);
    slot->number = number;
    slot->opened = opened;
    slot->offset = 0;
  }

  void SeekTo(int number, int32_t offset, Location where) override {
    Slot& s = OpenSlot(number, where);
    if (offset < 0) Fail(kBadRecordNumber, where);
    s.offset = offset;
  }

  int32_t FileSize(int number, Location where) override {
    Slot& s = OpenSlot(number, where);
    int32_t size = 0;
    if (const int err = Self().SizeOf(s.opened.handle, size)) Fail(err, where);
    return size;
  }

  int32_t FilePosition(int number, Location where) override { return OpenSlot(number, where).offset; }

  int ReadBytes(int number, uint8_t* buffer, int count, Location where) override {
    Slot& s = OpenSlot(number, where);
    if (count < 0 || count > kMaxRead) Fail(kBadRecordNumber, where);
    Self().OnIo('r', number, count);
    if (!s.opened.can_read) Fail(kPathFileAccessError, where);
    if (count == 0) return 0;
    int got = 0;
    const int err = Self().ReadAt(s.opened.handle, s.offset, buffer, count, got);
    if (err != 0) Fail(err, where);
    s.offset += got;
    return got;
  }

  void WriteBytes(int number, const uint8_t* data, int count, Location where) override {
    Slot& s = OpenSlot(number, where);
    Self().OnIo('w', number, count);
    // Nothing to write, nothing to refuse (and a DOS write of 0 bytes
    // would cut the file).
    if (count <= 0) return;
    if (!s.opened.can_write) Fail(s.opened.write_error, where);
    // Offsets are 32-bit: a file cannot grow past 2 GiB.
    if (count > kMaxOffset - s.offset) Fail(kDiskFull, where);
    int done = 0;
    const int err = Self().WriteAt(s.opened.handle, s.offset, data, count, done);
    s.offset += done;
    if (err != 0) Fail(err, where);
    if (done < count) Fail(kDiskFull, where);
  }

  void CutFile(int number, Location where) override {
    Slot& s = OpenSlot(number, where);
    if (!s.opened.can_write || FileSize(number, where) <= s.offset) return;
    if (const int err = Self().CutAt(s.opened.handle, s.offset)) Fail(err, where);
  }

  void DeleteFile(Text name, Location where) override {
    if (const int err = Self().Delete(name)) Fail(err, where);
  }

  void CloseFiles(const int* numbers, int count) override {
    for (Slot& s : slots_) {
      if (s.number == 0) continue;
      bool listed = count == 0;
      for (int k = 0; k < count && !listed; ++k) listed = numbers[k] == s.number;
      if (!listed) continue;
      Self().CloseOpened(s.opened.handle);
      s = Slot{};
    }
  }

 protected:
  explicit NumberedFiles(FailureSink& failure) : failure_(failure) {}
  ~NumberedFiles() = default;

  // Whether `same(handle)` holds for a file open under any number: the
  // face's test of identity (inode, file index, DOS's full name).
  template <class Same>
  bool AnyOpen(Same same) const {
    for (const Slot& s : slots_) {
      if (s.number != 0 && same(s.opened.handle)) return true;
    }
    return false;
  }

  // Every read and write asked for; a face that records them overrides it.
  void OnIo(char, int, int) {}

  [[noreturn]] void Fail(int number, Location where) {
    failure_.ReportRuntimeError(number, where);
    __builtin_trap();  // a handler that came back
  }

 private:
  static constexpr int kMaxRead = 32767;
  static constexpr int32_t kMaxOffset = 0x7FFFFFFF;
  static constexpr bool kDirect = kSlots == kMaxFileNumber;

  struct Slot {
    int number = 0;  // 0: free
    int32_t offset = 0;
    Opened<Handle> opened;
  };

  Face& Self() { return static_cast<Face&>(*this); }

  const Slot* Find(int number) const {
    if constexpr (kDirect) {
      return slots_[number - 1].number != 0 ? &slots_[number - 1] : nullptr;
    } else {
      for (const Slot& s : slots_) {
        if (s.number == number) return &s;
      }
      return nullptr;
    }
  }

  // The slot a new file under `number` takes; nullptr when all are used.
  Slot* FreeSlot(int number) {
    if constexpr (kDirect) {
      return &slots_[number - 1];
    } else {
      for (Slot& s : slots_) {
        if (s.number == 0) return &s;
      }
      return nullptr;
    }
  }

  Slot& OpenSlot(int number, Location where) {
    if (number >= 1 && number <= kMaxFileNumber) {
      if (const Slot* s = Find(number)) return const_cast<Slot&>(*s);
    }
    Fail(kBadFileNameOrNumber, where);
  }

  FailureSink& failure_;
  Slot slots_[kSlots];
};

}  // namespace platform
