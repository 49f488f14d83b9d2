#include "tools/commands/input_file.h"

#include <algorithm>
#include <vector>

#include "bundle/bundle_header.h"
#include "codec/lzhuf.h"
#include "installer_file/trailer.h"
#include "tools/commands/cli.h"
#include "tools/commands/progress.h"

namespace tools {

InputFile::InputFile(const std::string& path, bool spool, Progress* progress) : name_(Shown(path)) {
  fs::Info st;
  if (path == "-") {
    handle_ = fs::StandardInput();
    if (const int err = fs::StatHandle(handle_, &st); err != 0) throw InputError(ErrnoText(name_, err));
    if (spool && st.kind != fs::Kind::kFile && st.kind != fs::Kind::kFolder) {
      Spool(progress);
      if (const int err = fs::StatHandle(handle_, &st); err != 0) {
        fs::Close(handle_);
        throw InputError(ErrnoText(name_, err));
      }
    }
  } else {
    // Refused before opening when possible: opening a device can act on it.
    if (fs::StatPath(path, &st) == 0 && st.kind != fs::Kind::kFile && st.kind != fs::Kind::kFolder) {
      throw InputError(name_ + ": not a regular file");
    }
    if (const int err = fs::OpenInput(path, &handle_, &st); err != 0) throw InputError(ErrnoText(name_, err));
    owned_ = true;
  }
  try {
    Check(st);
  } catch (...) {
    if (owned_) fs::Close(handle_);
    throw;
  }
}

void InputFile::Check(const fs::Info& st) {
  if (st.kind == fs::Kind::kFolder) throw InputError(name_ + ": is a directory");
  regular_ = st.kind == fs::Kind::kFile;
  if (owned_ && !regular_) throw InputError(name_ + ": not a regular file");
  size_ = regular_ ? st.size : 0;
  mode_ = st.mode;
  key_ = st.key;
}

namespace {

// The most an installer can hold once its stream's stated length is
// known: the program, the 4-byte length, under 3 code bytes for each byte
// it states (a literal's code is at most 21 bits, a match's 35 for 3 bytes
// or more), a little for the last piece, and a check trailer with a
// record for each member (each takes 30 bytes of the Bundle or more). No
// installer is longer than its own file layer's 2147483647 bytes.
int64_t InstallerBound(int64_t stated) {
  const int64_t bundle = std::max<int64_t>(stated, 0);
  const int64_t most = bundle::PayloadOffset + 4 + 3 * bundle + 16 + installer_file::trailer::SizeFor(bundle / 30 + 1);
  return std::min<int64_t>(most, lzhuf::MaxStreamLength);
}

}  // namespace

// The file has no name from the start, so no path of the run can leave
// it behind. An endless pipe stops where no installer could go on.
void InputFile::Spool(Progress* progress) {
  fs::Handle spool = fs::kNoHandle;
  if (const int err = fs::CreateAnonymous(&spool); err != 0) {
    throw InputError(ErrnoText("temporary file for " + name_, err));
  }
  std::vector<char> buf(size_t{1} << 16);
  int64_t copied = 0;
  int64_t bound = lzhuf::MaxStreamLength;
  bool stated = false;
  uint8_t header[4] = {0, 0, 0, 0};
  try {
    for (;;) {
      size_t n = 0;
      if (const int err = fs::Read(handle_, buf.data(), buf.size(), &n); err != 0) {
        throw InputError(ErrnoText(name_, err));
      }
      if (n == 0) break;
      // The stream's length, from the bytes that hold it.
      for (size_t i = 0; i < n && !stated; ++i) {
        const int64_t at = copied + static_cast<int64_t>(i) - bundle::PayloadOffset;
        if (at >= 0 && at < 4) header[at] = static_cast<uint8_t>(buf[i]);
        if (at == 3) {
          stated = true;
          bound = InstallerBound(lzhuf::StreamLengthOf(header));
        }
      }
      copied += static_cast<int64_t>(n);
      if (copied > bound) {
        throw InputError(name_ + ": stopped after " + std::to_string(copied) + " bytes, more than the " +
                         std::to_string(bound) + " an installer " +
                         (bound < lzhuf::MaxStreamLength
                              ? "whose stream states " + std::to_string(lzhuf::StreamLengthOf(header)) + " bytes holds"
                              : "holds"));
      }
      if (progress) progress->Update(copied, 0);
      WriteAll(spool, buf.data(), n, "temporary file for " + name_);
    }
  } catch (...) {
    fs::Close(spool);
    throw;
  }
  handle_ = spool;
  owned_ = true;
}

void RefuseTerminalInput(const std::string& command, const std::string& path) {
  if (path == "-" && fs::IsTerminal(fs::StandardInput())) {
    throw UsageError(command + ": standard input is a terminal; give a file, or redirect or pipe one in");
  }
}

InputFile::~InputFile() {
  if (owned_) fs::Close(handle_);
}

int InputFile::Read(int64_t offset, uint8_t* out, size_t size, size_t* got) const {
  return regular_ ? fs::ReadAt(handle_, out, size, offset, got) : fs::Read(handle_, out, size, got);
}

std::string InputFile::ErrorLine(int error) const { return ErrnoText(name_, error); }

}  // namespace tools
