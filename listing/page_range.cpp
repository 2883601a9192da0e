/*
 * Turns the texts of the page-range dialog's boxes into numbers, checks them against the listing's
 * page count, and moves the range on acceptance. The same limits are checked again by
 * is_valid_page_range.
 */
#include "listing/page_range.h"

#include "listing/listing_texts.h"

namespace shelf {

int page_number_value(std::string_view text) {
    const Text trimmed = trim_spaces(text);
    if (trimmed.empty()) return 0;
    constexpr long long MAX_VALUE = 999'999'999;
    long long value = 0;
    // Any non-digit makes the whole text 0. The clamp on every step keeps value * 10 + 9 well
    // inside long long, so "12345678901" gives 999999999 and does not overflow.
    for (char c : trimmed) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > MAX_VALUE) value = MAX_VALUE;
    }
    return static_cast<int>(value);
}

PageRangeVerdict apply_page_range_entry(PageRange& range, std::string_view first_box,
                                        std::string_view last_box) {
    const int total = range.last_page;
    const int first = page_number_value(first_box);
    const int last = page_number_value(last_box);
    // Boxes that read as 0 fail here. Example: T = 100, F = 10, L = 45 passes both tests (45 - 10
    // = 35 is not above 35) and gives last_page 45, page_cursor 9, so pages 10 to 45 are walked.
    if (last > total || first >= total || first < 1 || last < 1) return PageRangeVerdict::bad_page;
    if (last - first > PAGE_RANGE_LIMIT || first > last) return PageRangeVerdict::bad_span;
    range.last_page = last;
    range.page_cursor = first - 1;
    return PageRangeVerdict::accepted;
}

Text page_range_error_text(PageRangeVerdict verdict) {
    switch (verdict) {
        case PageRangeVerdict::accepted:
            return {};
        case PageRangeVerdict::bad_page:
            return Text(listing_texts::RANGE_BAD_PAGE);
        case PageRangeVerdict::bad_span:
            return Text(listing_texts::RANGE_BAD_SPAN);
    }
    return {};
}

bool is_valid_page_range(const PageRange& chosen, int total_pages) {
    const int first = chosen.page_cursor + 1;
    const int last = chosen.last_page;
    return first >= 1 && first < total_pages && last >= 1 && last <= total_pages && first <= last &&
           last - first <= PAGE_RANGE_LIMIT;
}

}  // namespace shelf
