#include "platform/windows/files.h"

#include "platform/windows/error_map.h"
#include "platform/windows/win32.h"

namespace windows {

using namespace platform;

namespace {

constexpr int kMaxRead = 32767;
// The sharing of a DOS program's files: other openers may read and write,
// and nobody deletes or renames a file while it is open.
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool Refused(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION || code == ERROR_WRITE_PROTECT;
}

// nullptr when the open fails; GetLastError says why.
HANDLE Open(const wchar_t* name, DWORD access, DWORD disposition, bool follow) {
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = CreateFileW(name, access, kShare, nullptr, disposition, flags, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// 0, or why a file the layer is to read or write in place is refused: a
// device, a folder, a link (unless followed), or a file with a second name.
int CheckOpened(HANDLE h, bool follow, BY_HANDLE_FILE_INFORMATION& info) {
  if (GetFileType(h) != FILE_TYPE_DISK) return kPathFileAccessError;
  if (!GetFileInformationByHandle(h, &info)) return ErrorNumberFromWin32(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return kPathFileAccessError;
  if (follow) return 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kPathFileAccessError;
  if (info.nNumberOfLinks > 1) return kPathFileAccessError;
  return 0;
}

}  // namespace

Files::Files(FailureSink& failure) : failure_(failure) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void Files::Fail(int number, Location where) {
  failure_.ReportRuntimeError(number, where);
  __builtin_unreachable();
}

void Files::FailLast(Location where) { Fail(ErrorNumberFromWin32(GetLastError()), where); }

Files::Entry& Files::OpenEntry(int number, Location where) {
  if (number < 1 || number > kMaxFileNumber || table_[number].handle == nullptr) {
    Fail(kBadFileNameOrNumber, where);
  }
  return table_[number];
}

int Files::NextFreeFileNumber() const {
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    if (table_[n].handle == nullptr) return n;
  }
  return kMaxFileNumber + 1;
}

int Files::Locate(const char* mapped, wchar_t (&wide)[kDosPathSize]) {
  // Bytes of a name are characters of the OEM code page, as on DOS.
  if (MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, mapped, -1, wide, kDosPathSize) <= 0) {
    return kBadFileName;
  }
  for (int i = 0; wide[i] != 0; ++i) {
    if (wide[i] != L'\\') continue;
    wide[i] = 0;
    const DWORD attributes = GetFileAttributesW(wide);
    wide[i] = L'\\';
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = GetLastError();
      return code == ERROR_FILE_NOT_FOUND ? kPathNotFound : ErrorNumberFromWin32(code);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return kPathNotFound;
    }
  }
  return 0;
}

bool Files::OpenElsewhere(const Identity& id) const {
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    const Entry& e = table_[n];
    if (e.handle != nullptr && e.id.volume == id.volume && e.id.index_high == id.index_high &&
        e.id.index_low == id.index_low) {
      return true;
    }
  }
  return false;
}

void Files::OpenFile(Text name, int number, Location where, FileKind kind) {
  if (number < 1 || number > kMaxFileNumber || name.size == 0) Fail(kBadFileNameOrNumber, where);
  char mapped[kDosPathSize];
  if (const int err = MapDosName(name, mapped, sizeof mapped)) Fail(err, where);
  if (table_[number].handle != nullptr) Fail(kFileAlreadyOpen, where);
  if (kind == FileKind::kMember && IsInstallerFileName(name)) Fail(kFileAlreadyOpen, where);
  wchar_t wide[kDosPathSize];
  if (const int err = Locate(mapped, wide)) Fail(err, where);
  const bool follow = kind == FileKind::kExecutable;

  Entry e;
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) FailLast(where);
    e.handle = Open(wide, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, follow);
    if (e.handle == nullptr) FailLast(where);
    e.can_read = e.can_write = true;
  } else {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) Fail(kPathFileAccessError, where);
    // The attribute holds for every caller, also one whose privileges
    // would let the system open the file for writing.
    DWORD refusal = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? ERROR_ACCESS_DENIED : 0;
    if (refusal == 0) {
      e.handle = Open(wide, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, follow);
      if (e.handle != nullptr) {
        e.can_read = e.can_write = true;
      } else if (Refused(GetLastError())) {
        refusal = GetLastError();
        e.handle = Open(wide, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, follow);
        if (e.handle != nullptr) e.can_write = true;
      } else {
        FailLast(where);
      }
    }
    if (e.handle == nullptr) {
      e.handle = Open(wide, GENERIC_READ, OPEN_EXISTING, follow);
      if (e.handle == nullptr) FailLast(where);
      e.can_read = true;
    }
    // A read-only file says "Path/File access error", a write-protected
    // medium or a file another program holds "Permission denied".
    e.write_error = refusal == ERROR_ACCESS_DENIED ? kPathFileAccessError : kPermissionDenied;
  }
  BY_HANDLE_FILE_INFORMATION info;
  int refused = CheckOpened(e.handle, follow, info);
  if (refused == 0) {
    e.id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    if (OpenElsewhere(e.id)) refused = kFileAlreadyOpen;
  }
  if (refused != 0) {
    ::CloseHandle(e.handle);
    Fail(refused, where);
  }
  table_[number] = e;
}

void Files::SeekTo(int number, int32_t offset, Location where) {
  Entry& e = OpenEntry(number, where);
  if (offset < 0) Fail(kBadRecordNumber, where);
  e.offset = offset;
}

int32_t Files::FileSize(int number, Location where) {
  Entry& e = OpenEntry(number, where);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(e.handle, &size)) FailLast(where);
  return size.QuadPart > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size.QuadPart);
}

int32_t Files::FilePosition(int number, Location where) { return OpenEntry(number, where).offset; }

int Files::ReadBytes(int number, uint8_t* buffer, int count, Location where) {
  Entry& e = OpenEntry(number, where);
  if (count < 0 || count > kMaxRead) Fail(kBadRecordNumber, where);
  if (!e.can_read) Fail(kPathFileAccessError, where);
  int got = 0;
  while (got < count) {
    // Every read names its offset: the handle's own position never counts.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(e.offset) + static_cast<DWORD>(got);
    DWORD n = 0;
    if (!ReadFile(e.handle, buffer + got, static_cast<DWORD>(count - got), &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      FailLast(where);
    }
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  e.offset += got;
  return got;
}

void Files::WriteBytes(int number, const uint8_t* data, int count, Location where) {
  Entry& e = OpenEntry(number, where);
  if (count <= 0) return;
  if (!e.can_write) Fail(e.write_error, where);
  // Offsets are 32-bit: a file cannot grow past 2 GiB.
  if (count > 0x7FFFFFFF - e.offset) Fail(kDiskFull, where);
  int done = 0;
  while (done < count) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(e.offset) + static_cast<DWORD>(done);
    DWORD n = 0;
    if (!WriteFile(e.handle, data + done, static_cast<DWORD>(count - done), &n, &at)) {
      e.offset += done;
      FailLast(where);
    }
    if (n == 0) {
      e.offset += done;
      Fail(kDiskFull, where);
    }
    done += static_cast<int>(n);
  }
  e.offset += done;
}

void Files::CutFile(int number, Location where) {
  Entry& e = OpenEntry(number, where);
  if (!e.can_write || FileSize(number, where) <= e.offset) return;
  LARGE_INTEGER at;
  at.QuadPart = e.offset;
  if (!SetFilePointerEx(e.handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(e.handle)) {
    FailLast(where);
  }
}

void Files::DeleteFile(Text name, Location where) {
  char mapped[kDosPathSize];
  if (const int err = MapDosName(name, mapped, sizeof mapped)) Fail(err, where);
  wchar_t wide[kDosPathSize];
  if (const int err = Locate(mapped, wide)) Fail(err, where);
  // Only ordinary files count: folders, links and devices are "not found".
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    Fail(kFileNotFound, where);
  }
  // The file's identity through a handle that asks for no access at all.
  HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES, kShare | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) FailLast(where);
  BY_HANDLE_FILE_INFORMATION info;
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  const bool known = disk && GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  if (!disk) Fail(kFileNotFound, where);
  if (known && OpenElsewhere({info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow})) {
    Fail(kFileAlreadyOpen, where);
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) Fail(kPathFileAccessError, where);
  if (!DeleteFileW(wide)) FailLast(where);
}

void Files::CloseFiles(const int* numbers, int count) {
  auto close_one = [this](int n) {
    if (n >= 1 && n <= kMaxFileNumber && table_[n].handle != nullptr) {
      ::CloseHandle(table_[n].handle);
      table_[n] = Entry{};
    }
  };
  if (count == 0) {
    for (int n = 1; n <= kMaxFileNumber; ++n) close_one(n);
  } else {
    for (int k = 0; k < count; ++k) close_one(numbers[k]);
  }
}

uint16_t Files::CreateOutputFile(Text name) {
  int slot = 0;
  while (slot < kOutputs && outputs_[slot] != nullptr) ++slot;
  if (slot == kOutputs) return 0;
  char mapped[kDosPathSize];
  wchar_t wide[kDosPathSize];
  if (MapDosName(name, mapped, sizeof mapped) != 0 || Locate(mapped, wide) != 0) return 0;
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return 0;
  }
  HANDLE h = Open(wide, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, false);
  if (h == nullptr) return 0;
  // Only an ordinary writable file of one name is emptied, and only once
  // it is open: what is cut is what was checked.
  BY_HANDLE_FILE_INFORMATION info;
  if (CheckOpened(h, false, info) != 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ||
      OpenElsewhere({info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow}) ||
      !SetEndOfFile(h)) {
    ::CloseHandle(h);
    return 0;
  }
  outputs_[slot] = h;
  return static_cast<uint16_t>(slot + 1);
}

uint16_t Files::CloseHandle(uint16_t handle) {
  // DOS codes: 6 invalid handle, 31 general failure.
  if (handle < 1 || handle > kOutputs || outputs_[handle - 1] == nullptr) return 6;
  HANDLE h = outputs_[handle - 1];
  outputs_[handle - 1] = nullptr;
  return ::CloseHandle(h) ? 0 : 31;
}

void Files::WriteHandle(uint16_t handle, const uint8_t* data, int count, Location where) {
  if (count <= 0) return;
  if (handle < 1 || handle > kOutputs || outputs_[handle - 1] == nullptr) {
    Fail(kBadFileNameOrNumber, where);
  }
  HANDLE h = outputs_[handle - 1];
  while (count > 0) {
    DWORD n = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(count), &n, nullptr)) FailLast(where);
    if (n == 0) Fail(kDiskFull, where);
    data += n;
    count -= static_cast<int>(n);
  }
}

}  // namespace windows
