#pragma once

// The one place that talks to libcurl. Every request procedure describes its exchange as a
// TransferSpec; the transfer runs on the calling thread through a per-thread multi handle
// (which keeps idle connections for reuse), ends at the deadline or at once on cancel, and
// leaves nothing behind: an unfinished transfer's connection is closed before returning.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/http_types.h"
#include "net/request_events.h"
#include "net/network_settings.h"

namespace shelf::net_detail {

struct TransferSpec {
    std::string url;     ///< full address handed to the library
    std::string shown_url;  ///< the address as the caller gave it, for reports; empty: `url`
    std::string method;  ///< upper case: "GET", "POST" or another verb (sent without body)
    const Bytes* post_body = nullptr;       ///< POST only; may be empty
    std::vector<std::string> header_lines;  ///< "Name: value", sent in this order
    std::string user_agent;        ///< sent when not empty (and no User-Agent line is given)
    std::string proxy;             ///< host:port of an HTTP proxy; empty: direct
    bool proxy_for_https = false;  ///< false: https addresses go direct even with a proxy
    std::string proxy_user, proxy_password;
    std::string server_user, server_password;  ///< offered when the server asks (401)
    bool follow_redirects = true;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    long connect_timeout_ms = 0;    ///< 0: only the deadline
    long idle_timeout_seconds = 0;  ///< abort after this long without data; 0: none
    const CancelToken* cancel = nullptr;
    ReplyKind reply_kind = ReplyKind::page;  ///< picks the installed body size limit
    /// A reply that completes only as the deadline is reached counts as timed out.
    bool late_reply_times_out = false;
};

struct TransferResult {
    HttpOutcome outcome = HttpOutcome::failed;
    int status_code = 0;
    Bytes body;
    std::string raw_headers;  ///< last response: status line and header lines, CR LF each
    /// Set-Cookie values of every response (redirects included) with the address that sent them.
    std::vector<std::pair<std::string, std::string>> set_cookies;
    std::string effective_url;
    std::string error;
    int retries = 0;  ///< how many times the request was sent again
};

/// One exchange as the installed settings want it: paced per host, sent through the proxy,
/// an idempotent request retried; each attempt has the time `plan.deadline` left at the start.
/// The calling thread's RequestEventRoute (request_events.h) hears of retries, of a reply cut
/// off at its size limit (which ends the transfer as `failed`) and of a failure.
TransferResult perform_transfer(const TransferSpec& plan);

/// Makes the library ready for use; safe to call from any thread, any number of times.
void ensure_curl_ready();

/// Percent-encodes bytes that may not appear raw in an address (controls, space, non-ASCII).
std::string encode_for_wire(std::string_view url);

/// The installed settings with what the transfers derive from them.
struct InstalledNetwork {
    std::shared_ptr<const NetworkSettings> settings;
    std::string ca_bundle;  ///< system CAs plus the extra CA (PEM); empty: library default
};
std::shared_ptr<const InstalledNetwork> installed_network();

}  // namespace shelf::net_detail
