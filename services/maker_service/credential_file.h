#pragma once

// The credential pool the service hands out, read from a plain text file: one credential per
// line, an 8-character key and a 32-character secret (ASCII letters and digits) separated by
// spaces or tabs; blank lines and lines starting with "#" are ignored. Characters 4 to 6 of
// the first key announce the current release ("356" for 3.56).

#include <filesystem>
#include <string>

#include "maker/credential.h"

namespace shelf {

struct CredentialFileLoad {
    CredentialPool pool;
    std::string error;  ///< names the file and line; never quotes a secret
    bool ok() const { return error.empty(); }
};

/// Pure form, on the file's bytes.
CredentialFileLoad parse_credential_file(std::string_view bytes);
CredentialFileLoad load_credential_file(const std::filesystem::path& path);

}  // namespace shelf
