#include "cli/progress_view.h"

#include <gtest/gtest.h>

namespace shelf::cli {
namespace {

TEST(ProgressView, DurationTexts) {
    EXPECT_EQ(duration_text(0), "0:00");
    EXPECT_EQ(duration_text(12.4), "0:12");
    EXPECT_EQ(duration_text(61), "1:01");
    EXPECT_EQ(duration_text(3600 + 5 * 60 + 9), "1:05:09");
    EXPECT_EQ(duration_text(-1), "--:--");
}

TEST(ProgressView, LineShowsCountsRateAndTimeLeft) {
    ProgressSnapshot s;
    s.total = 40;
    s.done = 10;
    s.succeeded = 9;
    s.elapsed_seconds = 5;
    const std::string line = progress_line(s, 100);
    EXPECT_NE(line.find("10/40"), std::string::npos) << line;
    EXPECT_NE(line.find("ok 9"), std::string::npos) << line;
    EXPECT_NE(line.find("failed 1"), std::string::npos) << line;
    EXPECT_NE(line.find("2.0 items/s"), std::string::npos) << line;
    EXPECT_NE(line.find("left 0:15"), std::string::npos) << line;
    EXPECT_EQ(line.find('['), 0u) << line;
    EXPECT_LE(line.size(), 100u);
    // A quarter done: a quarter of the bar filled.
    const std::size_t bar = line.find(']') - 1;
    EXPECT_EQ(std::count(line.begin(), line.end(), '#'), static_cast<long>(bar / 4)) << line;
}

TEST(ProgressView, NothingDoneYetAndNarrowTerminals) {
    ProgressSnapshot s;
    s.total = 3;
    const std::string start = progress_line(s, 80);
    EXPECT_NE(start.find("0/3"), std::string::npos);
    EXPECT_NE(start.find("-- items/s"), std::string::npos);
    EXPECT_NE(start.find("left --:--"), std::string::npos);
    // Too narrow for a bar: the counts alone.
    const std::string narrow = progress_line(s, 20);
    EXPECT_EQ(narrow.find('['), std::string::npos);
    EXPECT_NE(narrow.find("0/3"), std::string::npos);
}

TEST(ProgressView, CountsReadAtDifferentMomentsStayConsistent) {
    // Successes are counted when a row is appended, items when their end line is logged:
    // for a moment there can be more successes than finished items.
    ProgressSnapshot s;
    s.total = 5;
    s.done = 1;
    s.succeeded = 2;
    s.elapsed_seconds = 1;
    const std::string line = progress_line(s, 80);
    EXPECT_NE(line.find("ok 1"), std::string::npos) << line;
    EXPECT_NE(line.find("failed 0"), std::string::npos) << line;
}

}  // namespace
}  // namespace shelf::cli
