// Signed installers: minisign keys (Ed25519) and the check trailer's
// signature. The signature is Ed25519 over a 72-byte message: the 8 bytes
// "VELDSIG\x1A", then BLAKE2b-512 of the trailer's bytes that
// trailer::SignedSpans names, so the key ID, the digests, the records and
// every length are covered, and a prehash keeps a trailer of millions of
// records out of memory. The message is never 64 bytes long, so it is no
// file that minisign signs by its prehash.
//
// The crypto is libsodium's; a veld built without it (veld.exe, where no
// libsodium is packaged for the cross compiler) reads key IDs from
// trailers but neither signs nor verifies, and says so.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/trailer.h"

namespace tools {

class InputFile;

namespace signing {

// Whether this veld can sign and verify.
bool Available();

struct PublicKey {
  trailer::KeyId id{};
  std::array<uint8_t, 32> key{};
  std::string source;  // the file, or "the key given" for its base64 line
};
// `arg`: a public key file as minisign writes it, or its base64 line
// itself. Throws InputError naming the file.
PublicKey ReadPublicKey(const std::string& arg);

// A minisign secret key, in locked memory that is wiped when it goes.
class SecretKey {
 public:
  virtual ~SecretKey() = default;
  virtual const trailer::KeyId& id() const = 0;
  virtual trailer::SignatureBytes Sign(const std::vector<uint8_t>& trailer) const = 0;
};
// `path`: a secret key as minisign -G writes it. When it is protected by a
// password, the first line of `password_file` is the password, or, without
// one, the terminal asks for it. Throws InputError naming the file.
std::unique_ptr<SecretKey> ReadSecretKey(const std::string& path, const std::string& password_file);

// Whether `signature` over the trailer of `length` bytes at file offset
// `start` is `key`'s.
bool Verify(const PublicKey& key, const InputFile& file, int64_t start, int64_t length,
            const trailer::SignatureBytes& signature);

// Why the installer is not signed by `key`, in a line without the file's
// name; "" when it is. `trailer`: an intact check trailer of `length`
// bytes at `start`, with `signature` if it has one.
std::string Problem(const PublicKey& key, const InputFile& file, bool trailer, int64_t start, int64_t length,
                    const std::optional<trailer::Signature>& signature);

}  // namespace signing
}  // namespace tools
