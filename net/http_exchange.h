#pragma once

// The two full-featured request procedures. Each performs one complete exchange on the
// calling thread; the runners of timed_request.h give them their deadlines.
//
// `exchange_full`: http and https, user agent from the extra headers, redirect control,
// cookies captured from the response and copied into the cookie store.
// `exchange_plain`: http only, server credentials, optional cookie capture.
//
// Both add the stored cookies of the address and keep what the response sets (the automatic
// cookie handling) unless the request brings a cookie text of its own; see the functions.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "net/http_types.h"

namespace shelf {

using Deadline = std::chrono::steady_clock::time_point;

/// The exchange of runner A. Fills `body`, `raw_headers` (final response) and `cookies` in
/// the form "a=1;b=;" (every Set-Cookie pair followed by ";"). Every failure gives an empty
/// response; reaching `deadline` or a cancel of `request.cancel` ends it the same way (with
/// `outcome` telling which).
HttpResponse exchange_full(const HttpRequest& request,
                           std::optional<Deadline> deadline = std::nullopt);

/// The exchange of runner B. Leaves the block `done` with the result, or `failed`.
/// `raw_headers` only when `want_headers`; `cookies` in the form "a=1; b=2" (deleted cookies
/// skipped) only when `want_cookies`. A method other than GET (or empty) and POST sends
/// nothing and fails.
void exchange_plain(ExchangeBlock& block, std::optional<Deadline> deadline = std::nullopt);

/// Every request keeps its connection open for reuse by later requests of the same thread
/// (until the thread ends). This closes the calling thread's idle connections now.
void release_thread_connections();

}  // namespace shelf
