// The page's digest worker (digest.js): one SHA-256 of the installer-file
// library, fed the bytes the worker copies into `veld_digest_buffer`, so
// that a check trailer's large digests run beside the decoder.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>

#include "installer_file/digest.h"

namespace {
constexpr size_t kBuffer = size_t{4} << 20;
uint8_t g_buffer[kBuffer];
installer_file::Sha256 g_sha;
installer_file::Sha256::Digest g_digest;
}  // namespace

extern "C" {

// Where the worker puts up to veld_digest_buffer_size() bytes.
EMSCRIPTEN_KEEPALIVE uint8_t* veld_digest_buffer() { return g_buffer; }
EMSCRIPTEN_KEEPALIVE int veld_digest_buffer_size() { return static_cast<int>(kBuffer); }
EMSCRIPTEN_KEEPALIVE void veld_digest_begin() { g_sha = installer_file::Sha256(); }
EMSCRIPTEN_KEEPALIVE void veld_digest_update(int size) { g_sha.Update(g_buffer, static_cast<size_t>(size)); }
// The 32 bytes of the digest of everything fed since veld_digest_begin.
EMSCRIPTEN_KEEPALIVE const uint8_t* veld_digest_end() {
  g_digest = g_sha.Final();
  return g_digest.data();
}

}  // extern "C"
