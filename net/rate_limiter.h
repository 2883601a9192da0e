#pragma once

// Pacing of requests per host, shared by every thread of the process: a request takes the
// next free turn of its host (turns are 1/rate apart) and sleeps until it comes, without
// spinning; a cancel wakes it at once. A thread that wakes late cannot crowd the ones after
// it: a turn is granted only while fewer than `rate` were granted in the last 1.05 seconds,
// counted when granted. A host may also be held (its server asked for a pause with
// Retry-After): every request to it, paced or not, waits until the hold has passed.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "net/cancel_token.h"

namespace shelf {

using SteadyTime = std::chrono::steady_clock::time_point;

/// Sleeps until `until`; false at once when `cancel` (may be null) fires first.
bool sleep_until_cancelled(SteadyTime until, const CancelToken* cancel);

class RateLimiter {
public:
    /// Waits out a hold of `host`, then takes its next turn at `per_second` turns a second and
    /// sleeps until it comes.
    /// Returns the turn's time, or nothing when `cancel` fired first. `per_second` <= 0 gives
    /// every request a turn at once. Thread-safe.
    std::optional<SteadyTime> wait_turn(const std::string& host, int per_second,
                                        const CancelToken* cancel);

    /// Holds every request to `host` until `until` (a server's Retry-After); a hold that
    /// already lasts longer stays. Thread-safe.
    void hold_until(const std::string& host, SteadyTime until);
    /// Whether a hold of `host` is still running.
    bool held(const std::string& host);
    /// Sleeps while `host` is held (holds made meanwhile included); false at once when
    /// `cancel` fires first.
    bool wait_released(const std::string& host, const CancelToken* cancel);

private:
    struct Host {
        SteadyTime next_free;
        std::deque<SteadyTime> granted;  ///< grants of the last window, oldest first
    };
    std::mutex mutex_;
    std::map<std::string, Host> hosts_;  ///< per host name, lower case
    std::map<std::string, SteadyTime> holds_;  ///< per host name, until when
};

/// The limiter every exchange of the process goes through.
RateLimiter& request_rate_limiter();

}  // namespace shelf
