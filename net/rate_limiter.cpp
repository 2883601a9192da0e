#include "net/rate_limiter.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <thread>

namespace shelf {

bool sleep_until_cancelled(SteadyTime until, const CancelToken* cancel) {
    if (!cancel) {
        std::this_thread::sleep_until(until);
        return true;
    }
    struct Wake {
        std::mutex mutex;
        std::condition_variable cv;
        bool woken = false;
    };
    auto wake = std::make_shared<Wake>();
    const CancelToken::Registration registration = cancel->on_cancel([wake] {
        std::lock_guard lock(wake->mutex);
        wake->woken = true;
        wake->cv.notify_all();
    });
    std::unique_lock lock(wake->mutex);
    wake->cv.wait_until(lock, until, [&] { return wake->woken; });
    return !wake->woken;
}

std::optional<SteadyTime> RateLimiter::wait_turn(const std::string& host, int per_second,
                                                 const CancelToken* cancel) {
    const SteadyTime now = std::chrono::steady_clock::now();
    if (per_second <= 0) return now;
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / per_second));
    SteadyTime turn;
    {
        std::lock_guard lock(mutex_);
        SteadyTime& next = next_free_[host];
        turn = std::max(now, next);
        next = turn + interval;
        // Hosts asked for long ago hold no pending turn: forget them so the map stays small.
        if (next_free_.size() > 256) {
            std::erase_if(next_free_, [&](const auto& entry) { return entry.second < now; });
        }
    }
    if (!sleep_until_cancelled(turn, cancel)) return std::nullopt;
    return turn;
}

RateLimiter& request_rate_limiter() {
    static RateLimiter limiter;
    return limiter;
}

}  // namespace shelf
