/*
 * Keeps a per-host count of failures in a row, all under one mutex. `record` updates the count;
 * when the count reaches the limit it marks the host given up and wakes every thread waiting in
 * `sleep_unless_given_up`.
 */
#include "net/failing_hosts.h"

namespace shelf {

bool FailingHosts::given_up(const std::string& host) const {
    if (limit_ <= 0) return false;
    std::lock_guard lock(mutex_);
    const auto it = hosts_.find(host);
    return it != hosts_.end() && it->second.given_up;
}

bool FailingHosts::record(const std::string& host, bool failed) {
    if (limit_ <= 0) return false;
    std::lock_guard lock(mutex_);
    Count& count = hosts_[host];
    // Once given up, a host stays that way: later successes do not reset it, and later failures
    // never return true again.
    if (count.given_up) return false;
    if (!failed) {
        count.in_a_row = 0;
        return false;
    }
    if (++count.in_a_row < limit_) return false;
    count.given_up = true;
    changed_.notify_all();
    return true;
}

bool FailingHosts::sleep_unless_given_up(const std::string& host,
                                         std::chrono::steady_clock::time_point until,
                                         const CancelToken* cancel) {
    // The cancel callback takes the mutex before notifying, so a cancel cannot fire between the
    // wait's predicate check and its sleep and go unnoticed.
    CancelToken::Registration wake;
    if (cancel) {
        wake = cancel->on_cancel([this] {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        });
    }
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] {
        if (cancel && cancel->cancelled()) return true;
        const auto it = hosts_.find(host);
        return it != hosts_.end() && it->second.given_up;
    });
    return !(cancel && cancel->cancelled());
}

}  // namespace shelf
