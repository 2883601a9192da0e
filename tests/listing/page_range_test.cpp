// The page-range dialog's rules on "确定".

#include "listing/page_range.h"

#include <gtest/gtest.h>

#include "text/gbk_text.h"

namespace shelf {
namespace {

// One entry of the dialog: the total page count the range starts from, the two typed texts, the
// expected verdict, and the PageRange expected after the call.
struct RangeCase {
    int total;
    const char* first;
    const char* last;
    PageRangeVerdict verdict;
    PageRange after;  ///< the range afterwards
};

// An accepted entry stores {last page, first page minus one}: 5 to 40 gives {40, 4}, 1 to 1 gives
// {1, 0}, and 39 to 40 gives {40, 38}. A rejected entry leaves {total, 0} untouched. At most 35
// pages may lie between first and last: 5 to 40 passes, but 4 to 40 is bad_span. A first page
// equal to the total, a 0, or a last page above the total is bad_page. A reversed range such as 20
// to 10 is bad_span.
TEST(PageRangeDialogRules, AcceptsOnlyRangesWithinTheTotalAndTheSpan) {
    const auto bad_page = PageRangeVerdict::bad_page;
    const auto bad_span = PageRangeVerdict::bad_span;
    const auto ok = PageRangeVerdict::accepted;
    const RangeCase cases[] = {
        {40, "5", "40", ok, {40, 4}},  // 35 pages apart, 36 listed
        {40, "4", "40", bad_span, {40, 0}},
        {40, "40", "40", bad_page, {40, 0}},  // the first page must be below the total
        {40, "1", "41", bad_page, {40, 0}},
        {40, "0", "10", bad_page, {40, 0}},
        {40, "1", "1", ok, {1, 0}},
        {40, "39", "40", ok, {40, 38}},
        {40, "20", "10", bad_span, {40, 0}},
        {40, "1", "0", bad_page, {40, 0}},
        {36, "1", "36", ok, {36, 0}},
        // Texts that are not numbers count as 0.
        {40, "", "10", bad_page, {40, 0}},
        {40, "abc", "10", bad_page, {40, 0}},
        {40, "5x", "10", bad_page, {40, 0}},
        {40, "-3", "10", bad_page, {40, 0}},
        {40,
         " 5 ",
         "\xA1\xA1"
         "10\xA1\xA1",
         ok,
         {10, 4}},  // spaces, full-width ones too
        {40, "5", "99999999999999999999", bad_page, {40, 0}},
    };
    for (const RangeCase& c : cases) {
        // Every case starts from {total, 0}, so "after" shows whether the call wrote the range.
        PageRange range{c.total, 0};
        EXPECT_EQ(apply_page_range_entry(range, c.first, c.last), c.verdict)
            << c.first << " - " << c.last;
        EXPECT_EQ(range, c.after) << c.first << " - " << c.last;
    }
}

TEST(PageRangeDialogRules, ErrorTexts) {
    EXPECT_EQ(page_range_error_text(PageRangeVerdict::bad_page),
              utf8_to_gbk("起始页或结束页输入有误！请修改！"));
    EXPECT_EQ(page_range_error_text(PageRangeVerdict::bad_span),
              utf8_to_gbk("超始页大于结束页或间隔大于35页！请修改！"));
    EXPECT_EQ(page_range_error_text(PageRangeVerdict::accepted), "");
}

// is_valid_page_range accepts exactly the stored pairs that an accepted entry could produce. {40,
// 4} covers 36 pages and passes, while {40, 3} covers 37 and fails. The second field must be at
// least 0 and below both the first field and the total.
TEST(PageRangeDialogRules, ValidRangesAreThoseTheDialogCanLeave) {
    EXPECT_TRUE(is_valid_page_range({40, 4}, 40));
    EXPECT_TRUE(is_valid_page_range({36, 0}, 40));
    EXPECT_FALSE(is_valid_page_range({40, 3}, 40));   // 37 pages
    EXPECT_FALSE(is_valid_page_range({41, 10}, 40));  // beyond the total
    EXPECT_FALSE(is_valid_page_range({40, 39}, 40));  // first page = total
    EXPECT_FALSE(is_valid_page_range({10, -1}, 40));
    EXPECT_FALSE(is_valid_page_range({5, 6}, 40));
}

// Only ASCII digits with surrounding spaces count. A sign, a decimal point or an empty text gives
// 0, and a value too long to fit saturates at 999,999,999 instead of wrapping, which the range
// rules then reject as above any total.
TEST(PageNumberValue, DigitsOnly) {
    EXPECT_EQ(page_number_value("36"), 36);
    EXPECT_EQ(page_number_value(" 007 "), 7);
    EXPECT_EQ(page_number_value(""), 0);
    EXPECT_EQ(page_number_value("3.5"), 0);
    EXPECT_EQ(page_number_value("+3"), 0);
    EXPECT_EQ(page_number_value("12345678901234"), 999'999'999);
}

}  // namespace
}  // namespace shelf
