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

namespace {
// Grants are counted over a little more than a second, so that a request that leaves on time
// but reaches the server late cannot make the server see one too many in its second.
constexpr auto GRANT_WINDOW = std::chrono::milliseconds(1050);
}  // namespace

std::optional<SteadyTime> RateLimiter::wait_turn(const std::string& host, int per_second,
                                                 const CancelToken* cancel) {
    if (!wait_released(host, cancel)) return std::nullopt;
    SteadyTime now = std::chrono::steady_clock::now();
    if (per_second <= 0) return now;
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / per_second));
    SteadyTime turn;
    {
        std::lock_guard lock(mutex_);
        Host& entry = hosts_[host];
        turn = std::max(now, entry.next_free);
        entry.next_free = turn + interval;
        // Hosts asked for long ago hold no pending turn: forget them so the map stays small.
        if (hosts_.size() > 256) {
            std::erase_if(hosts_, [&](const auto& item) {
                return item.second.next_free < now - std::chrono::seconds(1);
            });
        }
    }
    for (SteadyTime until = turn;;) {
        if (!sleep_until_cancelled(until, cancel)) return std::nullopt;
        std::lock_guard lock(mutex_);
        now = std::chrono::steady_clock::now();
        std::deque<SteadyTime>& granted = hosts_[host].granted;
        while (!granted.empty() && granted.front() <= now - GRANT_WINDOW)
            granted.pop_front();
        if (granted.size() < static_cast<std::size_t>(per_second)) {
            granted.push_back(now);
            return now;
        }
        until = granted.front() + GRANT_WINDOW;
    }
}

void RateLimiter::hold_until(const std::string& host, SteadyTime until) {
    std::lock_guard lock(mutex_);
    const SteadyTime now = std::chrono::steady_clock::now();
    std::erase_if(holds_, [&](const auto& item) { return item.second <= now; });
    SteadyTime& held = holds_[host];
    held = std::max(held, until);
}

bool RateLimiter::held(const std::string& host) {
    std::lock_guard lock(mutex_);
    const auto it = holds_.find(host);
    return it != holds_.end() && it->second > std::chrono::steady_clock::now();
}

bool RateLimiter::wait_released(const std::string& host, const CancelToken* cancel) {
    for (;;) {
        SteadyTime until;
        {
            std::lock_guard lock(mutex_);
            const auto it = holds_.find(host);
            if (it == holds_.end() || it->second <= std::chrono::steady_clock::now()) return true;
            until = it->second;
        }
        if (!sleep_until_cancelled(until, cancel)) return false;
    }
}

RateLimiter& request_rate_limiter() {
    static RateLimiter limiter;
    return limiter;
}

}  // namespace shelf
