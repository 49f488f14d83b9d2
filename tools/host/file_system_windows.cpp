// The tool's file layer over Win32: wide-character calls on names
// converted from UTF-8, binary handles, identity from the handle, and a
// console control handler for the cleanup of temporaries.
//
// Win32 has no calls relative to a folder handle; a name inside an open
// folder is reached through the folder's own current path, which the
// handle gives (GetFinalPathNameByHandleW), and each step is opened
// without following a reparse point.
//
// Sections: errors, UTF-8 and wide names, paths inside an open folder;
// the temporaries an interrupt removes (their table, the console control
// handler); looking at files (Stat*, ProgramPath); reading and writing;
// new files (CreateTemporary, CreateAnonymous, SetMode); folders
// (MakeFolders, OpenFolder, ListFolder, EachEntry); renames, links and
// moves; temporary folders; the terminal, the arguments and the process;
// names on disk and the temporaries kept or forgotten.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tools/host/file_system.h"
#include "tools/host/temp_suffix.h"

namespace tools::fs {
namespace {

HANDLE Win(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle Ours(HANDLE h) { return reinterpret_cast<Handle>(h); }

// The errno value closest to a Win32 error, for the messages.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NO_MORE_FILES:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_DELETE_PENDING:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_CANT_ACCESS_FILE:
      return ELOOP;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
      return EINVAL;
    default:
      return EIO;
  }
}

int LastErrno() { return ErrnoOf(::GetLastError()); }

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return w;
}

std::string Utf8(const wchar_t* text, size_t size) {
  if (size == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), s.data(), n, nullptr, nullptr);
  return s;
}

// The folder's current path, in the form every call takes (without the
// long-path prefix, so that a name keeps the meaning it has elsewhere).
int FolderPath(Handle dir, std::wstring* path) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(Win(dir), buf.data(), static_cast<DWORD>(buf.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return LastErrno();
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    buf = L"\\" + buf.substr(7);
  } else if (buf.rfind(L"\\\\?\\", 0) == 0 && buf.size() >= 6 && buf[5] == L':') {
    buf = buf.substr(4);
  }
  if (buf.empty() || buf.back() != L'\\') buf += L'\\';
  *path = buf;
  return 0;
}

int PathIn(Handle dir, const std::string& name, std::wstring* path) {
  if (const int err = FolderPath(dir, path); err != 0) return err;
  *path += Wide(name);
  return 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// `name` in `dir`, opened with these rights, sharing, disposition and flags.
int OpenIn(Handle dir, const std::string& name, DWORD access, DWORD share, DWORD disposition, DWORD flags,
           HANDLE* f) {
  std::wstring path;
  if (const int err = PathIn(dir, name, &path); err != 0) return err;
  *f = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  return *f == INVALID_HANDLE_VALUE ? LastErrno() : 0;
}

// Opened only to look at: no data access, a folder as well as a file.
HANDLE OpenToLook(const std::wstring& path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

int StatOpened(HANDLE h, Info* info) {
  if (h == INVALID_HANDLE_VALUE) return LastErrno();
  const int err = StatHandle(Ours(h), info);
  ::CloseHandle(h);
  return err;
}

// The temporaries an interrupt removes. The table is fixed and global
// because the control handler, which runs on a thread of its own, can
// reach nothing else; a run writes one output at a time.
constexpr int kSlots = 8;
constexpr int kNameMax = 1024;

struct Slot {
  std::atomic<bool> used;
  wchar_t path[kNameMax];
};

Slot g_slots[kSlots];

// Hidden folders of temporaries, each removed with every file in it.
constexpr int kFolderSlots = 64;

struct FolderSlotEntry {
  std::atomic<bool> used;
  wchar_t path[kNameMax];  // ends with '\\'
};

FolderSlotEntry g_folders[kFolderSlots];

// Every file of the folder at `path` (ending in '\\') deleted; true when
// none is left.
bool EmptyFolderAt(const wchar_t* path) {
  std::wstring pattern(path);
  const size_t base = pattern.size();
  pattern += L'*';
  WIN32_FIND_DATAW d;
  const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool ok = true;
  do {
    if (std::wcscmp(d.cFileName, L".") == 0 || std::wcscmp(d.cFileName, L"..") == 0) continue;
    pattern.resize(base);
    pattern += d.cFileName;
    if (!::DeleteFileW(pattern.c_str())) ok = false;
  } while (::FindNextFileW(find, &d));
  ::FindClose(find);
  return ok;
}

// Held interrupts (HoldInterrupts): the event noted, acted on at release.
std::atomic<int> g_holds{0};
std::atomic<long> g_pending{-1};

BOOL WINAPI RemoveTemporaries(DWORD event) {
  if (g_holds.load() > 0) {
    g_pending.store(static_cast<long>(event));
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Closing the console ends the process once this returns: it waits
    // for the held step, whose end then acts on the event.
    while (g_holds.load() > 0) ::Sleep(10);
    return RemoveTemporaries(event);
  }
  for (Slot& s : g_slots) {
    if (s.used.load()) ::DeleteFileW(s.path);
  }
  for (FolderSlotEntry& f : g_folders) {
    if (!f.used.load()) continue;
    EmptyFolderAt(f.path);
    ::RemoveDirectoryW(f.path);
  }
  // Ctrl-C and Ctrl-Break end the run with the status Windows gives them
  // (wine's own default would say 0); for closing the console, logging off
  // and shutting down the system's default handler ends it.
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ::ExitProcess(STATUS_CONTROL_C_EXIT);
  return FALSE;
}

int RegisterTemporary(const std::wstring& path) {
  if (path.size() >= static_cast<size_t>(kNameMax)) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    if (s.used.load()) continue;
    std::memcpy(s.path, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    s.used.store(true);
    return i;
  }
  return -1;
}

}  // namespace

int StatPath(const std::string& path, Info* info) { return StatOpened(OpenToLook(Wide(path), true), info); }

int StatEntry(const std::string& path, Info* info) { return StatOpened(OpenToLook(Wide(path), false), info); }

int StatAt(Handle dir, const std::string& name, Info* info) {
  std::wstring path;
  if (const int err = PathIn(dir, name, &path); err != 0) return err;
  return StatOpened(OpenToLook(path, false), info);
}

int StatHandle(Handle h, Info* info) {
  const DWORD type = ::GetFileType(Win(h));
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
    *info = Info{};
    info->kind = type == FILE_TYPE_CHAR ? Kind::kDevice : Kind::kFifo;
    info->mode = 0666;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION fi;
  if (!::GetFileInformationByHandle(Win(h), &fi)) return LastErrno();
  const DWORD a = fi.dwFileAttributes;
  info->kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? Kind::kLink
               : (a & FILE_ATTRIBUTE_DIRECTORY)   ? Kind::kFolder
               : (a & FILE_ATTRIBUTE_DEVICE)      ? Kind::kDevice
                                                  : Kind::kFile;
  info->size = static_cast<int64_t>(static_cast<uint64_t>(fi.nFileSizeHigh) << 32 | fi.nFileSizeLow);
  info->mode = (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  info->key = FileKey{fi.dwVolumeSerialNumber, static_cast<uint64_t>(fi.nFileIndexHigh) << 32 | fi.nFileIndexLow};
  return 0;
}

bool Exists(const std::string& path) { return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

int ProgramPath(std::string* path) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return LastErrno();
    if (n < buf.size()) {
      *path = Utf8(buf.data(), n);
      return 0;
    }
    buf.resize(buf.size() * 2);
  }
}

int OpenInput(const std::string& path, Handle* h, Info* info) {
  // Backup semantics let a folder open too, so that it is named as one.
  const HANDLE f = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE) return LastErrno();
  if (const int err = StatHandle(Ours(f), info); err != 0) {
    ::CloseHandle(f);
    return err;
  }
  *h = Ours(f);
  return 0;
}

int Read(Handle h, void* data, size_t size, size_t* got) {
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(Win(h), data, want, &n, nullptr)) {
    const DWORD e = ::GetLastError();
    // The writer of a pipe closed it: its end, as on POSIX.
    if (e != ERROR_BROKEN_PIPE && e != ERROR_HANDLE_EOF) return ErrnoOf(e);
    n = 0;
  }
  *got = n;
  return 0;
}

int ReadAt(Handle h, void* data, size_t size, int64_t offset, size_t* got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(Win(h), data, want, &n, &at)) {
    const DWORD e = ::GetLastError();
    if (e != ERROR_HANDLE_EOF) return ErrnoOf(e);
    n = 0;
  }
  *got = n;
  return 0;
}

int WriteAll(Handle h, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::WriteFile(Win(h), p, want, &n, nullptr)) return LastErrno();
    if (n == 0) return ENOSPC;
    p += n;
    size -= n;
  }
  return 0;
}

int OpenExistingForWriting(Handle dir, const std::string& name, Handle* h) {
  HANDLE f;
  if (const int err = OpenIn(dir, name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, &f);
      err != 0) {
    return err;
  }
  *h = Ours(f);
  return 0;
}

int CreateTemporary(Handle dir, const std::string& stem, std::string* name, Handle* h, int* slot) {
  std::wstring folder;
  if (const int err = FolderPath(dir, &folder); err != 0) return err;
  LARGE_INTEGER ticks;
  ::QueryPerformanceCounter(&ticks);
  uint64_t state = static_cast<uint64_t>(ticks.QuadPart) ^ static_cast<uint64_t>(::GetTickCount64()) << 30 ^
                   static_cast<uint64_t>(::GetCurrentProcessId()) << 12 ^ reinterpret_cast<uintptr_t>(name);
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = stem + Suffix(state);
    const std::wstring path = folder + Wide(temp);
    // Shared for deleting, so the control handler can remove it while open.
    const HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      *name = temp;
      *h = Ours(f);
      *slot = RegisterTemporary(path);
      return 0;
    }
    error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return ErrnoOf(error);
}

int CreateAnonymous(Handle* h) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0) return LastErrno();
  if (::GetTempFileNameW(folder, L"vld", 0, path) == 0) return LastErrno();
  const HANDLE f = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    const int err = LastErrno();
    ::DeleteFileW(path);
    return err;
  }
  *h = Ours(f);
  return 0;
}

// Also shows the temporary file, hidden while written, before it gets its
// final name.
int SetMode(Handle h, unsigned mode) {
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(Win(h), FileBasicInfo, &basic, sizeof basic)) return LastErrno();
  DWORD a = basic.FileAttributes & ~(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  if (!(mode & 0200)) a |= FILE_ATTRIBUTE_READONLY;
  basic.FileAttributes = a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
  if (!::SetFileInformationByHandle(Win(h), FileBasicInfo, &basic, sizeof basic)) return LastErrno();
  return 0;
}

int Sync(Handle h) { return ::FlushFileBuffers(Win(h)) ? 0 : LastErrno(); }

int Close(Handle h) { return ::CloseHandle(Win(h)) ? 0 : LastErrno(); }

int RemoveFolder(const std::string& path) { return ::RemoveDirectoryW(Wide(path).c_str()) ? 0 : LastErrno(); }

int MakeFolders(const std::string& path, std::vector<std::string>* made) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return ENOENT;
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  // Nothing to make of a drive (C:) or of a share's \\server\share.
  size_t from = 0;
  if (wide.size() >= 2 && separator(wide[0]) && separator(wide[1])) {
    int parts = 0;
    for (from = 2; from < wide.size() && parts < 2; ++from) {
      if (separator(wide[from])) ++parts;
    }
  } else if (wide.size() >= 2 && wide[1] == L':') {
    from = 2;
  }
  for (size_t end = from;; ++end) {
    if (end < wide.size() && !separator(wide[end])) continue;
    if (end > 0 && !separator(wide[end - 1]) && !(end == 2 && wide[1] == L':')) {
      const std::wstring step = wide.substr(0, end);
      if (::CreateDirectoryW(step.c_str(), nullptr)) {
        if (made) made->push_back(Utf8(step.data(), step.size()));
      } else {
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(step.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return ErrnoOf(error);
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
      }
    }
    if (end >= wide.size()) return 0;
  }
}

int OpenFolder(const std::string& path, FolderUse, Handle* h) {
  const HANDLE f = ::CreateFileW(Wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE) return LastErrno();
  BY_HANDLE_FILE_INFORMATION fi;
  if (!::GetFileInformationByHandle(f, &fi) || !(fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(f);
    return ENOTDIR;
  }
  *h = Ours(f);
  return 0;
}

int OpenSubFolder(Handle dir, const std::string& name, Handle* h) {
  HANDLE f;
  if (const int err = OpenIn(dir, name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, &f);
      err != 0) {
    return err;
  }
  BY_HANDLE_FILE_INFORMATION fi;
  int err = 0;
  if (!::GetFileInformationByHandle(f, &fi)) {
    err = LastErrno();
  } else if (fi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    err = ELOOP;
  } else if (!(fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    err = ENOTDIR;
  }
  if (err != 0) {
    ::CloseHandle(f);
    return err;
  }
  *h = Ours(f);
  return 0;
}

int ListFolder(Handle dir, std::vector<Entry>* entries) {
  std::wstring pattern;
  if (const int err = FolderPath(dir, &pattern); err != 0) return err;
  pattern += L'*';
  WIN32_FIND_DATAW d;
  const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES ? 0 : ErrnoOf(e);
  }
  int err = 0;
  do {
    const std::string name = Utf8(d.cFileName, std::wcslen(d.cFileName));
    if (name == "." || name == "..") continue;
    entries->push_back(Entry{name, (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  } while (::FindNextFileW(find, &d));
  if (::GetLastError() != ERROR_NO_MORE_FILES) err = LastErrno();
  ::FindClose(find);
  return err;
}

int RenameExclusive(Handle dir, const std::string& from, const std::string& to) {
  std::wstring folder;
  if (const int err = FolderPath(dir, &folder); err != 0) return err;
  if (::MoveFileExW((folder + Wide(from)).c_str(), (folder + Wide(to)).c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  return LastErrno();
}

int RenameReplacing(Handle dir, const std::string& from, const std::string& to) {
  std::wstring folder;
  if (const int err = FolderPath(dir, &folder); err != 0) return err;
  const std::wstring source = folder + Wide(from), target = folder + Wide(to);
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExW(source.c_str(), target.c_str(), kFlags)) return 0;
  DWORD error = ::GetLastError();
  // Windows refuses to replace a read-only file, POSIX does not: the file
  // is being replaced anyway, so its attribute goes first (and comes back
  // when the replacing fails).
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      ::SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (::MoveFileExW(source.c_str(), target.c_str(), kFlags)) return 0;
    error = ::GetLastError();
    ::SetFileAttributesW(target.c_str(), attributes);
  }
  return ErrnoOf(error);
}

int Remove(Handle dir, const std::string& name) {
  std::wstring path;
  if (const int err = PathIn(dir, name, &path); err != 0) return err;
  return ::DeleteFileW(path.c_str()) ? 0 : LastErrno();
}

int CreateExclusive(Handle dir, const std::string& name, Handle* h) {
  // Shared for deleting, so the control handler can remove it while open.
  HANDLE f;
  if (const int err = OpenIn(dir, name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, &f);
      err != 0) {
    return err;
  }
  *h = Ours(f);
  return 0;
}

int EachEntry(Handle dir, const std::function<bool(const std::string&)>& each) {
  std::wstring pattern;
  if (const int err = FolderPath(dir, &pattern); err != 0) return err;
  pattern += L'*';
  WIN32_FIND_DATAW d;
  const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES ? 0 : ErrnoOf(e);
  }
  // In batches, so `each` never removes what the search is reading.
  std::vector<std::string> batch;
  int err = 0;
  bool more = true, go = true;
  while (more && go) {
    batch.clear();
    while (batch.size() < 1024) {
      const std::string name = Utf8(d.cFileName, std::wcslen(d.cFileName));
      if (name != "." && name != "..") batch.push_back(name);
      if (!::FindNextFileW(find, &d)) {
        if (::GetLastError() != ERROR_NO_MORE_FILES) err = LastErrno();
        more = false;
        break;
      }
    }
    for (const std::string& name : batch) {
      if (!each(name)) {
        go = false;
        break;
      }
    }
  }
  ::FindClose(find);
  return err;
}

int LinkExclusive(Handle from_dir, const std::string& from, Handle to_dir, const std::string& to) {
  std::wstring source, target;
  if (const int err = PathIn(from_dir, from, &source); err != 0) return err;
  if (const int err = PathIn(to_dir, to, &target); err != 0) return err;
  if (::CreateHardLinkW(target.c_str(), source.c_str(), nullptr)) return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_TOO_MANY_LINKS
             ? ENOTSUP
             : ErrnoOf(error);
}

int MoveExclusive(Handle from_dir, const std::string& from, Handle to_dir, const std::string& to) {
  std::wstring source, target;
  if (const int err = PathIn(from_dir, from, &source); err != 0) return err;
  if (const int err = PathIn(to_dir, to, &target); err != 0) return err;
  return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : LastErrno();
}

int MoveReplacing(Handle from_dir, const std::string& from, Handle to_dir, const std::string& to) {
  std::wstring source, target;
  if (const int err = PathIn(from_dir, from, &source); err != 0) return err;
  if (const int err = PathIn(to_dir, to, &target); err != 0) return err;
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  return ::MoveFileExW(source.c_str(), target.c_str(), kFlags) ? 0 : LastErrno();
}

// A volume is flushed only with administrator rights; each file's own
// flush (Sync) and the write-through moves stand in for it.
int SyncFileSystem(Handle) { return 0; }

int CreateTemporaryFolder(Handle dir, const std::string& stem, std::string* name, Handle* h, FolderSlot** slot) {
  std::wstring folder;
  if (const int err = FolderPath(dir, &folder); err != 0) return err;
  int free_slot = -1;
  for (int i = 0; i < kFolderSlots && free_slot < 0; ++i) {
    if (!g_folders[i].used.load()) free_slot = i;
  }
  if (free_slot < 0) return EMFILE;
  LARGE_INTEGER ticks;
  ::QueryPerformanceCounter(&ticks);
  uint64_t state = static_cast<uint64_t>(ticks.QuadPart) ^ static_cast<uint64_t>(::GetCurrentProcessId()) << 12 ^
                   reinterpret_cast<uintptr_t>(name);
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = stem + Suffix(state);
    const std::wstring path = folder + Wide(temp);
    if (path.size() + 2 >= static_cast<size_t>(kNameMax)) return ENAMETOOLONG;
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
      error = ::GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;
      break;
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
    const HANDLE f = ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
      const int err = LastErrno();
      ::RemoveDirectoryW(path.c_str());
      return err;
    }
    FolderSlotEntry& e = g_folders[free_slot];
    const std::wstring with_slash = path + L'\\';
    std::memcpy(e.path, with_slash.c_str(), (with_slash.size() + 1) * sizeof(wchar_t));
    e.used.store(true);
    *name = temp;
    *h = Ours(f);
    *slot = reinterpret_cast<FolderSlot*>(&e);
    return 0;
  }
  return ErrnoOf(error);
}

void RemoveTemporaryFolder(Handle, const std::string&, Handle h, FolderSlot* slot) {
  auto* e = reinterpret_cast<FolderSlotEntry*>(slot);
  ::CloseHandle(Win(h));
  if (e == nullptr) return;
  EmptyFolderAt(e->path);
  ::RemoveDirectoryW(e->path);
  e->used.store(false);
}

Handle StandardInput() { return Ours(::GetStdHandle(STD_INPUT_HANDLE)); }
Handle StandardOutput() { return Ours(::GetStdHandle(STD_OUTPUT_HANDLE)); }
Handle StandardError() { return Ours(::GetStdHandle(STD_ERROR_HANDLE)); }

bool IsTerminal(Handle h) {
  DWORD mode;
  return ::GetFileType(Win(h)) == FILE_TYPE_CHAR && ::GetConsoleMode(Win(h), &mode);
}

bool TakesTerminalSequences(Handle h) {
  DWORD mode;
  return IsTerminal(h) && ::GetConsoleMode(Win(h), &mode) && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int TerminalColumns(Handle h) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(Win(h), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(Utf8(wide[i], std::wcslen(wide[i])));
  ::LocalFree(wide);
  return args;
}

void PrepareProcess() {
  ::SetConsoleCtrlHandler(RemoveTemporaries, TRUE);
  // The messages are the same bytes as on every system, LF line ends
  // included; nothing the C runtime reads or writes is translated.
  for (FILE* f : {stdin, stdout, stderr}) ::_setmode(::_fileno(f), _O_BINARY);
  // The progress line's clearing is a terminal sequence.
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = ::GetStdHandle(which);
    DWORD mode;
    if (::GetConsoleMode(h, &mode)) ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

void HoldInterrupts() { g_holds.fetch_add(1); }

bool InterruptPending() { return g_pending.load() >= 0; }

void ReleaseInterrupts() {
  if (g_holds.fetch_sub(1) != 1) return;
  const long event = g_pending.exchange(-1);
  if (event >= 0 && !RemoveTemporaries(static_cast<DWORD>(event))) ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

int NameOnDisk(Handle dir, const std::string& name, std::string* on_disk) {
  std::wstring path;
  if (const int err = PathIn(dir, name, &path); err != 0) return err;
  if (name.find_first_of("*?") != std::string::npos) return ENOENT;
  // The search matches the name as the file system does, by its case
  // folding and by 8.3 aliases, and gives the long name.
  WIN32_FIND_DATAW d;
  const HANDLE find = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return LastErrno();
  ::FindClose(find);
  *on_disk = Utf8(d.cFileName, std::wcslen(d.cFileName));
  return 0;
}

void KeepTemporaryFolder(Handle h, FolderSlot* slot) {
  ::CloseHandle(Win(h));
  if (auto* e = reinterpret_cast<FolderSlotEntry*>(slot)) e->used.store(false);
}

void ForgetTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].used.store(false);
}

}  // namespace tools::fs
