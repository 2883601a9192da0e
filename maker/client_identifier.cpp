#include "maker/client_identifier.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace shelf {

namespace {

// Salting keeps the identifier from being the well-known MD5 of the bare machine id.
constexpr std::string_view CLIENT_ID_SALT = "shelf-mirror-client|";

std::string first_line_of(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

std::string machine_id() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = first_line_of(path);
        if (!id.empty()) return id;
    }
    std::array<char, 256> host{};
    if (::gethostname(host.data(), host.size() - 1) == 0) return std::string(host.data());
    return {};
}

std::string user_name() {
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return found->pw_name;
    for (const char* variable : {"USER", "LOGNAME"}) {
        if (const char* value = std::getenv(variable); value && *value) return value;
    }
    return "uid" + std::to_string(uid);
}

}  // namespace

Text derive_client_identifier(std::string_view machine_id_text, std::string_view user) {
    return to_upper_ascii(md5_hex(Text(CLIENT_ID_SALT) + Text(machine_id_text) + "|" + Text(user)));
}

Text client_identifier() { return derive_client_identifier(machine_id(), user_name()); }

}  // namespace shelf
