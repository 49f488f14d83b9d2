/*
 * Writes a command's output either to standard output or to a named file. For a named file the
 * constructor settles the refusals it can see and opens the folder, Write appends to a temporary
 * file there, and Commit gives that file its mode, syncs, closes and renames it. An existing FIFO
 * or device is instead written directly. file_ and temp_ record what is still open or still to be
 * removed, so the destructor can clean up after a missing or failed Commit.
 */
#include "tools/host/atomic_output.h"

#include <cerrno>

#include "tools/host/failures.h"

namespace tools {
namespace {

std::string SymlinkRefusal(const std::string& shown) {
  return shown + ": is a symbolic link; not replaced (name the file it points to)";
}

}  // namespace

void WriteAll(fs::Handle h, const void* data, size_t size, const std::string& name) {
  if (const int err = fs::WriteAll(h, data, size); err != 0) throw InputError(ErrnoText(name, err));
}

NamedOutput::NamedOutput(const std::string& path, unsigned mode, bool force, const std::vector<FileId>& inputs)
    : name_(path == "-" ? "(standard output)" : path) {
  if (path != "-") file_ = std::make_unique<AtomicOutput>(path, mode, force, inputs);
}

// The count grows only after the whole block is written, since a failed write throws first.
void NamedOutput::Write(const void* data, size_t size) {
  if (file_) {
    file_->Write(data, size);
  } else {
    WriteAll(fs::StandardOutput(), data, size, name_);
  }
  written_ += static_cast<int64_t>(size);
}

void NamedOutput::Commit() {
  if (file_) file_->Commit();
}

void RefuseTerminalOutput(const std::string& command, const std::string& path, bool force) {
  if (path == "-" && !force && fs::IsTerminal(fs::StandardOutput())) {
    throw UsageError(command + ": binary output is not written to a terminal; redirect standard output, or -f");
  }
}

AtomicOutput::AtomicOutput(const std::string& path, unsigned mode, bool force, const std::vector<FileId>& inputs)
    : shown_(path), mode_(mode), force_(force) {
  fs::Info st;
  if (fs::StatPath(path, &st) == 0) {
    // Compared by file key after links are followed, so another spelling, a hard link or a
    // symbolic link to an input is caught too, and force does not lift this. A path that cannot be
    // examined is left to the checks below.
    for (const FileId& in : inputs) {
      if (in.key == st.key) {
        throw InputError(path + (in.name == path ? ": is also an input" : ": is the same file as the input " + in.name) +
                         "; not overwritten");
      }
    }
  }
  // "out/a.bin" gives folder "out" and name "a.bin"; "a.bin" gives "." and "a.bin"; "/a.bin" gives
  // "/" and "a.bin". "out/" leaves an empty name and is refused as a directory.
  const size_t slash = path.find_last_of(fs::kSeparators);
  // A root keeps its separator: "/", and on Windows "C:\" (plain "C:" is
  // the drive's current folder).
  const bool root = slash == 0 || (slash != std::string::npos && path[slash - 1] == ':');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, root ? slash + 1 : slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name_.empty() || name_ == "." || name_ == "..") throw InputError(path + ": is a directory");

  const int missing = fs::StatEntry(path, &st);
  const bool exists = missing == 0;
  if (missing == ENOTDIR) throw InputError(path + ": " + dir + " is not a folder");
  if (!exists && missing != ENOENT) throw InputError(ErrnoText(path, missing));
  if (exists) {
    if (st.kind == fs::Kind::kLink) throw InputError(SymlinkRefusal(path));
    if (st.kind == fs::Kind::kFolder) throw InputError(path + ": is a directory");
    if (st.kind == fs::Kind::kSocket) throw InputError(path + ": is a socket; nothing can be written into it");
    if (st.kind == fs::Kind::kFile && !force) throw InputError(path + ": already exists; not overwritten without -f");
  }
  if (const int err = fs::OpenFolder(dir, fs::FolderUse::kReach, &dir_); err != 0) {
    // Said of the folder: the file is missing only because it is.
    if (err == ENOENT) throw InputError(path + ": the folder " + dir + " does not exist; make it first");
    if (err == ENOTDIR) throw InputError(path + ": " + dir + " is not a folder");
    throw InputError(ErrnoText(path, err));
  }
  own_dir_ = true;
  if (exists && st.kind != fs::Kind::kFile) {
    // A FIFO or a device is the user's channel: written into, never
    // replaced by a file of ours.
    if (const int err = fs::OpenExistingForWriting(dir_, name_, &file_); err != 0) {
      throw InputError(ErrnoText(path, err));
    }
    // The name may have changed hands since StatEntry, so the opened handle itself is asked: a
    // regular file here would be overwritten in place.
    fs::Info now;
    if (const int err = fs::StatHandle(file_, &now); err != 0) throw InputError(ErrnoText(path, err));
    if (now.kind == fs::Kind::kFile || now.kind == fs::Kind::kFolder) {
      throw InputError(path + ": changed while being opened");
    }
    direct_ = true;
    return;
  }
  CreateTemporary();
}

// Looks at no existing file: one already under the name is met only in Place, at Commit. own_dir_
// stays false, so the caller's folder is not closed here.
AtomicOutput::AtomicOutput(fs::Handle dir, std::string name, std::string shown, unsigned mode, bool force)
    : shown_(std::move(shown)), name_(std::move(name)), dir_(dir), mode_(mode), force_(force) {
  CreateTemporary();
}

void AtomicOutput::CreateTemporary() {
  // Hidden and marked, so an interrupted run leaves a name nobody mistakes
  // for the finished file; cut so the whole stays within a name's limit.
  std::string stem = ".";
  // At most 200 bytes of the name are taken: 1 + 200 + 6 for the stem and six random characters
  // make 213. "a.bin" gives ".a.bin.part-" and those six.
  stem.append(name_, 0, 200);
  stem += ".part-";
  if (const int err = fs::CreateTemporary(dir_, stem, &temp_, &file_, &slot_); err != 0) {
    throw InputError(ErrnoText(shown_, err));
  }
}

// The folder is closed last because Remove works through it, and the slot is forgotten only after
// the removal, so an interrupt in between still finds the temporary registered.
AtomicOutput::~AtomicOutput() {
  if (file_ != fs::kNoHandle) fs::Close(file_);
  if (!temp_.empty()) fs::Remove(dir_, temp_);
  fs::ForgetTemporary(slot_);
  if (own_dir_) fs::Close(dir_);
}

void AtomicOutput::Write(const void* data, size_t size) {
  WriteAll(file_, data, size, shown_);
  written_ += static_cast<int64_t>(size);
}

void AtomicOutput::Commit() {
  const fs::Handle file = file_;
  if (direct_) {
    file_ = fs::kNoHandle;
    if (const int err = fs::Close(file); err != 0) throw InputError(ErrnoText(shown_, err));
    return;
  }
  // Set while the file still has its temporary name, so the final name does not appear with the
  // owner-only permissions it was created with.
  if (const int err = fs::SetMode(file, mode_); err != 0) throw InputError(ErrnoText(shown_, err));
  // On the disk before it has its name, so a crash cannot leave a short
  // file under the final name.
  if (const int err = fs::Sync(file); err != 0) throw InputError(ErrnoText(shown_, err));
  // Cleared before Close so that the destructor does not close the handle a second time when Close
  // reports an error.
  file_ = fs::kNoHandle;
  if (const int err = fs::Close(file); err != 0) throw InputError(ErrnoText(shown_, err));
  Place();
  // Reached only when the rename succeeded; if Place throws, temp_ still holds the name and the
  // destructor removes the file.
  temp_.clear();
}

// The exclusive rename is tried first even with force, so a free name is taken without replacing
// anything. Only EEXIST with force goes on to the replacing rename, after a second look for a link
// that may have appeared since the constructor's check.
void AtomicOutput::Place() {
  const int err = fs::RenameExclusive(dir_, temp_, name_);
  if (err == 0) return;
  if (err != EEXIST) throw InputError(ErrnoText(shown_, err));
  if (!force_) throw InputError(shown_ + ": appeared while being written; not replaced (-f overwrites)");
  fs::Info st;
  if (fs::StatAt(dir_, name_, &st) == 0 && st.kind == fs::Kind::kLink) throw InputError(SymlinkRefusal(shown_));
  if (const int e = fs::RenameReplacing(dir_, temp_, name_); e != 0) throw InputError(ErrnoText(shown_, e));
}

}  // namespace tools
