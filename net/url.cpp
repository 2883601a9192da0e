/*
 * Splits an address text into host, path, port and server using plain text search; none of these
 * functions checks that the address is well formed.
 */
#include "net/url.h"

namespace shelf {

namespace {

// Value of the leading decimal digits; 0 when there are none. Large values saturate.
int leading_number(std::string_view text) {
    // Stops at 1000000, so the value cannot overflow: "8080/x" gives 8080 and "abc" gives 0.
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > 1000000) break;
    }
    return static_cast<int>(value > 1000000 ? 1000000 : value);
}

}  // namespace

Text url_host(std::string_view url) {
    Text rest = replace_all(url, "https://", "");
    rest = replace_all(rest, "http://", "");
    if (auto slash = rest.find('/'); slash != Text::npos) rest.resize(slash);
    if (auto colon = rest.find(':'); colon != Text::npos) rest.resize(colon);
    return to_lower_ascii(rest);
}

Text url_object(std::string_view url, std::string_view host) {
    int a = find_text(url, host, 1, true);
    // A position below 1 is raised to 1, so the search for '/' then starts at the beginning of
    // `url`.
    if (a < 1) a = 1;
    const auto b = url.find('/', static_cast<std::size_t>(a - 1));
    if (b == std::string_view::npos) return "/";
    return Text(url.substr(b));
}

int url_port(std::string_view url) {
    std::string_view authority;
    if (url.size() >= 7 && to_lower_ascii(url.substr(0, 7)) == "http://") {
        const auto rest = url.substr(7);
        authority = rest.substr(0, rest.find('/'));
    } else {
        authority = url.substr(0, url.find('/'));
    }
    const auto colon = authority.find(':');
    if (colon == std::string_view::npos) return 80;
    return leading_number(authority.substr(colon + 1));
}

Text url_server(std::string_view url, bool keep_port) {
    std::size_t begin = 0;
    if (auto at = url.find("http://"); at != std::string_view::npos) begin = at + 7;
    auto authority = url.substr(begin);
    authority = authority.substr(0, authority.find('/'));
    if (!keep_port) authority = authority.substr(0, authority.find(':'));
    return to_lower_ascii(authority);
}

}  // namespace shelf
