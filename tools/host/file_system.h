// The tool's one door to the system's files, streams and interrupts, so
// that the commands hold no system calls of their own. One implementation
// per system: file_system_posix.cpp and file_system_windows.cpp.
//
// Every call that can fail returns 0 or an errno value (ENOENT, EEXIST,
// EACCES, ELOOP, ...; the Windows side maps its own error codes onto
// these), which ErrnoText turns into a message. Interrupted calls are
// retried inside. Names are UTF-8; on Windows both '\' and '/' separate
// folders. Every file is binary: no byte is ever translated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tools::fs {

// An open file or folder: a descriptor on POSIX, a HANDLE on Windows.
using Handle = intptr_t;
inline constexpr Handle kNoHandle = -1;

// The characters that end a folder part of a path.
#ifdef _WIN32
inline constexpr const char* kSeparators = "/\\";
#else
inline constexpr const char* kSeparators = "/";
#endif
inline bool IsSeparator(char c) {
  for (const char* s = kSeparators; *s; ++s) {
    if (*s == c) return true;
  }
  return false;
}

// Windows answers the device names (NUL, CON, COM1, ...) in every folder,
// without listing them.
#ifdef _WIN32
inline constexpr bool kDevicesInEveryFolder = true;
#else
inline constexpr bool kDevicesInEveryFolder = false;
#endif

// What identifies a file whatever its name: device and inode on POSIX,
// volume serial number and file index on Windows.
struct FileKey {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileKey&) const = default;
};

// kLink: a symbolic link (on Windows any reparse point: a symlink or a
// junction), never followed by the calls that report it.
enum class Kind { kFile, kFolder, kLink, kFifo, kDevice, kSocket, kOther };

struct Info {
  Kind kind = Kind::kOther;
  int64_t size = 0;    // of a regular file
  unsigned mode = 0;   // permission bits (0777)
  FileKey key;
};

// --- Looking at names --------------------------------------------------

// `path` after links (stat).
int StatPath(const std::string& path, Info* info);
// `path` itself, a link as kLink (lstat).
int StatEntry(const std::string& path, Info* info);
// `name` inside the open folder `dir`, a link as kLink.
int StatAt(Handle dir, const std::string& name, Info* info);
int StatHandle(Handle h, Info* info);
bool Exists(const std::string& path);
// The running program's own file.
int ProgramPath(std::string* path);

// --- Reading -----------------------------------------------------------

// Opens a named input for reading without blocking on a FIFO or acting on
// a terminal; once `info` says it is a regular file, reads block as usual.
int OpenInput(const std::string& path, Handle* h, Info* info);
// Up to `size` bytes; `*got` 0 at the end.
int Read(Handle h, void* data, size_t size, size_t* got);
int ReadAt(Handle h, void* data, size_t size, int64_t offset, size_t* got);

// --- Writing -----------------------------------------------------------

// Every byte, or the error of the write that failed.
int WriteAll(Handle h, const void* data, size_t size);
// `name` in `dir`, which exists and is no link, opened for writing as it
// is (a FIFO or a device).
int OpenExistingForWriting(Handle dir, const std::string& name, Handle* h);
// A fresh file `stem` plus six random characters in `dir`, created
// exclusively and registered for removal by an interrupt (see below);
// `*name` and `*slot` say which. Owner-only (on Windows hidden) until
// SetMode.
int CreateTemporary(Handle dir, const std::string& stem, std::string* name, Handle* h, int* slot);
// A file with no name at all, for spooling; gone when closed.
int CreateAnonymous(Handle* h);
// The permission bits of a new file, `mode` as the process's file
// creation mask allows (the read-only attribute on Windows).
int SetMode(Handle h, unsigned mode);
// On the medium before it is renamed into place.
int Sync(Handle h);
int Close(Handle h);

// --- Folders -----------------------------------------------------------

// kList: the folder is read (needs read permission); kReach: only names
// in it are used, which needs no read permission on POSIX.
enum class FolderUse { kList, kReach };
// A folder the user named, links followed; ENOTDIR when it is no folder.
int OpenFolder(const std::string& path, FolderUse use, Handle* h);
// `path` as a folder, made with its missing parents (new ones as the
// file creation mask allows); 0 when it is one already, ENOTDIR when it or
// a parent is something else. `made`, if given, gets each folder made,
// outermost first, even when a later step fails.
int MakeFolders(const std::string& path, std::vector<std::string>* made = nullptr);
// An empty folder removed.
int RemoveFolder(const std::string& path);
// A subfolder of `dir`, not through a link: ELOOP or ENOTDIR when `name`
// is one or no folder.
int OpenSubFolder(Handle dir, const std::string& name, Handle* h);

struct Entry {
  std::string name;   // as on disk
  bool link = false;  // a symbolic link (a reparse point on Windows)
};
// The entries of the open folder, "." and ".." left out, in the system's
// order.
int ListFolder(Handle dir, std::vector<Entry>* entries);

// `from` to `to`, both in `dir`. RenameExclusive never replaces: EEXIST
// when `to` exists, however the file system supports that.
int RenameExclusive(Handle dir, const std::string& from, const std::string& to);
int RenameReplacing(Handle dir, const std::string& from, const std::string& to);
int Remove(Handle dir, const std::string& name);

// A new empty file `name` in `dir`, owner-only; EEXIST when the name is
// taken.
int CreateExclusive(Handle dir, const std::string& name, Handle* h);
// Calls `each` with the name of every entry of the open folder, "." and
// ".." left out, reading it in pieces (memory stays flat for a folder of
// millions); `each` may remove the entry it was given. Stops early when
// `each` returns false.
int EachEntry(Handle dir, const std::function<bool(const std::string&)>& each);
// Between two folders of one file system. LinkExclusive gives `from`'s
// file a second name, never replacing: EEXIST when `to` exists, ENOTSUP
// when the file system has no hard links. MoveExclusive never replaces
// either (EEXIST); MoveReplacing does.
int LinkExclusive(Handle from_dir, const std::string& from, Handle to_dir, const std::string& to);
int MoveExclusive(Handle from_dir, const std::string& from, Handle to_dir, const std::string& to);
int MoveReplacing(Handle from_dir, const std::string& from, Handle to_dir, const std::string& to);
// Everything written to the file system that holds `h` is on the medium.
int SyncFileSystem(Handle h);

// A hidden folder `stem` plus six random characters in `dir`, created
// exclusively, opened as `*h` (for listing) and registered with the
// interrupt: it then removes every file in the folder and the folder
// itself. RemoveTemporaryFolder with those empties and removes it, ends
// the registration and closes `h`.
struct FolderSlot;
int CreateTemporaryFolder(Handle dir, const std::string& stem, std::string* name, Handle* h, FolderSlot** slot);
void RemoveTemporaryFolder(Handle dir, const std::string& name, Handle h, FolderSlot* slot);
// Ends the registration and closes `h` but leaves the folder and what it
// holds, for the user to recover.
void KeepTemporaryFolder(Handle h, FolderSlot* slot);
// The name a file `name` in `dir` has on disk, when the file system finds
// it under another (on Windows: another case, by its own case folding, or
// its 8.3 alias); ENOENT when there is none.
int NameOnDisk(Handle dir, const std::string& name, std::string* on_disk);

// --- Standard streams and the process ----------------------------------

Handle StandardInput();
Handle StandardOutput();
Handle StandardError();
// A console or terminal, not a file, pipe or other device.
bool IsTerminal(Handle h);
// A terminal that acts on the cursor and erase sequences a progress line
// draws with: on Windows a console whose virtual-terminal processing is
// on (older consoles and wine's show the sequences as text).
bool TakesTerminalSequences(Handle h);
// The width in columns of the terminal `h` is, or 0 when unknown.
int TerminalColumns(Handle h);

// The command's arguments after the program name, as UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

// Once at the start: an interrupt (SIGINT, SIGTERM, SIGHUP, SIGPIPE; on Windows
// Ctrl-C, Ctrl-Break and closing the console) removes the registered
// temporaries, then ends the program as that interrupt would; an
// interrupt the program was started with ignored stays ignored. Past a
// file-size limit a write fails and is reported instead of ending the run.
void PrepareProcess();
// Between Hold and Release an interrupt (SIGPIPE on POSIX too) is only
// noted: Pending tells whether one came, and Release then acts on it as
// PrepareProcess says. For a step that must finish or be undone whole.
void HoldInterrupts();
bool InterruptPending();
void ReleaseInterrupts();
// A temporary that must not outlive an interrupted run is registered
// under its folder and name by CreateTemporary; the slot is forgotten
// once the file is renamed or removed (-1 is no slot: the table was full,
// and only a normal end removes the file).
void ForgetTemporary(int slot);

}  // namespace tools::fs
