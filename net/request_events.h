#pragma once

// What the requests of one thread tell the code that sent them, and how that code holds them
// back. A stage or a listing installs a route for the calling thread while it works; every
// exchange made on that thread (whichever procedure runs it) reports through it: a retry about
// to be sent, an exchange that failed for good and why, in plain words. Without a route
// nothing is reported and nothing is held.

#include <cstddef>
#include <functional>
#include <vector>

#include "text/gbk_text.h"

namespace shelf {
class FailingHosts;
}

namespace shelf {

/// Why an exchange got no reply.
enum class FailureCause {
    refused,            ///< the server refused the connection
    timed_out,          ///< connecting or waiting for the reply took too long
    name_not_found,     ///< the host name does not resolve
    tls_not_trusted,    ///< the server's certificate is not trusted
    tls_failed,         ///< the TLS handshake failed otherwise
    proxy_unreachable,  ///< the proxy cannot be reached
    proxy_refused,      ///< the proxy refused to forward the request
    reply_too_large,    ///< the body passed its size limit
    broken,             ///< the connection broke off before the reply was whole
    other,
};

struct RequestFailure {
    Text address;  ///< the address without its query (which may hold keys)
    Text host;
    FailureCause cause = FailureCause::other;
    Text cause_text;  ///< GBK, plain words; names the proxy when the proxy is the cause
};

/// Whether the proxy is the cause: it could not be reached, or it refused to forward. The
/// address itself then says nothing about what went wrong.
bool is_proxy_cause(FailureCause cause);

/// "访问 ADDRESS 失败：CAUSE" (GBK), the line every front end shows for a failed exchange.
Text failure_line(const RequestFailure& failure);

/// " 第N次重试：ADDRESS（CAUSE）" (GBK), written after a job's item prefix.
Text retry_line(int retry, const Text& address, const Text& cause_text);

struct RequestEvents {
    /// A request is about to be sent again: its address (without query), which retry (from 1)
    /// and why the last attempt did not count (GBK).
    std::function<void(const Text& address, int retry, const Text& cause_text)> retrying;
    /// An exchange ended without a reply (not cancelled): after its last retry.
    std::function<void(const RequestFailure&)> failed;
    /// Waits while the sender's job is paused; false once it is halted. Asked before a paced
    /// or retried request takes its turn.
    std::function<bool()> hold;
    /// A reply was cut off at its size limit: its address and the limit in bytes. The exchange
    /// then fails as well (cause `reply_too_large`).
    std::function<void(const Text& url, std::size_t limit_bytes)> cut_off;
    /// The job's retry budget: requests to a host it has given up fail at once, without
    /// reaching the network. Null: no budget. Must outlive the route.
    FailingHosts* failing_hosts = nullptr;
    /// The budget has just given `host` (lower case) up after `failures` failed requests in a
    /// row; heard once per host and job, by the thread whose request was the last one.
    std::function<void(const Text& host, int failures)> given_up;
};

/// Installs `events` for the calling thread while it lives; the route it replaced comes back
/// after.
class RequestEventRoute {
public:
    explicit RequestEventRoute(RequestEvents events);
    ~RequestEventRoute();
    RequestEventRoute(const RequestEventRoute&) = delete;
    RequestEventRoute& operator=(const RequestEventRoute&) = delete;

private:
    RequestEvents events_;
    const RequestEvents* previous_;
};

/// Keeps the failures of the calling thread's exchanges while it lives, and passes every event
/// on to the route it was made in, which goes on reporting as before. For code that must say
/// why it got nothing: the failures it keeps name their causes. Lives on the stack of one
/// thread, inside the route it passes events to.
class RequestFailureWatch {
public:
    RequestFailureWatch();
    RequestFailureWatch(const RequestFailureWatch&) = delete;
    RequestFailureWatch& operator=(const RequestFailureWatch&) = delete;

    /// The failures so far, in order.
    const std::vector<RequestFailure>& failures() const { return failures_; }
    /// The first failure whose cause is the proxy, or null.
    const RequestFailure* proxy_failure() const;
    /// The failure that names the cause best: the first at the proxy, else the first; null
    /// when there was none.
    const RequestFailure* telling_failure() const;

private:
    std::vector<RequestFailure> failures_;
    RequestEventRoute route_;
};

namespace net_detail {
/// The calling thread's innermost route, or null.
const RequestEvents* request_events();
}  // namespace net_detail

}  // namespace shelf
