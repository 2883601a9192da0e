/*
 * Keeps the calling thread's innermost event route in a thread-local pointer. Each
 * RequestEventRoute installs its own events and puts back the one it replaced when it dies, so
 * routes nest on one thread like a stack. A RequestFailureWatch is such a route: it copies the
 * enclosing route's events and also keeps the failures.
 */
#include "net/request_events.h"

#include <string>

namespace shelf {

namespace {
// Null while no route is installed on this thread; each thread sees only its own routes.
thread_local const RequestEvents* current_events = nullptr;
}  // namespace

Text failure_line(const RequestFailure& failure) {
    // "访问 " ADDRESS " 失败：" CAUSE
    return "\xB7\xC3\xCE\xCA " + failure.address + " \xCA\xA7\xB0\xDC\xA3\xBA" + failure.cause_text;
}

Text retry_line(int retry, const Text& address, const Text& cause_text) {
    // " 第" N "次重试：" ADDRESS "（" CAUSE "）"
    return " \xB5\xDA" + std::to_string(retry) + "\xB4\xCE\xD6\xD8\xCA\xD4\xA3\xBA" + address +
           "\xA3\xA8" + cause_text + "\xA3\xA9";
}

bool is_proxy_cause(FailureCause cause) {
    return cause == FailureCause::proxy_unreachable || cause == FailureCause::proxy_refused;
}

namespace {
// The enclosing route's events, with failures also kept in `kept`.
RequestEvents watching(std::vector<RequestFailure>& kept) {
    const RequestEvents* outer = current_events;
    // Copied by value, so the watch keeps every other callback and the budget pointer of the route
    // it was made in. `outer` must outlive the watch, because the new `failed` calls through it.
    RequestEvents events = outer ? *outer : RequestEvents{};
    events.failed = [&kept, outer](const RequestFailure& failure) {
        kept.push_back(failure);
        if (outer && outer->failed) outer->failed(failure);
    };
    return events;
}
}  // namespace

// failures_ is declared before route_, so it exists when the route captures it and is destroyed
// only after the route has put the previous one back.
RequestFailureWatch::RequestFailureWatch() : route_(watching(failures_)) {}

// The returned pointer points into failures_ and is valid only until the next failure is kept.
const RequestFailure* RequestFailureWatch::proxy_failure() const {
    for (const RequestFailure& failure : failures_)
        if (is_proxy_cause(failure.cause)) return &failure;
    return nullptr;
}

const RequestFailure* RequestFailureWatch::telling_failure() const {
    if (const RequestFailure* at_proxy = proxy_failure()) return at_proxy;
    return failures_.empty() ? nullptr : &failures_.front();
}

RequestEventRoute::RequestEventRoute(RequestEvents events)
    : events_(std::move(events)), previous_(current_events) {
    current_events = &events_;
}

// Routes must die in the reverse order of their making on the same thread, or an outer route would
// be put back too early.
RequestEventRoute::~RequestEventRoute() { current_events = previous_; }

namespace net_detail {
const RequestEvents* request_events() { return current_events; }
}  // namespace net_detail

}  // namespace shelf
