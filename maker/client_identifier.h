#pragma once

// The name by which the program introduces itself to the maker service.

#include <string_view>

#include "text/gbk_text.h"

namespace shelf {

/// 32 upper-case hexadecimal characters: the MD5 of a fixed salt, the machine id and the user
/// name. Only the digest leaves the machine; neither raw value can be read back from it.
Text derive_client_identifier(std::string_view machine_id, std::string_view user_name);

/// `derive_client_identifier` for this machine and the effective user: stable across runs of
/// one user on one machine, different for another user. The machine id comes from
/// /etc/machine-id (or /var/lib/dbus/machine-id, or the host name when neither exists).
Text client_identifier();

}  // namespace shelf
