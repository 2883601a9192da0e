#pragma once

// Short, readable names for parameterised cases: CTest builds test names from them.

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace shelf::testing {

/// `bytes` with everything outside printable ASCII written as \xHH, cut to `limit`
/// characters.
inline std::string printable(std::string_view bytes, std::size_t limit = 24) {
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 0x20 && b < 0x7F && b != '\\') {
            out.push_back(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        }
        if (out.size() >= limit) {
            out += "...";
            break;
        }
    }
    return out.empty() ? "(empty)" : out;
}

}  // namespace shelf::testing
