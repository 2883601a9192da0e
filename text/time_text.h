#pragma once

// Time helpers. The clock is injectable so that tests can pin the local date-time.

#include <cstdint>

#include "text/gbk_text.h"

namespace shelf {

/// A local wall-clock reading.
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

/// Source of the current local time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now_local() const = 0;
};

/// The computer's clock in its configured time zone.
const Clock& system_clock();

/// A clock that always reads the time it was given (for tests).
class FixedClock : public Clock {
public:
    explicit FixedClock(LocalTime t) : time_(t) {}
    LocalTime now_local() const override { return time_; }
    void set(LocalTime t) { time_ = t; }

private:
    LocalTime time_;
};

/// Whole seconds from local 1970-01-01 08:00:00 to `t` (the Unix time of a clock set to
/// UTC+8, whatever the computer's time zone).
std::int64_t seconds_since_epoch_utc8(const LocalTime& t);

/// The decimal text of those seconds, or of seconds x 1000 + milliseconds.
Text unix_time_now(bool in_seconds = false, const Clock& clock = system_clock());

/// "2015-03-05".
Text date_text(int year, int month, int day);

/// Local date-time for progress lines: 2015年11月18日9时5分7秒, trailing zero parts dropped.
Text log_time_text(const Clock& clock = system_clock());
Text log_time_text_of(const LocalTime& t);

}  // namespace shelf
