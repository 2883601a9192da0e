#pragma once

#include <vector>

#include "text/gbk_text.h"

namespace shelf {

/// One credential of the item interfaces: an 8-character key and a 32-character secret.
struct ApiCredential {
    Text key;
    Text secret;
    bool operator==(const ApiCredential&) const = default;
};

/// The ordered pool delivered by the maker service at start-up; read-only during a job.
/// Workers walk it round robin, each on its own.
using CredentialPool = std::vector<ApiCredential>;

}  // namespace shelf
