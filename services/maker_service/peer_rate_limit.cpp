#include "services/maker_service/peer_rate_limit.h"

#include <algorithm>
#include <cmath>

namespace shelf {

namespace {

// Once there are this many buckets, the peers whose bucket is full again (quiet for a minute)
// are forgotten once a minute, and whenever their number has doubled since the last sweep: the
// table follows the peers of the last minutes, whatever the addresses a client goes through.
constexpr std::size_t FIRST_SWEEP_AT = 4096;
constexpr auto SWEEP_INTERVAL = std::chrono::seconds(60);

}  // namespace

PeerRateLimit::PeerRateLimit(int per_minute)
    : per_second_(per_minute / 60.0), burst_(per_minute), next_sweep_(FIRST_SWEEP_AT) {}

double PeerRateLimit::refilled(const Bucket& bucket, Clock::time_point now) const {
    const double elapsed = std::chrono::duration<double>(now - bucket.at).count();
    return std::min(burst_, bucket.turns + std::max(0.0, elapsed) * per_second_);
}

void PeerRateLimit::forget_quiet_peers(Clock::time_point now) {
    std::erase_if(buckets_,
                  [&](const auto& entry) { return refilled(entry.second, now) >= burst_; });
    next_sweep_ = std::max(FIRST_SWEEP_AT, buckets_.size() * 2);
    last_sweep_ = now;
}

int PeerRateLimit::take(std::string_view peer, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (buckets_.size() >= next_sweep_ ||
        (buckets_.size() >= FIRST_SWEEP_AT && now - last_sweep_ >= SWEEP_INTERVAL))
        forget_quiet_peers(now);
    auto found = buckets_.find(std::string(peer));
    if (found == buckets_.end())
        found = buckets_.emplace(std::string(peer), Bucket{burst_, now}).first;
    Bucket& bucket = found->second;
    bucket.turns = refilled(bucket, now);
    bucket.at = std::max(bucket.at, now);
    if (bucket.turns >= 1.0) {
        bucket.turns -= 1.0;
        return 0;
    }
    return std::max(1, static_cast<int>(std::ceil((1.0 - bucket.turns) / per_second_)));
}

std::size_t PeerRateLimit::peers() const {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

}  // namespace shelf
