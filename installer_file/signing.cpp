/*
 * Turns minisign key files into keys, signs a check trailer with one and verifies such a
 * signature; VELD_SIGNING picks either stubs that refuse or the libsodium code. Signing and
 * verifying both build their message in Message, so they cover the same bytes whether the trailer
 * lies in memory or in a source. ParseSecretKey decodes, decrypts and checks a key inside
 * SecretBytes before it hands one out. Problem serves both builds: it runs Verify last, after the
 * cases that need no cryptography.
 */
#include "installer_file/signing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

#include "installer_file/failure.h"

#if VELD_SIGNING
#include <sodium.h>
#endif

namespace installer_file::signing {

#if !VELD_SIGNING

bool Available() { return false; }
// A size of 0 still allocates one byte, and the trailing parentheses zero the buffer.
SecretBytes::SecretBytes(size_t size) : size_(size), p_(new uint8_t[size == 0 ? 1 : size]()) {}
SecretBytes::~SecretBytes() {
  // Without volatile the compiler could drop these writes, as the memory is freed right after
  // them.
  volatile uint8_t* p = p_;
  for (size_t i = 0; i < size_; ++i) p[i] = 0;
  delete[] p_;
}
std::optional<PublicKey> ParsePublicKey(const uint8_t*, size_t) { return std::nullopt; }
Status ParseSecretKey(const uint8_t*, size_t, const std::string& name, const PasswordSource&,
                      std::unique_ptr<SecretKey>&) {
  return Status{Code::kBadKey, name + ": " + kUnavailable};
}
Status Verify(const PublicKey&, const Source&, int64_t, int64_t, const trailer::SignatureBytes&, bool& good) {
  good = false;
  return {};
}

#else

namespace {

constexpr char kContext[8] = {'V', 'E', 'L', 'D', 'S', 'I', 'G', '\x1A'};
// 8 + 64 = 72 bytes.
constexpr size_t kMessageSize = sizeof kContext + crypto_generichash_blake2b_BYTES_MAX;
static_assert(kMessageSize != 64);
// The most memory a key's scrypt may ask for: minisign's own setting
// takes 1 GiB.
constexpr uint64_t kMaxScryptMemory = uint64_t{1} << 30;

// sodium_init gives 0 the first time, 1 when it has already run and -1 on failure, so each entry
// point can call this without regard to the others.
bool Init() { return sodium_init() >= 0; }
constexpr const char* kNoInit = "libsodium cannot be initialised";

Status Bad(std::string line) { return Status{Code::kBadKey, std::move(line)}; }

uint64_t Le64(const uint8_t* p) {
  // Starts at the highest byte, p[7], and shifts it up: the bytes 00 01 and six zeros give 256.
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The base64 line of a key file: the first line that is not empty and not
// an "untrusted comment:", decoded into `out` (exactly out_size bytes).
bool KeyLine(const uint8_t* text, size_t size, uint8_t* out, size_t out_size) {
  constexpr std::string_view kComment = "untrusted comment:";
  size_t at = 0;
  while (at < size) {
    size_t end = at;
    while (end < size && text[end] != '\n') ++end;
    size_t stop = end;
    // Lets files with CRLF line ends decode too; the base64 decoder would stop at the CR.
    if (stop > at && text[stop - 1] == '\r') --stop;
    const std::string_view line(reinterpret_cast<const char*>(text + at), stop - at);
    if (!line.empty() && line.substr(0, kComment.size()) != kComment) {
      size_t got = 0;
      const char* last = nullptr;
      // The first candidate line settles the matter, and no later line is tried. It must decode to
      // exactly out_size bytes and be used up to its end, so a short key or text after the base64
      // fails.
      return sodium_base642bin(out, out_size, line.data(), line.size(), nullptr, &got, &last,
                               sodium_base64_VARIANT_ORIGINAL) == 0 &&
             got == out_size && last == line.data() + line.size();
    }
    // For a last line without a newline this is size + 1, which ends the loop as well.
    at = end + 1;
  }
  return false;
}

// A public key: "Ed", the key ID, the 32-byte key.
constexpr size_t kPublicKeySize = 2 + 8 + 32;

// Expects kPublicKeySize bytes in `raw`: the ID starts at 2 and the key at 2 + 8 = 10.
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
// 8 + 64 + 32 = 104 bytes are encrypted. They start at 54, after the salt at 6, the operations at
// 38 and the memory limit at 46, so the whole line decodes to 158 bytes.
constexpr size_t kSecretPart = 8 + crypto_sign_SECRETKEYBYTES + 32;
constexpr size_t kSecretKeySize = kKeyAt + kSecretPart;

class SodiumSecretKey : public SecretKey {
 public:
  // `raw` must be decrypted already, since the ID is copied out of the encrypted part. The body
  // reads raw_, because the parameter is empty after the move.
  explicit SodiumSecretKey(std::unique_ptr<SecretBytes> raw) : raw_(std::move(raw)) {
    std::memcpy(id_.data(), raw_->data() + kKeyAt, id_.size());
  }
  const trailer::KeyId& id() const override { return id_; }
  trailer::SignatureBytes Sign(const std::vector<uint8_t>& trailer) const override;
  // The 64 bytes after the key ID: the 32-byte seed, then the public key, which is the form
  // libsodium signs with.
  const uint8_t* secret() const { return raw_->data() + kKeyAt + 8; }

 private:
  std::unique_ptr<SecretBytes> raw_;  // the decoded key line, decrypted
  trailer::KeyId id_{};
};

// The message signed for the trailer `bytes` (in memory or from a file).
template <typename Feed>
void Message(int64_t length, const Feed& feed, uint8_t (&message)[kMessageSize]) {
  crypto_generichash_blake2b_state st;
  crypto_generichash_blake2b_init(&st, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX);
  // The order of the spans is part of what is signed; a feed must hash each one whole.
  for (const trailer::Span& s : trailer::SignedSpans(length)) feed(st, s);
  std::memcpy(message, kContext, sizeof kContext);
  crypto_generichash_blake2b_final(&st, message + sizeof kContext, crypto_generichash_blake2b_BYTES_MAX);
}

// The trailer must have its final length and fields before this call. Only the signature's own
// bytes, the CRC and the closing magic may change afterwards, as SignedSpans leaves them out.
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

SecretBytes::SecretBytes(size_t size) : size_(size), p_(nullptr) {
  // libsodium must be initialised before sodium_malloc is used. A throw here leaves nothing to
  // free, as the destructor does not run for an object whose constructor threw.
  if (!Init()) throw std::runtime_error(kNoInit);
  p_ = static_cast<uint8_t*>(sodium_malloc(size == 0 ? 1 : size));
  if (!p_) throw std::bad_alloc();
}
// sodium_free overwrites the memory before it releases it.
SecretBytes::~SecretBytes() { sodium_free(p_); }

std::optional<PublicKey> ParsePublicKey(const uint8_t* text, size_t size) {
  PublicKey key;
  uint8_t raw[kPublicKeySize];
  if (!Init() || !KeyLine(text, size, raw, sizeof raw) || !ParsePublic(raw, key)) return std::nullopt;
  return key;
}

// The key line is decoded straight into SecretBytes and decrypted in place, so the secret key gets
// no copy in ordinary memory here. `key` is set only on success; each failure returns before it is
// touched.
Status ParseSecretKey(const uint8_t* text, size_t size, const std::string& name, const PasswordSource& password,
                      std::unique_ptr<SecretKey>& key) {
  if (!Init()) return Bad(kNoInit);
  auto raw = std::make_unique<SecretBytes>(kSecretKeySize);
  uint8_t* k = raw->data();
  if (!KeyLine(text, size, k, kSecretKeySize) || std::memcmp(k, "Ed", 2) != 0 || std::memcmp(k + 4, "B2", 2) != 0) {
    return Bad(name + ": not a minisign secret key (an \"untrusted comment:\" line, then the key's base64 line)");
  }
  const bool encrypted = std::memcmp(k + 2, "Sc", 2) == 0;
  if (!encrypted && (k[2] != 0 || k[3] != 0)) {
    return Bad(name + ": a minisign secret key protected by a method this veld does not know");
  }
  if (encrypted) {
    const uint64_t ops = Le64(k + kOpsAt), mem = Le64(k + kMemAt);
    // The limit comes from the key file, so it is checked before the password is asked for and
    // before scrypt allocates.
    if (mem > kMaxScryptMemory) {
      return Bad(name + ": the key's password hashing asks for " + std::to_string(mem) +
                 " bytes of memory, more than the 1 GiB minisign uses");
    }
    size_t pw_size = 0;
    const std::unique_ptr<SecretBytes> pw = password(pw_size);
    SecretBytes stream(kSecretPart);
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), reinterpret_cast<const char*>(pw->data()),
                                           pw_size, k + kSaltAt, ops, static_cast<size_t>(mem)) != 0) {
      return Bad(name + ": the key's password cannot be hashed (out of memory?)");
    }
    // XOR with scrypt's output decrypts. A wrong password is not noticed here: it yields other
    // bytes, which the checksum below rejects.
    for (size_t i = 0; i < kSecretPart; ++i) k[kKeyAt + i] ^= stream.data()[i];
  }
  // The checksum; minisign leaves it zero in a key without a password.
  const uint8_t* secret = k + kKeyAt + 8;
  const uint8_t* stored = secret + crypto_sign_SECRETKEYBYTES;
  uint8_t check[32];
  crypto_generichash_blake2b_state st;
  crypto_generichash_blake2b_init(&st, nullptr, 0, sizeof check);
  crypto_generichash_blake2b_update(&st, k, 2);
  crypto_generichash_blake2b_update(&st, k + kKeyAt, 8 + crypto_sign_SECRETKEYBYTES);
  crypto_generichash_blake2b_final(&st, check, sizeof check);
  sodium_memzero(&st, sizeof st);
  // An all-zero checksum counts only for a key without a password; an encrypted one must match.
  // The comparison takes the same time wherever the bytes differ.
  bool good = sodium_memcmp(check, stored, sizeof check) == 0 || (!encrypted && sodium_is_zero(stored, sizeof check));
  sodium_memzero(check, sizeof check);
  // Either way the public half must be the one its seed makes.
  if (good) {
    // Matters most where the checksum is zero and so proves nothing: the key pair is made anew
    // from the first 32 bytes and its public key compared with the last 32.
    SecretBytes pair(crypto_sign_PUBLICKEYBYTES + crypto_sign_SECRETKEYBYTES);
    crypto_sign_ed25519_seed_keypair(pair.data(), pair.data() + crypto_sign_PUBLICKEYBYTES, secret);
    good = sodium_memcmp(pair.data(), secret + crypto_sign_SEEDBYTES, crypto_sign_PUBLICKEYBYTES) == 0;
  }
  if (!good) {
    return Bad(name + (encrypted ? ": wrong password for this key" : ": the secret key is damaged (its checksum fails)"));
  }
  key = std::make_unique<SodiumSecretKey>(std::move(raw));
  return {};
}


// A signature that does not match is no failure: the status stays ok and `good` is false. The
// status fails when libsodium cannot start or the source cannot be read.
Status Verify(const PublicKey& key, const Source& source, int64_t start, int64_t length,
              const trailer::SignatureBytes& signature, bool& good) {
  good = false;
  if (!Init()) return Bad(kNoInit);
  uint8_t message[kMessageSize];
  std::vector<uint8_t> buf(size_t{1} << 16);
  // ReadAllAt reports trouble by throwing, and Guarded gives it back as a status.
  const Status read = Guarded([&] {
    Message(length,
            [&](crypto_generichash_blake2b_state& st, const trailer::Span& s) {
              for (int64_t at = s.begin; at < s.end;) {
                // Spans count from the trailer's start, hence start + at below. A span of 100,000
                // bytes is hashed as 65,536 and then 34,464.
                const size_t n = static_cast<size_t>(std::min<int64_t>(s.end - at, static_cast<int64_t>(buf.size())));
                ReadAllAt(source, start + at, buf.data(), n);
                crypto_generichash_blake2b_update(&st, buf.data(), n);
                at += static_cast<int64_t>(n);
              }
            },
            message);
  });
  if (!read.ok()) return read;
  good = crypto_sign_ed25519_verify_detached(signature.data(), message, sizeof message, key.key.data()) == 0;
  return {};
}

#endif

Status Problem(const PublicKey& key, const Source& source, bool trailer, int64_t start, int64_t length,
               const std::optional<trailer::Signature>& signature, std::string& problem) {
  problem.clear();
  if (!trailer) {
    problem = "not signed: it has no check trailer, which would hold the signature";
    return {};
  }
  if (!signature) {
    problem = "not signed: its check trailer holds no signature";
    return {};
  }
  const std::string want = trailer::KeyIdText(key.id), got = trailer::KeyIdText(signature->key_id);
  // The ID only says which key to try, so that the line can name the other key; a matching ID
  // proves nothing until Verify has run.
  if (signature->key_id != key.id) {
    problem = "signed by key ID " + got + ", not by key ID " + want + " (" + key.source + ")";
    return {};
  }
  bool good = false;
  if (Status s = Verify(key, source, start, length, signature->bytes, good); !s.ok()) return s;
  if (!good) {
    problem = "bad signature: the check trailer does not verify with key ID " + want + " (" + key.source +
              "): it was changed after signing, or never signed by this key";
  }
  return {};
}

}  // namespace installer_file::signing
