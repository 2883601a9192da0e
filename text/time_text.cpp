/*
 * Gives the local time through the Clock interface and turns readings into the texts the program
 * writes: timestamps, dashed dates and log stamps. Each now-based function takes a Clock that
 * defaults to the single SystemClock, so a FixedClock can stand in for the computer's clock.
 * Timestamps come from the local wall-clock reading treated as UTC+8, not from the system's own
 * epoch count.
 */
#include "text/time_text.h"

#include <chrono>
#include <ctime>

#include "text/platform.h"

namespace shelf {

namespace {

class SystemClock : public Clock {
public:
    LocalTime now_local() const override {
        using namespace std::chrono;
        const auto now = std::chrono::system_clock::now();
        const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        // The remainder is negative for instants before 1970, so it is moved into 0..999 below.
        const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
        const std::tm parts = platform::local_time(seconds);
        LocalTime t;
        t.year = parts.tm_year + 1900;
        t.month = parts.tm_mon + 1;
        t.day = parts.tm_mday;
        t.hour = parts.tm_hour;
        t.minute = parts.tm_min;
        t.second = parts.tm_sec;
        t.millisecond = static_cast<int>(millis < 0 ? millis + 1000 : millis);
        return t;
    }
};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Numbers the days of a year that starts in March, so February's leap day falls last. Worked:
    // 1970-01-01 becomes year 1969 and month index 10, giving doy 306, doe 135080 and era 4; then
    // 4 × 146097 + 135080 − 719468 = 0.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

Text two_digits(int value) {
    Text out = std::to_string(value);
    return value >= 0 && value < 10 ? "0" + out : out;
}

}  // namespace

const Clock& system_clock() {
    // A function-local static is built once, thread-safely, on the first call and shared by every
    // caller.
    static const SystemClock clock;
    return clock;
}

std::int64_t seconds_since_epoch_utc8(const LocalTime& t) {
    const std::int64_t days =
        days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    // The reading is taken as UTC+8: 1970-01-01 08:00:00 gives 0 × 86400 + 8 × 3600 − 8 × 3600 =
    // 0.
    return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second - 8 * 3600;
}

Text unix_time_now(bool in_seconds, const Clock& clock) {
    const LocalTime t = clock.now_local();
    const std::int64_t seconds = seconds_since_epoch_utc8(t);
    return std::to_string(in_seconds ? seconds : seconds * 1000 + t.millisecond);
}

Text date_text(int year, int month, int day) {
    return std::to_string(year) + "-" + two_digits(month) + "-" + two_digits(day);
}

Text log_time_text(const Clock& clock) { return log_time_text_of(clock.now_local()); }

Text log_time_text_of(const LocalTime& t) {
    static constexpr const char* YEAR = "\xC4\xEA";    // 年
    static constexpr const char* MONTH = "\xD4\xC2";   // 月
    static constexpr const char* DAY = "\xC8\xD5";     // 日
    static constexpr const char* HOUR = "\xCA\xB1";    // 时
    static constexpr const char* MINUTE = "\xB7\xD6";  // 分
    static constexpr const char* SECOND = "\xC3\xEB";  // 秒
    Text out = std::to_string(t.year) + YEAR + std::to_string(t.month) + MONTH +
               std::to_string(t.day) + DAY;
    // Parts are dropped only from the end: 9:00:07 still prints the hour and minute, and an exact
    // midnight prints the date alone.
    if (t.second != 0) {
        out += std::to_string(t.hour) + HOUR + std::to_string(t.minute) + MINUTE +
               std::to_string(t.second) + SECOND;
    } else if (t.minute != 0) {
        out += std::to_string(t.hour) + HOUR + std::to_string(t.minute) + MINUTE;
    } else if (t.hour != 0) {
        out += std::to_string(t.hour) + HOUR;
    }
    return out;
}

}  // namespace shelf
