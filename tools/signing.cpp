/*
 * Signs an installer's check trailer and verifies such signatures with minisign's Ed25519 keys,
 * through libsodium; a build without that library gets stubs that refuse. Key files are read into
 * locked memory, their base64 line is decoded, and a password-protected secret key is decrypted in
 * place and proved before an object that can sign is made from it. Signing and verifying both
 * build their message through one template, which hashes the spans the trailer format names, so
 * the two cannot drift apart. Problem sits on top and turns a verification into the text to show,
 * an empty string meaning that the signature holds.
 */
#include "tools/signing.h"

#include <cerrno>
#include <cstring>

#include "tools/commands/cli.h"
#include "tools/payload.h"

#if VELD_SIGNING
#include <sodium.h>
#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif
#endif

namespace tools::signing {
namespace {

constexpr const char* kNoLibrary =
    "this veld was built without libsodium, so it can neither sign installers nor verify signatures";

}  // namespace

#if !VELD_SIGNING

// In this build both key readers throw, so a command that needs a key ends there with the reason.
// Verify answers false, so no signature passes if it is reached all the same.
bool Available() { return false; }
PublicKey ReadPublicKey(const std::string&) { throw InputError(std::string("--key: ") + kNoLibrary); }
std::unique_ptr<SecretKey> ReadSecretKey(const std::string&, const std::string&) {
  throw InputError(std::string("--sign: ") + kNoLibrary);
}
bool Verify(const PublicKey&, const InputFile&, int64_t, int64_t, const trailer::SignatureBytes&) { return false; }

#else

namespace {

// Exactly 8 characters with no terminating NUL, so sizeof counts just the bytes that go into the
// message.
constexpr char kContext[8] = {'V', 'E', 'L', 'D', 'S', 'I', 'G', '\x1A'};
constexpr size_t kMessageSize = sizeof kContext + crypto_generichash_blake2b_BYTES_MAX;
// The message is 8 + 64 = 72 bytes. Minisign's prehashed mode signs a bare 64-byte BLAKE2b hash
// with the same kind of key; the different length keeps a signature made for one use from passing
// as the other.
static_assert(kMessageSize != 64);
// A key file is two short lines; more is no key.
constexpr size_t kMaxKeyFile = 4096;
// One more than the longest password taken: 1023 bytes pass, 1024 are refused.
constexpr size_t kMaxPassword = 1024;
// The most memory a key's scrypt may ask for: minisign's own setting
// takes 1 GiB.
constexpr uint64_t kMaxScryptMemory = uint64_t{1} << 30;

// Must run before any Secure is made, since sodium_malloc relies on it. Calling it again does no
// harm: sodium_init then returns 1, and only a negative result is a failure.
void Init() {
  if (sodium_init() < 0) throw InputError("libsodium cannot be initialised");
}

// Bytes in memory of libsodium's: locked, not swapped out where the
// system allows it, zeroed when freed.
class Secure {
 public:
  // An empty file asks for 0 bytes; one is allocated then, so that a null pointer can only mean
  // failure, while size() still says 0.
  explicit Secure(size_t size) : size_(size), p_(static_cast<uint8_t*>(sodium_malloc(size == 0 ? 1 : size))) {
    if (!p_) throw std::bad_alloc();
  }
  ~Secure() { sodium_free(p_); }
  Secure(const Secure&) = delete;
  Secure& operator=(const Secure&) = delete;
  uint8_t* data() const { return p_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  uint8_t* p_;
};

// Little-endian whatever the machine: the loop starts at the highest byte. The bytes 0, 0, 0,
// 0x40, 0, 0, 0, 0 give 0x40000000, which is 1 GiB.
uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The whole of a small file, into secure memory (a secret key unprotected
// by a password is its own text). `*size` is how much it holds.
std::unique_ptr<Secure> ReadSmall(const std::string& path, const char* what, size_t* size) {
  const InputFile file(path);
  // Checked before the allocation, so a large file named by mistake is neither read nor given
  // locked memory: 4096 bytes pass, 4097 do not.
  if (file.size() > static_cast<int64_t>(kMaxKeyFile)) {
    throw InputError(file.name() + ": " + std::to_string(file.size()) + " bytes, too large for " + what);
  }
  auto buf = std::make_unique<Secure>(static_cast<size_t>(file.size()));
  if (!trailer::ReadAt(file, 0, buf->data(), static_cast<size_t>(file.size()))) {
    throw InputError(file.name() + ": changed while being read");
  }
  *size = static_cast<size_t>(file.size());
  return buf;
}

// The base64 line of a key file: the first line that is not empty and not
// an "untrusted comment:", decoded into `out` (exactly out_size bytes).
bool KeyLine(const uint8_t* text, size_t size, uint8_t* out, size_t out_size) {
  // The first line that is neither blank nor a comment decides alone: if it does not decode, later
  // lines are not tried. Minisign's public and secret key files share this layout, and out_size
  // tells them apart.
  constexpr std::string_view kComment = "untrusted comment:";
  size_t at = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    size_t stop = end;
    // Lets a file with CRLF line ends through; a line of just CR counts as empty.
    if (stop > at && text[stop - 1] == '\r') --stop;
    const std::string_view line(reinterpret_cast<const char*>(text + at), stop - at);
    if (!line.empty() && line.substr(0, kComment.size()) != kComment) {
      size_t got = 0;
      const char* last = nullptr;
      // With an end pointer given, sodium_base642bin stops at the first foreign character without
      // failing. The comparison with the line's end is therefore what refuses trailing blanks or
      // other text, and the comparison of sizes what refuses a key that is too short.
      return sodium_base642bin(out, out_size, line.data(), line.size(), nullptr, &got, &last,
                               sodium_base64_VARIANT_ORIGINAL) == 0 &&
             got == out_size && last == line.data() + line.size();
    }
    at = end + 1;
  }
  return false;
}

// A public key: "Ed", the key ID, the 32-byte key.
constexpr size_t kPublicKeySize = 2 + 8 + 32;

// `raw` must hold kPublicKeySize bytes: the method at 0, the ID at 2, the key at 10. `key` is
// touched only once the method matches, and its source is left to the caller.
bool ParsePublic(const uint8_t* raw, PublicKey& key) {
  if (std::memcmp(raw, trailer::kEd25519, 2) != 0) return false;
  std::memcpy(key.id.data(), raw + 2, key.id.size());
  std::memcpy(key.key.data(), raw + 10, key.key.size());
  return true;
}

// A secret key file's line: the signature method "Ed", the password's
// method ("Sc" scrypt or two zero bytes), the checksum's "B2", scrypt's
// salt, operations and memory limits, then, encrypted with scrypt's
// output, the key ID, the 64-byte secret key and a BLAKE2b-256 checksum
// of "Ed", the key ID and the secret key.
constexpr size_t kSaltAt = 6, kOpsAt = kSaltAt + 32, kMemAt = kOpsAt + 8, kKeyAt = kMemAt + 8;
// 8 + 64 + 32 = 104 bytes. This is also the length of scrypt output needed to decrypt the part,
// which starts at 6 + 32 + 8 + 8 = 54, so the whole line decodes to 158 bytes.
constexpr size_t kSecretPart = 8 + crypto_sign_SECRETKEYBYTES + 32;
constexpr size_t kSecretKeySize = kKeyAt + kSecretPart;

// The password from the first line of `path`, or from the terminal.
std::unique_ptr<Secure> Password(const std::string& key_name, const std::string& path, size_t* size) {
  // The result is not NUL-terminated: `*size` is its length, and 0, an empty password, is allowed.
  auto pw = std::make_unique<Secure>(kMaxPassword);
  size_t n = 0;
  if (!path.empty()) {
    size_t got = 0;
    const std::unique_ptr<Secure> text = ReadSmall(path, "a password file", &got);
    while (n < got && text->data()[n] != '\n') ++n;
    if (n > 0 && text->data()[n - 1] == '\r') --n;
    if (n >= kMaxPassword) throw InputError(Shown(path) + ": the password is too long");
    std::memcpy(pw->data(), text->data(), n);
    *size = n;
    return pw;
  }
#ifdef _WIN32
  throw InputError(key_name + ": the key is protected by a password; give it with --password-file FILE");
#else
  // The terminal itself is opened, not standard input, so the question works when standard input
  // is redirected.
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    throw InputError(key_name + ": the key is protected by a password, and there is no terminal to ask for it; "
                     "give --password-file FILE");
  }
  termios old{};
  const bool echo_off = tcgetattr(tty, &old) == 0;
  if (echo_off) {
    // ECHONL still shows the final newline, so later output starts on its own line. TCSAFLUSH
    // drops what was typed before echo went off.
    termios quiet = old;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  const std::string prompt = "Password for " + key_name + ": ";
  [[maybe_unused]] ssize_t w = write(tty, prompt.data(), prompt.size());
  bool ended = false;
  // Single bytes go straight into locked memory, with no stdio buffer to keep a copy.
  for (;;) {
    uint8_t c = 0;
    const ssize_t r = read(tty, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || c == '\n') {
      // Only a newline ends a password; at end of input or on an error, what was typed so far is
      // not used.
      ended = r > 0;
      break;
    }
    // Bytes past the buffer are counted but not stored. The line is thus read to its end, and the
    // length test below sees that it was too long.
    if (n < kMaxPassword) pw->data()[n] = c;
    ++n;
  }
  // Restored before any of the throws below, which would otherwise leave the terminal without
  // echo.
  if (echo_off) tcsetattr(tty, TCSAFLUSH, &old);
  close(tty);
  if (!ended) throw InputError(key_name + ": no password was given");
  if (n >= kMaxPassword) throw InputError(key_name + ": the password is too long");
  if (n > 0 && pw->data()[n - 1] == '\r') --n;
  *size = n;
  return pw;
#endif
}

// Owns the decoded key line for as long as signing may be needed. The line must be decrypted and
// checked before it is handed over, because the constructor copies the key ID out of it.
class SodiumSecretKey : public SecretKey {
 public:
  explicit SodiumSecretKey(std::unique_ptr<Secure> raw) : raw_(std::move(raw)) {
    std::memcpy(id_.data(), raw_->data() + kKeyAt, id_.size());
  }
  const trailer::KeyId& id() const override { return id_; }
  trailer::SignatureBytes Sign(const std::vector<uint8_t>& trailer) const override;
  // Points at the 64 secret bytes inside the locked memory, after the 8-byte ID, so no copy of
  // them is made here.
  const uint8_t* secret() const { return raw_->data() + kKeyAt + 8; }

 private:
  std::unique_ptr<Secure> raw_;  // the decoded key line, decrypted
  trailer::KeyId id_{};
};

// The message signed for the trailer `bytes` (in memory or from a file).
template <typename Feed>
void Message(int64_t length, const Feed& feed, uint8_t (&message)[kMessageSize]) {
  // `feed` is called once for each span, in order, and must hash exactly that span's bytes. The
  // spans follow from the length alone, so signer and verifier must pass the same length. The
  // result is the 8 context bytes followed by the 64-byte hash.
  crypto_generichash_blake2b_state st;
  crypto_generichash_blake2b_init(&st, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX);
  for (const trailer::Span& s : trailer::SignedSpans(length)) feed(st, s);
  std::memcpy(message, kContext, sizeof kContext);
  crypto_generichash_blake2b_final(&st, message + sizeof kContext, crypto_generichash_blake2b_BYTES_MAX);
}

// Spans count from the trailer's first byte, which is index 0 of the vector. The trailer must
// already have its final size, as the size settles which bytes are signed.
trailer::SignatureBytes SodiumSecretKey::Sign(const std::vector<uint8_t>& trailer) const {
  uint8_t message[kMessageSize];
  Message(static_cast<int64_t>(trailer.size()),
          [&](crypto_generichash_blake2b_state& st, const trailer::Span& s) {
            crypto_generichash_blake2b_update(&st, trailer.data() + s.begin, static_cast<size_t>(s.end - s.begin));
          },
          message);
  trailer::SignatureBytes sig{};
  crypto_sign_ed25519_detached(sig.data(), nullptr, message, sizeof message, secret());
  return sig;
}

}  // namespace

bool Available() { return true; }

PublicKey ReadPublicKey(const std::string& arg) {
  Init();
  PublicKey key;
  uint8_t raw[kPublicKeySize];
  // The base64 line itself: 56 characters that decode to a key. No key
  // file is named like that, and the text alone decides.
  if (arg.size() == 56 && KeyLine(reinterpret_cast<const uint8_t*>(arg.data()), arg.size(), raw, sizeof raw) &&
      ParsePublic(raw, key)) {
    // Names the key in Problem's messages in place of a file name.
    key.source = "the key given";
    return key;
  }
  size_t size = 0;
  const std::unique_ptr<Secure> text = ReadSmall(arg, "a public key", &size);
  if (!KeyLine(text->data(), size, raw, sizeof raw) || !ParsePublic(raw, key)) {
    throw InputError(Shown(arg) + ": not a minisign public key (an \"untrusted comment:\" line, then the key's "
                     "base64 line)");
  }
  key.source = Shown(arg);
  return key;
}

std::unique_ptr<SecretKey> ReadSecretKey(const std::string& path, const std::string& password_file) {
  Init();
  const std::string name = Shown(path);
  size_t size = 0;
  const std::unique_ptr<Secure> text = ReadSmall(path, "a secret key", &size);
  // Decoded, decrypted and kept in this one locked buffer, so the plain key never lies in ordinary
  // memory here.
  auto raw = std::make_unique<Secure>(kSecretKeySize);
  uint8_t* k = raw->data();
  if (!KeyLine(text->data(), size, k, kSecretKeySize) || std::memcmp(k, "Ed", 2) != 0 ||
      std::memcmp(k + 4, "B2", 2) != 0) {
    throw InputError(name + ": not a minisign secret key (an \"untrusted comment:\" line, then the key's base64 "
                     "line)");
  }
  const bool encrypted = std::memcmp(k + 2, "Sc", 2) == 0;
  if (!encrypted && (k[2] != 0 || k[3] != 0)) {
    throw InputError(name + ": a minisign secret key protected by a method this veld does not know");
  }
  if (encrypted) {
    const uint64_t ops = Le64(k + kOpsAt), mem = Le64(k + kMemAt);
    // Refused before the password is asked for, so nobody types one for a key that will not be
    // opened.
    if (mem > kMaxScryptMemory) {
      throw InputError(name + ": the key's password hashing asks for " + std::to_string(mem) +
                       " bytes of memory, more than the 1 GiB minisign uses");
    }
    size_t pw_size = 0;
    const std::unique_ptr<Secure> pw = Password(name, password_file, &pw_size);
    Secure stream(kSecretPart);
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), reinterpret_cast<const char*>(pw->data()),
                                           pw_size, k + kSaltAt, ops, static_cast<size_t>(mem)) != 0) {
      throw InputError(name + ": the key's password cannot be hashed (out of memory?)");
    }
    // XOR with the scrypt output undoes the encryption in place. A wrong password gives noise, not
    // an error; the checksum below finds it.
    for (size_t i = 0; i < kSecretPart; ++i) k[kKeyAt + i] ^= stream.data()[i];
  }
  // The checksum; minisign leaves it zero in a key without a password.
  const uint8_t* secret = k + kKeyAt + 8;
  const uint8_t* stored = secret + crypto_sign_SECRETKEYBYTES;
  uint8_t check[32];
  crypto_generichash_blake2b_state st;
  crypto_generichash_blake2b_init(&st, nullptr, 0, sizeof check);
  // Covers "Ed", then the ID and the secret key in one run of 72 bytes, skipping the password
  // method, salt and limits between them.
  crypto_generichash_blake2b_update(&st, k, 2);
  crypto_generichash_blake2b_update(&st, k + kKeyAt, 8 + crypto_sign_SECRETKEYBYTES);
  crypto_generichash_blake2b_final(&st, check, sizeof check);
  // The state was fed the secret key and lies on the ordinary stack, which is not wiped on its own
  // as a Secure is.
  sodium_memzero(&st, sizeof st);
  // A zero checksum counts only for a key without a password; after decryption it would be one
  // more sign of a wrong password.
  bool good = sodium_memcmp(check, stored, sizeof check) == 0 || (!encrypted && sodium_is_zero(stored, sizeof check));
  sodium_memzero(check, sizeof check);
  // Either way the public half must be the one its seed makes.
  if (good) {
    Secure pair(crypto_sign_PUBLICKEYBYTES + crypto_sign_SECRETKEYBYTES);
    // A libsodium secret key is a 32-byte seed followed by the public key. Making the pair again
    // from the seed and comparing the public half catches damage that a zero checksum cannot show;
    // with a mismatched half, signatures would not verify.
    crypto_sign_ed25519_seed_keypair(pair.data(), pair.data() + crypto_sign_PUBLICKEYBYTES, secret);
    good = sodium_memcmp(pair.data(), secret + crypto_sign_SEEDBYTES, crypto_sign_PUBLICKEYBYTES) == 0;
  }
  if (!good) {
    throw InputError(name + (encrypted ? ": wrong password for this key" : ": the secret key is damaged (its checksum fails)"));
  }
  return std::make_unique<SodiumSecretKey>(std::move(raw));
}

// `start` is the trailer's offset in the file and the spans are relative to it, hence start + at.
// False means that the signature does not match; a failed read throws instead, so it is not
// mistaken for a bad signature.
bool Verify(const PublicKey& key, const InputFile& file, int64_t start, int64_t length,
            const trailer::SignatureBytes& signature) {
  Init();
  uint8_t message[kMessageSize];
  std::vector<uint8_t> buf(size_t{1} << 16);
  Message(length,
          [&](crypto_generichash_blake2b_state& st, const trailer::Span& s) {
            for (int64_t at = s.begin; at < s.end;) {
              // Long spans are hashed in pieces of at most 64 KiB: 150000 bytes are read as 65536,
              // 65536 and 18928.
              const size_t n = static_cast<size_t>(std::min<int64_t>(s.end - at, static_cast<int64_t>(buf.size())));
              if (!trailer::ReadAt(file, start + at, buf.data(), n)) {
                throw InputError(file.name() + ": changed while being read");
              }
              crypto_generichash_blake2b_update(&st, buf.data(), n);
              at += static_cast<int64_t>(n);
            }
          },
          message);
  return crypto_sign_ed25519_verify_detached(signature.data(), message, sizeof message, key.key.data()) == 0;
}

#endif

// The parameter `trailer` does not hide the namespace, as a name before :: is looked up only among
// namespaces and types. The tests run in order: `signature` is not used until it is known to be
// there, and start and length matter only when there is a trailer.
std::string Problem(const PublicKey& key, const InputFile& file, bool trailer, int64_t start, int64_t length,
                    const std::optional<trailer::Signature>& signature) {
  if (!trailer) return "not signed: it has no check trailer, which would hold the signature";
  if (!signature) return "not signed: its check trailer holds no signature";
  const std::string want = trailer::KeyIdText(key.id), got = trailer::KeyIdText(signature->key_id);
  // Comparing IDs first gives a clearer answer than a failed verification would, and saves reading
  // the file. A matching ID proves nothing by itself; Verify decides.
  if (signature->key_id != key.id) {
    return "signed by key ID " + got + ", not by key ID " + want + " (" + key.source + ")";
  }
  if (!Verify(key, file, start, length, signature->bytes)) {
    return "bad signature: the check trailer does not verify with key ID " + want + " (" + key.source +
           "): it was changed after signing, or never signed by this key";
  }
  return "";
}

}  // namespace tools::signing
