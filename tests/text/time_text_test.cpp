/*
 * Checks the time texts against a FixedClock and against temporary time zones. Unix stamps count
 * the local wall-clock fields as if they were UTC+8, dates are zero-padded, and log times are
 * written in GBK with trailing zero parts dropped. ScopedTimeZone sets TZ and calls tzset, then
 * restores both when it is destroyed. That keeps each zone to one loop iteration and leaves later
 * tests with the zone they started with.
 */
#include "text/time_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tests/text/printable.h"
#include "text/platform.h"

namespace shelf {
namespace {

// at fills a LocalTime field by field, and the millisecond defaults to 0.
LocalTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    LocalTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.millisecond = ms;
    return t;
}

// Sets TZ for the lifetime of the object and restores the previous value.
class ScopedTimeZone {
public:
    // The old TZ is saved before it is replaced. If TZ was unset, old_ stays empty and the
    // destructor unsets it again rather than setting an empty value.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        platform::set_environment("TZ", zone);
        ::tzset();
    }
    // tzset runs after the restore so later local-time conversions see the restored zone rather
    // than the test's one.
    ~ScopedTimeZone() {
        if (old_) {
            platform::set_environment("TZ", old_->c_str());
        } else {
            platform::set_environment("TZ", std::nullopt);
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

// The list mixes POSIX rules, including a daylight-saving rule, with zone names and a 45-minute
// offset. A stamp that depended on TZ would differ across them.
const char* const ZONES[] = {
    "UTC0", "CST-8", "EST5EDT,M3.2.0,M11.1.0", "Asia/Shanghai", "America/Los_Angeles", "NPT-5:45"};

// The stamp comes from the clock's local fields alone: the second day at 08:00 read as UTC+8 is
// exactly one day, 86400 s. The millisecond form appends the clock's 123 ms to give 86400123.
TEST(UnixTimeTest, SecondDayAtEightIsOneDayOnEveryZone) {
    const FixedClock clock(at(1970, 1, 2, 8, 0, 0, 123));
    for (const char* zone : ZONES) {
        ScopedTimeZone tz(zone);
        EXPECT_EQ(unix_time_now(true, clock), "86400") << zone;
        EXPECT_EQ(unix_time_now(false, clock), "86400123") << zone;
    }
}

TEST(UnixTimeTest, CountsFromLocalEpochAtUtcPlusEight) {
    EXPECT_EQ(seconds_since_epoch_utc8(at(1970, 1, 1, 8, 0, 0)), 0);
    // Midnight on the epoch day is 8 hours before 08:00, so the result is -8 × 3600 = -28800.
    EXPECT_EQ(seconds_since_epoch_utc8(at(1970, 1, 1, 0, 0, 0)), -28800);
    EXPECT_EQ(seconds_since_epoch_utc8(at(2015, 11, 18, 9, 5, 7)), 1447808707);
    EXPECT_EQ(seconds_since_epoch_utc8(at(2000, 3, 1, 8, 0, 0)), 951868800);  // leap year
    EXPECT_EQ(unix_time_now(true, FixedClock(at(2015, 11, 18, 9, 5, 7))), "1447808707");
    // The millisecond count is zero-padded to three digits: 9 ms becomes "009".
    EXPECT_EQ(unix_time_now(false, FixedClock(at(2015, 11, 18, 9, 5, 7, 9))), "1447808707009");
}

TEST(UnixTimeTest, SystemClockReadsTheLocalWallClock) {
    // The stamp is the local wall-clock time read as UTC+8: on a UTC+8 zone it equals the
    // real Unix time, on UTC it is eight hours less.
    struct Case {
        const char* zone;
        long offset;
    };
    // offset is the stamp minus the real Unix time. On UTC the local clock equals UTC but is read
    // as UTC+8, giving -28800. On EST5 the local clock is 5 hours behind UTC as well, giving -(5 +
    // 8) × 3600 = -46800.
    for (const Case c : {Case{"CST-8", 0}, Case{"UTC0", -28800}, Case{"EST5", -46800}}) {
        ScopedTimeZone tz(c.zone);
        // The same clock as the implementation: time() may read a coarser clock.
        const long before = static_cast<long>(
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
        // The call falls between the before and after readings, so the stamp must fall between
        // them once the offset is added.
        const long stamp = std::stol(unix_time_now(true));
        const long after = static_cast<long>(
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
        EXPECT_GE(stamp, before + c.offset) << c.zone;
        EXPECT_LE(stamp, after + c.offset) << c.zone;
        const std::string millis = unix_time_now(false);
        // The current time in milliseconds has at least 13 digits.
        EXPECT_GE(millis.size(), 13u);
    }
}

TEST(DateTextTest, PadsMonthAndDay) {
    EXPECT_EQ(date_text(2015, 3, 5), "2015-03-05");
    EXPECT_EQ(date_text(2015, 11, 18), "2015-11-18");
    EXPECT_EQ(date_text(2020, 10, 9), "2020-10-09");
}

struct LogTimeCase {
    LocalTime time;
    std::string utf8;
};

void PrintTo(const LogTimeCase& c, std::ostream* os) {
    *os << c.time.hour << "h" << c.time.minute << "m" << c.time.second << "s";
}

class LogTimeTextTest : public ::testing::TestWithParam<LogTimeCase> {};

TEST_P(LogTimeTextTest, DropsTrailingZeroParts) {
    // log_time_text returns GBK, so the result is converted to UTF-8 before it is compared with
    // the readable expectations.
    EXPECT_EQ(gbk_to_utf8(log_time_text(FixedClock(GetParam().time))), GetParam().utf8);
}

// Only trailing zero parts are dropped. Inner zeros stay, as in "0时0分7秒", and milliseconds never
// appear.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogTimeTextTest,
    ::testing::Values(LogTimeCase{at(2015, 11, 18, 9, 5, 7), "2015年11月18日9时5分7秒"},
                      LogTimeCase{at(2015, 11, 18, 9, 5, 0), "2015年11月18日9时5分"},
                      LogTimeCase{at(2015, 11, 18, 9, 0, 0), "2015年11月18日9时"},
                      LogTimeCase{at(2015, 11, 18, 0, 0, 0), "2015年11月18日"},
                      LogTimeCase{at(2015, 1, 2, 0, 0, 7), "2015年1月2日0时0分7秒"},
                      LogTimeCase{at(2015, 1, 2, 0, 30, 0), "2015年1月2日0时30分"},
                      LogTimeCase{at(2015, 1, 2, 23, 0, 59, 999), "2015年1月2日23时0分59秒"}));

// log_time_text_of takes the LocalTime directly. After each number the expected text holds the raw
// GBK bytes of its unit, which pins the exact encoding the parameterised test only checks after
// conversion.
TEST(LogTimeTextTest, WritesGbkBytes) {
    EXPECT_EQ(log_time_text_of(at(2015, 11, 18, 9, 5, 7)),
              "2015\xC4\xEA"
              "11\xD4\xC2"
              "18\xC8\xD5"
              "9\xCA\xB1"
              "5\xB7\xD6"
              "7\xC3\xEB");
}

}  // namespace
}  // namespace shelf
