/*
 * Turns the key arguments of commands into key objects, throwing InputError when signing is
 * unavailable or the input will not do. A public key may be given as its base64 text or as a file,
 * a secret key only as a file. File contents pass through ReadSmall, which caps their size and
 * keeps them in SecretBytes. For a secret key the parser gets a callback, through which a password
 * is fetched from a file or the terminal.
 */
#include "tools/commands/key_files.h"

#include <cerrno>
#include <cstring>

#include "installer_file/source.h"
#include "tools/commands/cli.h"
#include "tools/commands/input_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace tools {
namespace {

using installer_file::signing::SecretBytes;
namespace signing = installer_file::signing;

// A key file is two short lines; more is no key.
constexpr size_t kMaxKeyFile = 4096;
// The tests use >=, so the longest password accepted is 1023 bytes.
constexpr size_t kMaxPassword = 1024;

// The whole of a small file, into memory for secrets (a secret key
// unprotected by a password is its own text). `*size` is how much it holds.
std::unique_ptr<SecretBytes> ReadSmall(const std::string& path, const char* what, size_t* size) {
  const InputFile file(path);
  // Checked before allocating, so a large file named by mistake is not read: 4096 bytes pass, 4097
  // do not.
  if (file.size() > static_cast<int64_t>(kMaxKeyFile)) {
    throw InputError(file.name() + ": " + std::to_string(file.size()) + " bytes, too large for " + what);
  }
  auto buf = std::make_unique<SecretBytes>(static_cast<size_t>(file.size()));
  Check(installer_file::ReadAll(file, 0, buf->data(), static_cast<size_t>(file.size())));
  *size = static_cast<size_t>(file.size());
  return buf;
}

// The password from the first line of `path`, or from the terminal.
std::unique_ptr<SecretBytes> Password(const std::string& key_name, const std::string& path, size_t* size) {
  auto pw = std::make_unique<SecretBytes>(kMaxPassword);
  size_t n = 0;
  if (!path.empty()) {
    size_t got = 0;
    const std::unique_ptr<SecretBytes> text = ReadSmall(path, "a password file", &got);
    while (n < got && text->data()[n] != '\n') ++n;
    // A line ending of CR LF loses both: for "abc\r\n" n stops at 4 and drops to 3. An empty first
    // line gives an empty password.
    if (n > 0 && text->data()[n - 1] == '\r') --n;
    // Also what keeps the copy below within pw.
    if (n >= kMaxPassword) throw InputError(Shown(path) + ": the password is too long");
    std::memcpy(pw->data(), text->data(), n);
    *size = n;
    return pw;
  }
#ifdef _WIN32
  throw InputError(key_name + ": the key is protected by a password; give it with --password-file FILE");
#else
  // The terminal itself rather than standard input, so the prompt works when that is redirected.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    throw InputError(key_name + ": the key is protected by a password, and there is no terminal to ask for it; "
                     "give --password-file FILE");
  }
  termios old{};
  const bool echo_off = tcgetattr(tty, &old) == 0;
  if (echo_off) {
    termios quiet = old;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // ECHONL still shows the Enter key's newline, so later output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  const std::string prompt = "Password for " + key_name + ": ";
  [[maybe_unused]] ssize_t w = write(tty, prompt.data(), prompt.size());
  bool ended = false;
  for (;;) {
    uint8_t c = 0;
    const ssize_t r = read(tty, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || c == '\n') {
      ended = r > 0;
      break;
    }
    // Past the buffer, bytes are counted but not stored. The line is thus read to its end and
    // refused below rather than cut short.
    if (n < kMaxPassword) pw->data()[n] = c;
    ++n;
  }
  // Restored and closed before the refusals below throw, so they leave echo as it was. If the
  // settings could not be read, there is nothing to put back.
  if (echo_off) tcsetattr(tty, TCSAFLUSH, &old);
  close(tty);
  // End of input before Enter counts as no password, even after some characters.
  if (!ended) throw InputError(key_name + ": no password was given");
  if (n >= kMaxPassword) throw InputError(key_name + ": the password is too long");
  if (n > 0 && pw->data()[n - 1] == '\r') --n;
  *size = n;
  return pw;
#endif
}

}  // namespace

signing::PublicKey ReadPublicKey(const std::string& arg) {
  if (!signing::Available()) throw InputError(std::string("--key: ") + signing::kUnavailable);
  // The base64 line itself: 56 characters that decode to a key. No key
  // file is named like that, and the text alone decides.
  if (arg.size() == 56) {
    // If the 56 characters do not parse, the argument is tried as a path below.
    if (std::optional<signing::PublicKey> key =
            signing::ParsePublicKey(reinterpret_cast<const uint8_t*>(arg.data()), arg.size())) {
      key->source = "the key given";
      return *key;
    }
  }
  size_t size = 0;
  const std::unique_ptr<SecretBytes> text = ReadSmall(arg, "a public key", &size);
  std::optional<signing::PublicKey> key = signing::ParsePublicKey(text->data(), size);
  if (!key) {
    throw InputError(Shown(arg) + ": not a minisign public key (an \"untrusted comment:\" line, then the key's "
                     "base64 line)");
  }
  key->source = Shown(arg);
  return *key;
}

std::unique_ptr<signing::SecretKey> ReadSecretKey(const std::string& path, const std::string& password_file) {
  if (!signing::Available()) throw InputError(std::string("--sign: ") + signing::kUnavailable);
  const std::string name = Shown(path);
  size_t size = 0;
  const std::unique_ptr<SecretBytes> text = ReadSmall(path, "a secret key", &size);
  std::unique_ptr<signing::SecretKey> key;
  // Password runs only if the parser calls for it, so a key that needs none brings no prompt.
  Check(signing::ParseSecretKey(text->data(), size, name,
                                [&](size_t& pw_size) { return Password(name, password_file, &pw_size); }, key));
  return key;
}

}  // namespace tools
