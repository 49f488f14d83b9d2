#include "platform/dos/files.h"

#include "bundle/dos_name_rules.h"
#include "platform/dos/dos_call.h"
#include "platform/dos/error_map.h"

extern "C" {
void dos_critical_handler();
extern volatile uint8_t dos_critical_error;
}

namespace dos {

using namespace platform;

namespace {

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

// The installer's number for a DOS error code of the call just made.
int Error(uint16_t code) { return ErrorNumberFromDos(code, dos_critical_error); }

// Every read and write starts at the layer's own offset.
int MoveTo(uint16_t handle, int32_t offset) {
  Registers r;
  r.ax = 0x4200;
  r.bx = handle;
  r.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.dx = static_cast<uint16_t>(offset);
  return Call(r) ? Error(r.ax) : 0;
}

bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace

Files::Files(FailureSink& failure) : NumberedFiles(failure) {
  Registers r;
  r.ax = 0x2524;  // set the INT 24h vector; DOS restores it at the exit
  r.dx = Near(reinterpret_cast<const void*>(&dos_critical_handler));
  CallDos(r);
}

bool Files::OpenElsewhere(const char* full_name) const {
  return AnyOpen([full_name](const Handle& h) { return SameText(h.full_name, full_name); });
}

int Files::CheckName(Text name) {
  char mapped[bundle::kDosPathSize];
  return bundle::MapDosName(name, mapped, sizeof mapped);
}

int Files::OpenHandle(Text name, platform::FileKind, Opened<Handle>& e) {
  char mapped[bundle::kDosPathSize];
  if (const int err = bundle::MapDosName(name, mapped, sizeof mapped)) return err;
  // DOS gives the full name of a file that does not exist yet too.
  char* full = e.handle.full_name;
  if (!FullName(mapped, full)) full[0] = '\0';
  if (full[0] != '\0' && OpenElsewhere(full)) return bundle::kFileAlreadyOpen;

  bool failed;
  uint16_t r = Open(mapped, 2, failed);
  if (failed && r == kDosFileNotFound) {
    Registers c;
    c.ax = 0x3C00;  // create, no attribute bits
    c.dx = Near(mapped);
    if (Call(c)) {
      // The name is free, so a refusal means the folder has no room left.
      return Error(c.ax == kDosAccessDenied ? kDosTooManyOpen : c.ax);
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
    e.write_error = refusal == kDosAccessDenied ? bundle::kPathFileAccessError : bundle::kPermissionDenied;
  }
  if (failed) return Error(r);
  e.handle.handle = r;
  return 0;
}

int Files::SizeOf(Handle& h, int32_t& size) {
  Registers r;
  r.ax = 0x4202;  // to the end: DX:AX is the length
  r.bx = h.handle;
  if (Call(r)) return Error(r.ax);
  const uint32_t length = static_cast<uint32_t>(r.dx) << 16 | r.ax;
  size = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(length);
  return 0;
}

int Files::ReadAt(Handle& h, int32_t offset, uint8_t* buffer, int count, int& got) {
  if (const int err = MoveTo(h.handle, offset)) return err;
  while (got < count) {
    Registers r;
    r.ax = 0x3F00;
    r.bx = h.handle;
    r.cx = static_cast<uint16_t>(count - got);
    r.dx = Near(buffer + got);
    if (Call(r)) return Error(r.ax);
    if (r.ax == 0) break;
    got += r.ax;
  }
  return 0;
}

int Files::WriteAt(Handle& h, int32_t offset, const uint8_t* data, int count, int& done) {
  if (const int err = MoveTo(h.handle, offset)) return err;
  Registers r;
  r.ax = 0x4000;
  r.bx = h.handle;
  r.cx = static_cast<uint16_t>(count);
  r.dx = Near(data);
  if (Call(r)) return Error(r.ax);
  done = r.ax;
  return 0;
}

int Files::CutAt(Handle& h, int32_t offset) {
  if (const int err = MoveTo(h.handle, offset)) return err;
  Registers r;
  r.ax = 0x4000;  // a write of 0 bytes ends the file here
  r.bx = h.handle;
  return Call(r) ? Error(r.ax) : 0;
}

void Files::CloseOpened(Handle& h) { Close(h.handle); }

int Files::Delete(Text name) {
  char mapped[bundle::kDosPathSize];
  if (const int err = bundle::MapDosName(name, mapped, sizeof mapped)) return err;
  // Only ordinary files count: find first with no attribute bits passes
  // over hidden and system files and folders.
  Registers f;
  f.ax = 0x4E00;
  f.dx = Near(mapped);
  if (Call(f)) return Error(f.ax == kDosNoMoreFiles ? kDosFileNotFound : f.ax);
  char full[kFullNameSize];
  if (FullName(mapped, full) && OpenElsewhere(full)) return bundle::kFileAlreadyOpen;
  Registers r;
  r.ax = 0x4100;
  r.dx = Near(mapped);
  return Call(r) ? Error(r.ax) : 0;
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

int Files::WriteHandle(uint16_t handle, const uint8_t* data, int count, int& done) {
  done = 0;
  if (count <= 0) return 0;
  Registers r;
  r.ax = 0x4000;
  r.bx = handle;
  r.cx = static_cast<uint16_t>(count);
  r.dx = Near(data);
  if (Call(r)) return Error(r.ax);
  done = r.ax;
  return r.ax < count ? bundle::kDiskFull : 0;
}

}  // namespace dos
