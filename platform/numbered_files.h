// The numbered files every face shares: the table of open files by number
// (1 to 255), each file's offset and access, "File already open" for a
// number in use and for a file that is open under another number, and the
// run's own names refused to members. A face supplies only its system's
// calls on one open file; the rules that decide what may open live here,
// once.
//
// Sections: the contract a face fulfils (below); Opened, what a face's
// open gives the table; NumberedFiles: the Files calls over the table, the
// helpers a face calls (AnyOpen, OnIo, UseRoom), then the read-ahead and
// held writes and the slots.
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
//
// A face with memory to spare may give the table room (UseRoom) to move
// data in larger pieces than it is asked for, which the system takes at a
// fraction of the cost per byte; what the layer's callers see stays the
// same:
//   - reads: a read of fewer bytes than the room fetches the room's worth
//     from its offset, and the reads that follow within it are served
//     from there, until the file is written, cut or closed. A fetch that
//     fails is made again as the read asked for, whose own result counts.
//   - writes: writes that continue one another in the same file from the
//     same call site are held and handed on as one. They go out before any
//     other call on that file, before a write elsewhere, an open, a cut, a
//     delete or a close, and before any failure is reported; one that
//     fails is reported with the place of the write it belongs to, as it
//     would have been there (the layer's callers show nothing between a
//     write and the next of those calls). Reads, sizes and positions of
//     other files go on meanwhile.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "bundle/dos_errors.h"
#include "bundle/dos_name_rules.h"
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
// number has its own slot. kRoom: the face may give room (UseRoom); a face
// that never does compiles none of it.
template <class Face, class Handle, int kSlots, bool kRoom = false>
class NumberedFiles : public Files {
 public:
  int NextFreeFileNumber() const override {
    for (int n = 1; n <= kMaxFileNumber; ++n) {
      if (Find(n) == nullptr) return n;
    }
    return kMaxFileNumber + 1;
  }

  void OpenFile(Text name, int number, Location where, FileKind kind = FileKind::kMember) override {
    ReleaseWrites();
    if (number < 1 || number > kMaxFileNumber || name.size == 0) Fail(bundle::kBadFileNameOrNumber, where);
    if (const int err = Self().CheckName(name)) Fail(err, where);
    if (Find(number) != nullptr) Fail(bundle::kFileAlreadyOpen, where);
    Slot* slot = FreeSlot(number);
    // With a slot per number there is always one (and the compiler, shown
    // a test of an element's address, would take `this` for null).
    if constexpr (!kDirect) {
      if (slot == nullptr) Fail(bundle::kTooManyFiles, where);
    }
    if (kind == FileKind::kMember && bundle::IsInstallerFileName(name)) Fail(bundle::kFileAlreadyOpen, where);
    Opened<Handle> opened;
    if (const int err = Self().OpenHandle(name, kind, opened)) Fail(err, where);
    slot->number = number;
    slot->opened = opened;
    slot->offset = 0;
  }

  void SeekTo(int number, int32_t offset, Location where) override {
    Slot& s = OpenSlot(number, where);
    if (offset < 0) Fail(bundle::kBadRecordNumber, where);
    s.offset = offset;
  }

  int32_t FileSize(int number, Location where) override {
    if (kRoom && held_.number == number) ReleaseWrites();
    Slot& s = OpenSlot(number, where);
    int32_t size = 0;
    if (const int err = Self().SizeOf(s.opened.handle, size)) Fail(err, where);
    return size;
  }

  int32_t FilePosition(int number, Location where) override { return OpenSlot(number, where).offset; }

  int ReadBytes(int number, uint8_t* buffer, int count, Location where) override {
    Slot& s = OpenSlot(number, where);
    if (count < 0 || count > kMaxRead) Fail(bundle::kBadRecordNumber, where);
    Self().OnIo('r', number, count);
    if (!s.opened.can_read) Fail(bundle::kPathFileAccessError, where);
    if (count == 0) return 0;
    if (kRoom && held_.number == number) ReleaseWrites();
    int got = 0;
    if (!kRoom || !ReadAhead(s, number, buffer, count, got)) {
      const int err = Self().ReadAt(s.opened.handle, s.offset, buffer, count, got);
      if (err != 0) Fail(err, where);
    }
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
    if (count > kMaxOffset - s.offset) Fail(bundle::kDiskFull, where);
    if constexpr (kRoom) {
      if (kRoom && ahead_.number == number) ahead_ = Ahead{};
      if (held_.number != 0 && (held_.number != number || held_.offset + held_.size != s.offset ||
                                held_.where.segment != where.segment ||
                                held_.where.offset != where.offset ||
                                count > write_room_size_ - held_.size)) {
        ReleaseWrites();
      }
      if (count <= write_room_size_) {
        if (held_.number == 0) held_ = Held{number, s.offset, 0, where};
        __builtin_memcpy(write_room_ + held_.size, data, static_cast<size_t>(count));
        held_.size += count;
        s.offset += count;
        return;
      }
    }
    int done = 0;
    const int err = Self().WriteAt(s.opened.handle, s.offset, data, count, done);
    s.offset += done;
    if (err != 0) Fail(err, where);
    if (done < count) Fail(bundle::kDiskFull, where);
  }

  void CutFile(int number, Location where) override {
    ReleaseWrites();
    Slot& s = OpenSlot(number, where);
    if (kRoom && ahead_.number == number) ahead_ = Ahead{};
    if (!s.opened.can_write || FileSize(number, where) <= s.offset) return;
    if (const int err = Self().CutAt(s.opened.handle, s.offset)) Fail(err, where);
  }

  void DeleteFile(Text name, Location where) override {
    ReleaseWrites();
    if (const int err = Self().Delete(name)) Fail(err, where);
  }

  void CloseFiles(const int* numbers, int count) override {
    ReleaseWrites();
    for (Slot& s : slots_) {
      if (s.number == 0) continue;
      bool listed = count == 0;
      for (int k = 0; k < count && !listed; ++k) listed = numbers[k] == s.number;
      if (!listed) continue;
      if (kRoom && ahead_.number == s.number) ahead_ = Ahead{};
      Self().CloseOpened(s.opened.handle);
      s = Slot{};
    }
  }

 protected:
  // Inline, so that no build needs this abstract class's own vtable.
  [[gnu::always_inline]] explicit NumberedFiles(FailureSink& failure) : failure_(failure) {}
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

  // Room for reads ahead and for held writes (see above); sizes of 0 leave
  // every read and write as it is asked for.
  void UseRoom(uint8_t* read_room, int read_size, uint8_t* write_room, int write_size) {
    read_room_ = read_room;
    read_room_size_ = read_size;
    write_room_ = write_room;
    write_room_size_ = write_size;
  }

  [[noreturn]] void Fail(int number, Location where) {
    // Held writes came first; a failure of theirs is the one to report.
    ReleaseWrites();
    failure_.ReportRuntimeError(number, where);
    __builtin_trap();  // a handler that came back
  }

  // Hands on the held writes; a failure is reported with their place.
  void ReleaseWrites() {
    if (!kRoom || held_.number == 0) return;
    const Held h = held_;
    held_ = Held{};
    Slot* s = const_cast<Slot*>(Find(h.number));
    int done = 0;
    const int err = Self().WriteAt(s->opened.handle, h.offset, write_room_, h.size, done);
    if (err != 0) Fail(err, h.where);
    if (done < h.size) Fail(bundle::kDiskFull, h.where);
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
  // The bytes of one file read ahead: at `offset`, `size` of them.
  struct Ahead {
    int number = 0;  // 0: none
    int32_t offset = 0;
    int size = 0;
  };
  // Writes held: `size` bytes for the file under `number` from `offset`.
  struct Held {
    int number = 0;  // 0: none
    int32_t offset = 0;
    int size = 0;
    Location where{};
  };

  // The read served from the bytes read ahead, fetching them first when
  // the read lies outside them; false when the read is to be made as asked.
  bool ReadAhead(Slot& s, int number, uint8_t* buffer, int count, int& got) {
    if (count >= read_room_size_) return false;
    const bool inside = ahead_.number == number && s.offset >= ahead_.offset &&
                        s.offset - ahead_.offset <= ahead_.size - count;
    if (!inside) {
      ahead_ = Ahead{};
      int fetched = 0;
      if (Self().ReadAt(s.opened.handle, s.offset, read_room_, read_room_size_, fetched) != 0) {
        return false;
      }
      // Fewer than asked: the end of the file, which the read itself would
      // have found there too.
      if (fetched < count) {
        __builtin_memcpy(buffer, read_room_, static_cast<size_t>(fetched));
        got = fetched;
        return true;
      }
      ahead_ = Ahead{number, s.offset, fetched};
    }
    __builtin_memcpy(buffer, read_room_ + (s.offset - ahead_.offset), static_cast<size_t>(count));
    got = count;
    return true;
  }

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
    Fail(bundle::kBadFileNameOrNumber, where);
  }

  FailureSink& failure_;
  Slot slots_[kSlots];
  uint8_t* read_room_ = nullptr;
  int read_room_size_ = 0;
  uint8_t* write_room_ = nullptr;
  int write_room_size_ = 0;
  Ahead ahead_;
  Held held_;
};

}  // namespace platform
