// Signed installers: minisign keys (Ed25519) and the check trailer's
// signature. The signature is Ed25519 over a 72-byte message: the 8 bytes
// "VELDSIG\x1A", then BLAKE2b-512 of the trailer's bytes that
// trailer::SignedSpans names, so the key ID, the digests, the records and
// every length are covered, and a prehash keeps a trailer of millions of
// records out of memory. The message is never 64 bytes long, so it is no
// file that minisign signs by its prehash.
//
// The crypto is libsodium's, and this part of the library alone links it;
// built without it (veld.exe, where no libsodium is packaged for the cross
// compiler; a WebAssembly build) it reads key IDs from trailers but neither
// signs nor verifies, and says so. Keys come as the text of their files:
// reading the files is the caller's.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer_file/source.h"
#include "installer_file/trailer.h"

namespace installer_file::signing {

// Whether this build can sign and verify.
bool Available();
// Why it cannot, when it cannot.
inline constexpr const char* kUnavailable =
    "this veld was built without libsodium, so it can neither sign installers nor verify signatures";

// Memory for secrets: locked, not swapped out where the system allows it,
// zeroed when freed (with libsodium; zeroed plain memory without).
class SecretBytes {
 public:
  explicit SecretBytes(size_t size);
  ~SecretBytes();
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  uint8_t* data() const { return p_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  uint8_t* p_;
};

struct PublicKey {
  trailer::KeyId id{};
  std::array<uint8_t, 32> key{};
  std::string source;  // the file, or "the key given" for its base64 line
};
// The key in the text of a public key file as minisign writes it (or in
// its base64 line alone); nothing when the text holds none.
std::optional<PublicKey> ParsePublicKey(const uint8_t* text, size_t size);

// A minisign secret key, in SecretBytes.
class SecretKey {
 public:
  virtual ~SecretKey() = default;
  virtual const trailer::KeyId& id() const = 0;
  virtual trailer::SignatureBytes Sign(const std::vector<uint8_t>& trailer) const = 0;
};
// Asked for the password of a protected key, once its settings proved
// usable: the password's bytes and (in `size`) their count. It may throw
// its own exception.
using PasswordSource = std::function<std::unique_ptr<SecretBytes>(size_t& size)>;
// The key in the text of a secret key file as minisign -G writes it;
// `name` is how the problem lines (kBadKey) name the file.
Status ParseSecretKey(const uint8_t* text, size_t size, const std::string& name, const PasswordSource& password,
                      std::unique_ptr<SecretKey>& key);

// Whether `signature` over the trailer of `length` bytes at offset
// `start` of `source` is `key`'s (`good`).
Status Verify(const PublicKey& key, const Source& source, int64_t start, int64_t length,
              const trailer::SignatureBytes& signature, bool& good);

// Why the installer is not signed by `key`, in a line without the file's
// name (`problem`; "" when it is). `trailer`: an intact check trailer of
// `length` bytes at `start`, with `signature` if it has one.
Status Problem(const PublicKey& key, const Source& source, bool trailer, int64_t start, int64_t length,
               const std::optional<trailer::Signature>& signature, std::string& problem);

}  // namespace installer_file::signing
