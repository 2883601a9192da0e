#pragma once

// The retry budget of one job: when requests are retried, a host whose requests failed `limit`
// times in a row, over every worker of the job and counting each retry, is given up for the
// rest of the job, so that a host that keeps answering 503 (or not at all) cannot hold a job
// for hours.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "net/cancel_token.h"

namespace shelf {

class FailingHosts {
public:
    /// `limit` <= 0: no host is ever given up.
    explicit FailingHosts(int limit) : limit_(limit) {}

    int limit() const { return limit_; }
    /// Whether `host` (lower case) has been given up. Thread-safe.
    bool given_up(const std::string& host) const;
    /// Records how one request to `host` ended: `failed` counts towards the limit, anything
    /// else starts the count again. True only for the failure that gives the host up, so
    /// exactly one caller tells the user. Thread-safe.
    bool record(const std::string& host, bool failed);
    /// Sleeps until `until`, or less when `host` is given up meanwhile (a retry then has
    /// nothing left to wait for). False at once when `cancel` (may be null) fires first.
    bool sleep_unless_given_up(const std::string& host,
                               std::chrono::steady_clock::time_point until,
                               const CancelToken* cancel);

private:
    struct Count {
        int in_a_row = 0;
        bool given_up = false;
    };
    const int limit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Count> hosts_;
};

}  // namespace shelf
