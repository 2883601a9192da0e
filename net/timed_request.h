#pragma once

// The program's ordinary ways to fetch: one exchange with a deadline. The exchange runs on
// the calling thread and is aborted at the deadline (or at once when `request.cancel` fires);
// an abandoned exchange leaves no connection, thread or handle behind.

#include "net/http_types.h"

namespace shelf {

inline constexpr int TIMED_REQUEST_DEFAULT_SECONDS = 90;
inline constexpr int TIMED_REQUEST_FULL_DEFAULT_SECONDS = 60;

/// Runner A's body on a time-out:
/// "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。"
extern const std::string_view TIMED_REQUEST_TIMEOUT_MESSAGE;

/// Runner B: `exchange_plain` with a deadline of `timeout_seconds` (0 means 90). Returns the
/// body, or empty bytes on time-out, cancel or any failure. When `out` is given it receives
/// the whole response (`cookies` only with `want_cookies`, `raw_headers` only with
/// `want_headers`, both empty unless the exchange completed in time) and the outcome.
Bytes timed_request(const HttpRequest& request, HttpResponse* out = nullptr);

/// Runner A: `exchange_full` with a deadline of `timeout_seconds` (0 means 60). A blank
/// address gives empty bytes at once; an address without "http://" or "https://" gets
/// "http://". Returns the body, empty bytes on failure or cancel, and the time-out message
/// when the deadline passed. `out` receives `raw_headers` / `cookies` when asked for.
Bytes timed_request_full(const HttpRequest& request, HttpResponse* out = nullptr);

}  // namespace shelf
