#include "platform/dos/files.h"

#include "platform/dos/dos_call.h"
#include "platform/dos_name_rules.h"
#include "platform/dos/error_map.h"

extern "C" {
void dos_critical_handler();
extern volatile uint8_t dos_critical_error;
}

namespace dos {

using namespace platform;

namespace {

constexpr int kMaxRead = 32767;

// A DOS call after which only a critical error of its own can be seen.
bool Call(Registers& r) {
  dos_critical_error = 0;
  return CallDos(r);
}

bool Refused(uint16_t code) {
  return code == kDosAccessDenied || code == kDosSharingViolation || code == kDosLockViolation;
}

// AX = 3Dxxh: a handle, or the error code with `failed` set.
uint16_t Open(const char* name, uint16_t mode, bool& failed) {
  Registers r;
  r.ax = static_cast<uint16_t>(0x3D00 | mode);
  r.dx = Near(name);
  failed = Call(r);
  return r.ax;
}

void Close(uint16_t handle) {
  Registers r;
  r.ax = 0x3E00;
  r.bx = handle;
  CallDos(r);
}

// DOS's full name (drive, folders, upper case); false when DOS has none.
bool FullName(const char* name, char* out) {
  Registers r;
  r.ax = 0x6000;
  r.si = Near(name);
  r.di = Near(out);
  return !CallDos(r);
}

bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace

Files::Files(FailureSink& failure) : failure_(failure) {
  Registers r;
  r.ax = 0x2524;  // set the INT 24h vector; DOS restores it at the exit
  r.dx = Near(reinterpret_cast<const void*>(&dos_critical_handler));
  CallDos(r);
}

void Files::Fail(int number, Location where) {
  failure_.ReportRuntimeError(number, where);
  __builtin_unreachable();
}

void Files::FailDos(uint16_t code, Location where) {
  Fail(ErrorNumberFromDos(code, dos_critical_error), where);
}

Files::Slot& Files::OpenSlot(int number, Location where) {
  if (number >= 1 && number <= kMaxFileNumber) {
    for (Slot& s : slots_) {
      if (s.number == number) return s;
    }
  }
  Fail(kBadFileNameOrNumber, where);
}

int Files::NextFreeFileNumber() const {
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    bool used = false;
    for (const Slot& s : slots_) used = used || s.number == n;
    if (!used) return n;
  }
  return kMaxFileNumber + 1;
}

void Files::OpenFile(Text name, int number, Location where, platform::FileKind kind) {
  if (number < 1 || number > kMaxFileNumber || name.size == 0) Fail(kBadFileNameOrNumber, where);
  char mapped[kDosPathSize];
  if (const int err = MapDosName(name, mapped, sizeof mapped)) Fail(err, where);
  Slot* slot = nullptr;
  for (Slot& s : slots_) {
    if (s.number == number) Fail(kFileAlreadyOpen, where);
    if (s.number == 0 && slot == nullptr) slot = &s;
  }
  if (slot == nullptr) Fail(kTooManyFiles, where);
  // DOS gives the full name of a file that does not exist yet too.
  char full[kFullNameSize];
  if (!FullName(mapped, full)) full[0] = '\0';
  if (full[0] != '\0') {
    for (const Slot& s : slots_) {
      if (s.number != 0 && SameText(s.full_name, full)) Fail(kFileAlreadyOpen, where);
    }
  }
  if (kind == platform::FileKind::kMember && IsInstallerFileName(name)) Fail(kFileAlreadyOpen, where);

  Slot e;
  bool failed;
  uint16_t r = Open(mapped, 2, failed);
  if (failed && r == kDosFileNotFound) {
    Registers c;
    c.ax = 0x3C00;  // create, no attribute bits
    c.dx = Near(mapped);
    if (Call(c)) {
      // The name is free, so a refusal means the folder has no room left.
      FailDos(c.ax == kDosAccessDenied ? kDosTooManyOpen : c.ax, where);
    }
    Close(c.ax);
    r = Open(mapped, 2, failed);
  }
  if (!failed) {
    e.can_read = e.can_write = true;
  } else if (Refused(r)) {
    uint16_t refusal = r;
    r = Open(mapped, 1, failed);
    if (!failed) {
      e.can_write = true;
    } else {
      if (Refused(r)) refusal = r;
      r = Open(mapped, 0, failed);
      e.can_read = !failed;
    }
    // A file another program holds says "Permission denied", a read-only
    // file "Path/File access error".
    e.write_error = refusal == kDosAccessDenied ? kPathFileAccessError : kPermissionDenied;
  }
  if (failed) FailDos(r, where);
  e.handle = r;
  __builtin_memcpy(e.full_name, full, kFullNameSize);
  e.number = number;
  *slot = e;
}

void Files::SeekTo(int number, int32_t offset, Location where) {
  Slot& s = OpenSlot(number, where);
  if (offset < 0) Fail(kBadRecordNumber, where);
  s.offset = offset;
}

int32_t Files::FileSize(int number, Location where) {
  Slot& s = OpenSlot(number, where);
  Registers r;
  r.ax = 0x4202;  // to the end: DX:AX is the length
  r.bx = s.handle;
  if (Call(r)) FailDos(r.ax, where);
  const uint32_t size = static_cast<uint32_t>(r.dx) << 16 | r.ax;
  return size > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

int32_t Files::FilePosition(int number, Location where) { return OpenSlot(number, where).offset; }

// Every read and write starts at the layer's own offset.
void Files::MoveTo(Slot& s, Location where) {
  Registers r;
  r.ax = 0x4200;
  r.bx = s.handle;
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(s.offset) >> 16);
  r.dx = static_cast<uint16_t>(s.offset);
  if (Call(r)) FailDos(r.ax, where);
}

int Files::ReadBytes(int number, uint8_t* buffer, int count, Location where) {
  Slot& s = OpenSlot(number, where);
  if (count < 0 || count > kMaxRead) Fail(kBadRecordNumber, where);
  if (!s.can_read) Fail(kPathFileAccessError, where);
  if (count == 0) return 0;
  MoveTo(s, where);
  int got = 0;
  while (got < count) {
    Registers r;
    r.ax = 0x3F00;
    r.bx = s.handle;
    r.cx = static_cast<uint16_t>(count - got);
    r.dx = Near(buffer + got);
    if (Call(r)) FailDos(r.ax, where);
    if (r.ax == 0) break;
    got += r.ax;
  }
  s.offset += got;
  return got;
}

void Files::WriteBytes(int number, const uint8_t* data, int count, Location where) {
  Slot& s = OpenSlot(number, where);
  // A DOS write of 0 bytes would cut the file.
  if (count <= 0) return;
  if (!s.can_write) Fail(s.write_error, where);
  if (count > 0x7FFFFFFF - s.offset) Fail(kDiskFull, where);
  MoveTo(s, where);
  Registers r;
  r.ax = 0x4000;
  r.bx = s.handle;
  r.cx = static_cast<uint16_t>(count);
  r.dx = Near(data);
  if (Call(r)) FailDos(r.ax, where);
  s.offset += r.ax;
  if (r.ax < count) Fail(kDiskFull, where);
}

void Files::CutFile(int number, Location where) {
  Slot& s = OpenSlot(number, where);
  if (!s.can_write || FileSize(number, where) <= s.offset) return;
  MoveTo(s, where);
  Registers r;
  r.ax = 0x4000;  // a write of 0 bytes ends the file here
  r.bx = s.handle;
  if (Call(r)) FailDos(r.ax, where);
}

void Files::DeleteFile(Text name, Location where) {
  char mapped[kDosPathSize];
  if (const int err = MapDosName(name, mapped, sizeof mapped)) Fail(err, where);
  // Only ordinary files count: find first with no attribute bits passes
  // over hidden and system files and folders.
  Registers f;
  f.ax = 0x4E00;
  f.dx = Near(mapped);
  if (Call(f)) {
    FailDos(f.ax == kDosNoMoreFiles ? kDosFileNotFound : f.ax, where);
  }
  char full[kFullNameSize];
  if (FullName(mapped, full)) {
    for (const Slot& s : slots_) {
      if (s.number != 0 && SameText(s.full_name, full)) Fail(kFileAlreadyOpen, where);
    }
  }
  Registers r;
  r.ax = 0x4100;
  r.dx = Near(mapped);
  if (Call(r)) FailDos(r.ax, where);
}

void Files::CloseFiles(const int* numbers, int count) {
  for (Slot& s : slots_) {
    if (s.number == 0) continue;
    bool listed = count == 0;
    for (int k = 0; k < count && !listed; ++k) listed = numbers[k] == s.number;
    if (!listed) continue;
    Close(s.handle);
    s = Slot{};
  }
}

uint16_t Files::CreateOutputFile(Text name) {
  // The name goes to DOS as it is, with its terminating 0.
  char z[kFullNameSize];
  if (name.size >= sizeof z) return 0;
  for (size_t i = 0; i < name.size; ++i) z[i] = name.data[i];
  z[name.size] = '\0';
  Registers r;
  r.cx = 0;
  r.ax = 0x3C00;
  r.dx = Near(z);
  if (Call(r)) return 0;
  if (r.ax != 0) return r.ax;
  // 0 means failure to the caller: with standard input closed, DOS may
  // give handle 0, so keep a duplicate instead.
  Registers d;
  d.ax = 0x4500;
  d.bx = 0;
  const bool failed = CallDos(d);
  Close(0);
  return failed ? 0 : d.ax;
}

uint16_t Files::CloseHandle(uint16_t handle) {
  Registers r;
  r.ax = 0x3E00;
  r.bx = handle;
  return Call(r) ? r.ax : 0;
}

void Files::WriteHandle(uint16_t handle, const uint8_t* data, int count, Location where) {
  if (count <= 0) return;
  Registers r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = static_cast<uint16_t>(count);
  r.dx = Near(data);
  if (Call(r)) FailDos(r.ax, where);
  if (r.ax < count) Fail(kDiskFull, where);
}

}  // namespace dos
