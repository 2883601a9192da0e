#pragma once

// The records of one HTTP exchange, shared by every request procedure and runner of the
// network layer. Texts are GBK byte strings; bodies are bytes of any content and size.

#include "net/cancel_token.h"
#include "text/gbk_text.h"

namespace shelf {

/// What a reply holds, which picks its size limit (network.ini `max_body_bytes` or
/// `max_picture_bytes`).
enum class ReplyKind {
    page,     ///< pages and interfaces
    picture,  ///< picture files
};

/// One exchange's parameters.
struct HttpRequest {
    Text url;            ///< "http://..." or "https://..."
    Text method;         ///< "GET" or "POST"; empty means "GET"
    Bytes body;          ///< sent with "POST" only
    Text extra_headers;  ///< header lines, each ended by CR LF
    Text cookies;        ///< value of a Cookie header: pairs name=value separated by "; "
    Text proxy;          ///< HTTP proxy as host:port; empty means a direct connection
    Text proxy_user;     ///< proxy credentials (`fetch_simple`, `fetch_with_system_cookies`)
    Text proxy_password;
    Text server_user;  ///< server credentials (`exchange_plain` / `timed_request` only)
    Text server_password;
    Text referer;  ///< `fetch_simple` only; empty means `url`
    bool follow_redirects = true;
    int timeout_seconds = 0;     ///< 0 means the default of the component that runs the request
    bool want_headers = false;   ///< return the raw response headers
    bool want_cookies = false;   ///< return the cookies set by the response
    bool store_cookies = false;  ///< (`exchange_plain`) copy received cookies into the cookie
                                 ///< store and keep automatic cookie handling with `cookies`
    CancelToken cancel;          ///< cancelling it ends the exchange at once (as a failure)
    ReplyKind reply_kind = ReplyKind::page;  ///< a longer body than its limit fails
};

/// How an exchange ended.
enum class HttpOutcome {
    completed,  ///< a response arrived (any status code)
    failed,     ///< no response: refused, reset, bad address, TLS failure, a body over its
                ///< size limit, ...
    timed_out,  ///< the deadline passed first
    cancelled,  ///< the request's cancel token fired first
};

struct HttpResponse {
    Bytes body;        ///< the response body exactly as read (empty on any failure)
    Text raw_headers;  ///< status line and header lines, each ended by CR LF
    Text cookies;      ///< cookies from the Set-Cookie lines; format depends on the procedure
    Text location;     ///< redirect target (`fetch_with_system_cookies` only)
    HttpOutcome outcome = HttpOutcome::failed;
    int status_code = 0;  ///< HTTP status of the last response; 0 when none arrived
    int retries = 0;      ///< how many times the request was sent again (network.ini `retries`)
};

enum class ExchangeState {
    pending,  ///< request only
    sending,  ///< the exchange is under way
    done,     ///< result present
    failed,   ///< ended without a result
};

/// One exchange handed from a runner to `exchange_plain`: the runner writes the request, the
/// exchange fills state and result.
struct ExchangeBlock {
    HttpRequest request;
    ExchangeState state = ExchangeState::pending;
    HttpResponse result;
};

}  // namespace shelf
