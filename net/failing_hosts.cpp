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
    if (count.given_up) return false;
    if (!failed) {
        count.in_a_row = 0;
        return false;
    }
    if (++count.in_a_row < limit_) return false;
    count.given_up = true;
    return true;
}

}  // namespace shelf
