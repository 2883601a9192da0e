// Set-Cookie parsing into the cookie store, the Cookie header built from it, cookie-text
// merging and the cookie texts taken from raw response headers. Fields: flags, address,
// Set-Cookie values (one per line), base cookie text, update cookie text.
// The store lives in memory only: nothing touches the user's cookie file.

#include "fuzz/fuzz_support.h"
#include "net/com_http.h"
#include "net/cookie_store.h"
#include "net/http_headers.h"

namespace {

using namespace shelf;

bool plain_host(std::string_view host) {
    if (host.empty() || host.front() == '.' || host.back() == '.') return false;
    for (char c : host) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    }
    return true;
}

bool plain_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == ';' || c == '=' || c == ',') return false;
    }
    return true;
}

void check_store(std::string_view url, std::string_view headers) {
    CookieStore store;  // memory only
    for (const Text& line : split_text(headers, "\n")) {
        const bool stored = store.set_cookie_from_header(url, line);
        // "name=value" without attributes, from an ordinary http host, is kept and sent back.
        const auto eq = line.find('=');
        const Text host = url.starts_with("http://") ? Text(url.substr(7)) : Text();
        if (eq != Text::npos && plain_host(host) && plain_token(line.substr(0, eq)) &&
            plain_token(line.substr(eq + 1))) {
            FUZZ_CHECK(stored);
            const Text header = store.cookie_header(url);
            FUZZ_CHECK(header.find(line) != Text::npos);
        }
    }
    for (const Cookie& c : store.all_cookies()) {
        FUZZ_CHECK(!c.name.empty() && !c.domain.empty());
        FUZZ_CHECK(c.domain.front() != '.' && to_lower_ascii(c.domain) == c.domain);
        FUZZ_CHECK(!c.path.empty() && c.path.front() == '/');
    }
    const Text header = store.cookie_header(url);
    if (!header.empty()) {
        FUZZ_CHECK(header.front() != ';' && header.front() != ' ');
        FUZZ_CHECK(header.back() != ' ' || is_trail_byte(header, header.size() - 1));
    }
}

void check_merge(std::string_view base, std::string_view updates) {
    const Text merged = merge_cookies(base, updates);
    if (merged.empty()) return;
    FUZZ_CHECK(merged.back() == ';');
    // A merged text is its own merge.
    FUZZ_CHECK(merge_cookies(merged, "") == merged);

    // Every update pair with a value is in the result: the last one of each name (any case).
    bool ascii = true;
    for (char c : updates) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) return;
    std::vector<std::pair<Text, Text>> last;  // lower-case name, pair
    for (const Text& piece : split_text(updates, ";")) {
        const auto eq = piece.find('=');
        if (eq == Text::npos) continue;
        const Text name = to_lower_ascii(trim_spaces(piece.substr(0, eq)));
        std::erase_if(last, [&](const auto& held) { return held.first == name; });
        last.emplace_back(name, trim_spaces(piece));
    }
    for (const auto& [name, pair] : last) {
        if (pair.empty() || pair.back() == '=') continue;
        FUZZ_CHECK(("; " + merged).find("; " + pair + ";") != Text::npos);
    }
}

void check_header_texts(std::string_view raw) {
    for (const auto& [name, value] : header_fields(raw)) {
        FUZZ_CHECK(!name.empty() && name.find(':') == Text::npos);
    }
    (void)full_cookie_text(raw);
    const Text plain = plain_cookie_text(raw, "a=1");
    FUZZ_CHECK(plain.starts_with("a=1"));
    (void)com_cookie_text(raw);
    const Text location = location_of(raw);
    FUZZ_CHECK(trim_spaces(location) == location);
    (void)cookie_domain(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = shelf::fuzz::fields(data, size, 4);
    const std::string_view url = f[0], headers = f[1], base = f[2], updates = f[3];
    check_store(url, headers);
    check_merge(base, updates);
    check_header_texts(headers);
    // Raw headers as the exchanges receive them: every line a Set-Cookie line.
    check_header_texts("HTTP/1.1 200 OK\r\nSet-Cookie: " +
                       replace_all(headers, "\n", "\r\nSet-Cookie: ") + "\r\n\r\n");
    return 0;
}
