// The key files of veld's --sign and --key, read from the host's files
// and the terminal, for the installer-file library's signing.
#pragma once
#include <memory>
#include <string>

#include "installer_file/signing.h"

namespace tools {

// `arg`: a public key file as minisign writes it, or its base64 line
// itself. Throws InputError naming the file.
installer_file::signing::PublicKey ReadPublicKey(const std::string& arg);

// `path`: a secret key as minisign -G writes it. When it is protected by a
// password, the first line of `password_file` is the password, or, without
// one, the terminal asks for it. Throws InputError naming the file.
std::unique_ptr<installer_file::signing::SecretKey> ReadSecretKey(const std::string& path,
                                                                  const std::string& password_file);

}  // namespace tools
