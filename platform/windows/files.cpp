#include "platform/windows/files.h"

#include "platform/windows/error_map.h"
#include "platform/windows/win32.h"

namespace windows {

using namespace platform;

namespace {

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
  if (GetFileType(h) != FILE_TYPE_DISK) return bundle::kPathFileAccessError;
  if (!GetFileInformationByHandle(h, &info)) return ErrorNumberFromWin32(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return bundle::kPathFileAccessError;
  if (follow) return 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return bundle::kPathFileAccessError;
  if (info.nNumberOfLinks > 1) return bundle::kPathFileAccessError;
  return 0;
}

}  // namespace

Files::Files(FailureSink& failure) : NumberedFiles(failure) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

int Files::Locate(const char* mapped, wchar_t (&wide)[bundle::kDosPathSize]) {
  // Bytes of a name are characters of the OEM code page, as on DOS.
  if (MultiByteToWideChar(CP_OEMCP, MB_ERR_INVALID_CHARS, mapped, -1, wide, bundle::kDosPathSize) <= 0) {
    return bundle::kBadFileName;
  }
  for (int i = 0; wide[i] != 0; ++i) {
    if (wide[i] != L'\\') continue;
    wide[i] = 0;
    const DWORD attributes = GetFileAttributesW(wide);
    wide[i] = L'\\';
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = GetLastError();
      return code == ERROR_FILE_NOT_FOUND ? bundle::kPathNotFound : ErrorNumberFromWin32(code);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return bundle::kPathNotFound;
    }
  }
  return 0;
}

bool Files::OpenElsewhere(uint32_t volume, uint32_t index_high, uint32_t index_low) const {
  return AnyOpen([&](const Handle& h) {
    return h.volume == volume && h.index_high == index_high && h.index_low == index_low;
  });
}

int Files::CheckName(Text name) {
  char mapped[bundle::kDosPathSize];
  return bundle::MapDosName(name, mapped, sizeof mapped);
}

int Files::OpenHandle(Text name, FileKind kind, Opened<Handle>& e) {
  char mapped[bundle::kDosPathSize];
  if (const int err = bundle::MapDosName(name, mapped, sizeof mapped)) return err;
  wchar_t wide[bundle::kDosPathSize];
  if (const int err = Locate(mapped, wide)) return err;
  const bool follow = kind == FileKind::kExecutable;
  const auto last = [] { return ErrorNumberFromWin32(GetLastError()); };

  HANDLE& h = e.handle.handle;
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return last();
    h = Open(wide, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, follow);
    if (h == nullptr) return last();
    e.can_read = e.can_write = true;
  } else {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return bundle::kPathFileAccessError;
    // The attribute holds for every caller, also one whose privileges
    // would let the system open the file for writing.
    DWORD refusal = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? ERROR_ACCESS_DENIED : 0;
    if (refusal == 0) {
      h = Open(wide, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, follow);
      if (h != nullptr) {
        e.can_read = e.can_write = true;
      } else if (Refused(GetLastError())) {
        refusal = GetLastError();
        h = Open(wide, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_EXISTING, follow);
        if (h != nullptr) e.can_write = true;
      } else {
        return last();
      }
    }
    if (h == nullptr) {
      h = Open(wide, GENERIC_READ, OPEN_EXISTING, follow);
      if (h == nullptr) return last();
      e.can_read = true;
    }
    // A read-only file says "Path/File access error", a write-protected
    // medium or a file another program holds "Permission denied".
    e.write_error = refusal == ERROR_ACCESS_DENIED ? bundle::kPathFileAccessError : bundle::kPermissionDenied;
  }
  BY_HANDLE_FILE_INFORMATION info;
  int refused = CheckOpened(h, follow, info);
  if (refused == 0) {
    e.handle.volume = info.dwVolumeSerialNumber;
    e.handle.index_high = info.nFileIndexHigh;
    e.handle.index_low = info.nFileIndexLow;
    if (OpenElsewhere(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow)) {
      refused = bundle::kFileAlreadyOpen;
    }
  }
  if (refused != 0) {
    ::CloseHandle(h);
    return refused;
  }
  return 0;
}

int Files::SizeOf(Handle& h, int32_t& size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(h.handle, &length)) return ErrorNumberFromWin32(GetLastError());
  size = length.QuadPart > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(length.QuadPart);
  return 0;
}

int Files::ReadAt(Handle& h, int32_t offset, uint8_t* buffer, int count, int& got) {
  while (got < count) {
    // Every read names its offset: the handle's own position never counts.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset) + static_cast<DWORD>(got);
    DWORD n = 0;
    if (!ReadFile(h.handle, buffer + got, static_cast<DWORD>(count - got), &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return ErrorNumberFromWin32(GetLastError());
    }
    if (n == 0) break;
    got += static_cast<int>(n);
  }
  return 0;
}

int Files::WriteAt(Handle& h, int32_t offset, const uint8_t* data, int count, int& done) {
  while (done < count) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset) + static_cast<DWORD>(done);
    DWORD n = 0;
    if (!WriteFile(h.handle, data + done, static_cast<DWORD>(count - done), &n, &at)) {
      return ErrorNumberFromWin32(GetLastError());
    }
    if (n == 0) break;  // a full medium
    done += static_cast<int>(n);
  }
  return 0;
}

int Files::CutAt(Handle& h, int32_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  if (!SetFilePointerEx(h.handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h.handle)) {
    return ErrorNumberFromWin32(GetLastError());
  }
  return 0;
}

void Files::CloseOpened(Handle& h) { ::CloseHandle(h.handle); }

int Files::Delete(Text name) {
  char mapped[bundle::kDosPathSize];
  if (const int err = bundle::MapDosName(name, mapped, sizeof mapped)) return err;
  wchar_t wide[bundle::kDosPathSize];
  if (const int err = Locate(mapped, wide)) return err;
  // Only ordinary files count: folders, links and devices are "not found".
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return bundle::kFileNotFound;
  }
  // The file's identity through a handle that asks for no access at all.
  HANDLE h = CreateFileW(wide, FILE_READ_ATTRIBUTES, kShare | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ErrorNumberFromWin32(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  const bool known = disk && GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  if (!disk) return bundle::kFileNotFound;
  if (known && OpenElsewhere(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow)) {
    return bundle::kFileAlreadyOpen;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return bundle::kPathFileAccessError;
  if (!DeleteFileW(wide)) return ErrorNumberFromWin32(GetLastError());
  return 0;
}

uint16_t Files::CreateOutputFile(Text name) {
  int slot = 0;
  while (slot < kOutputs && outputs_[slot] != nullptr) ++slot;
  if (slot == kOutputs) return 0;
  char mapped[bundle::kDosPathSize];
  wchar_t wide[bundle::kDosPathSize];
  if (bundle::MapDosName(name, mapped, sizeof mapped) != 0 || Locate(mapped, wide) != 0) return 0;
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
      OpenElsewhere(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow) ||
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

int Files::WriteHandle(uint16_t handle, const uint8_t* data, int count, int& done) {
  done = 0;
  if (count <= 0) return 0;
  if (handle < 1 || handle > kOutputs || outputs_[handle - 1] == nullptr) return bundle::kBadFileNameOrNumber;
  HANDLE h = outputs_[handle - 1];
  while (done < count) {
    DWORD n = 0;
    if (!WriteFile(h, data + done, static_cast<DWORD>(count - done), &n, nullptr)) {
      return ErrorNumberFromWin32(GetLastError());
    }
    if (n == 0) return bundle::kDiskFull;
    done += static_cast<int>(n);
  }
  return 0;
}

}  // namespace windows
