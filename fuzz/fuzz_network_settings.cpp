// network.ini on arbitrary bytes, with its proxy and pacing keys. Fields: the file, a proxy
// line. Every value that loading keeps is within its bounds, a kept proxy parses, the pacing
// and retry values read back as written, and a proxy's password never shows.

#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/network_settings.h"

namespace {

using namespace shelf;

/// The password of "scheme://user:password@host", or nothing.
std::optional<std::string> password_of(std::string_view proxy) {
    const auto scheme = proxy.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::string_view authority = proxy.substr(start, proxy.find('/', start) - start);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view userinfo = authority.substr(0, at);
    const auto colon = userinfo.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::string(userinfo.substr(colon + 1));
}

void check_shown_without_password(std::string_view proxy) {
    const Text shown = proxy_for_display(proxy);
    FUZZ_CHECK(proxy_for_display(shown) == shown);
    if (const auto password = password_of(proxy); password && *password != "***")
        FUZZ_CHECK(shown.find(":" + *password + "@") == Text::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = shelf::fuzz::fields(data, size, 2);
    const std::string_view file = f[0], proxy_line = f[1];

    const NetworkSettingsLoad load = parse_network_settings(file);
    const NetworkSettings& s = load.settings;
    FUZZ_CHECK(s.max_requests_per_second >= 0 &&
               s.max_requests_per_second <= MAX_REQUESTS_PER_SECOND_LIMIT);
    FUZZ_CHECK(s.request_jitter_ms >= 0 && s.request_jitter_ms <= MAX_WAIT_MS);
    FUZZ_CHECK(s.retries >= 0 && s.retries <= MAX_RETRIES);
    FUZZ_CHECK(s.retry_backoff_ms >= 0 && s.retry_backoff_ms <= MAX_WAIT_MS);
    FUZZ_CHECK(s.give_up_after_failures >= 0 &&
               s.give_up_after_failures <= MAX_GIVE_UP_AFTER_FAILURES);
    FUZZ_CHECK(s.max_body_bytes > 0 && s.max_picture_bytes > 0);
    FUZZ_CHECK(s.proxy.empty() || proxy_parses(s.proxy));
    check_shown_without_password(s.proxy);

    // What was kept reads back the same from a file that holds only it.
    const Text again = "[NET]\r\nmax_requests_per_second=" +
                       std::to_string(s.max_requests_per_second) +
                       "\r\nrequest_jitter_ms=" + std::to_string(s.request_jitter_ms) +
                       "\r\nretries=" + std::to_string(s.retries) +
                       "\r\nretry_backoff_ms=" + std::to_string(s.retry_backoff_ms) +
                       "\r\ngive_up_after_failures=" + std::to_string(s.give_up_after_failures) +
                       "\r\nproxy=" + s.proxy + "\r\n";
    const NetworkSettingsLoad reread = parse_network_settings(again);
    FUZZ_CHECK(reread.warnings.empty());
    FUZZ_CHECK(reread.settings.max_requests_per_second == s.max_requests_per_second);
    FUZZ_CHECK(reread.settings.request_jitter_ms == s.request_jitter_ms);
    FUZZ_CHECK(reread.settings.retries == s.retries);
    FUZZ_CHECK(reread.settings.retry_backoff_ms == s.retry_backoff_ms);
    FUZZ_CHECK(reread.settings.give_up_after_failures == s.give_up_after_failures);
    FUZZ_CHECK(reread.settings.proxy == s.proxy);

    // A proxy line on its own: whatever parses still parses once its password is hidden.
    check_shown_without_password(proxy_line);
    if (proxy_parses(proxy_line)) FUZZ_CHECK(proxy_parses(proxy_for_display(proxy_line)));
    return 0;
}
