#pragma once

// How often one peer address may do something: a token bucket per address.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace shelf {

/// `per_minute` turns a minute for each peer address, as many of them at once after a quiet
/// minute. Safe to call from several threads at once.
class PeerRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit PeerRateLimit(int per_minute);

    /// 0 when `peer` may go on (its turn is counted); otherwise the whole seconds, at least 1,
    /// until its next turn.
    int take(std::string_view peer, Clock::time_point now = Clock::now());

    /// Addresses remembered now (a peer is forgotten once its bucket is full again).
    std::size_t peers() const;

private:
    struct Bucket {
        double turns;
        Clock::time_point at;
    };
    double refilled(const Bucket& bucket, Clock::time_point now) const;
    void forget_quiet_peers(Clock::time_point now);

    double per_second_;
    double burst_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    std::size_t next_sweep_;
    Clock::time_point last_sweep_{};
};

}  // namespace shelf
