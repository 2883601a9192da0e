#pragma once

// The rules of the page-range dialog ("待列出宝贝数量太多！"), which narrows a listing of more
// than `PAGE_RANGE_LIMIT` pages. The dialog itself is the front end's; it calls
// `apply_page_range_entry` on every "确定" and closes when the entry is accepted.

#include <string_view>

#include "listing/listing_target.h"
#include "text/gbk_text.h"

namespace shelf {

/// Listings of more pages than this ask for a range first; a range may span this many pages
/// beyond its first (so at most LIMIT + 1 pages are listed).
inline constexpr int PAGE_RANGE_LIMIT = 35;

enum class PageRangeVerdict {
    accepted,
    bad_page,  ///< "起始页或结束页输入有误！请修改！"
    bad_span,  ///< "超始页大于结束页或间隔大于35页！请修改！"
};

/// A page number as the boxes and the page information give it: ASCII digits, with ASCII or
/// full-width spaces around them. Anything else (empty, signs, other characters) counts as 0.
/// Values beyond 999,999,999 are held at that value.
int page_number_value(std::string_view text);

/// One "确定" of the dialog with the texts of the first-page and last-page boxes. With
/// T = `range.last_page`, F and L the boxes' values:
/// L > T, F >= T, F < 1 or L < 1 gives `bad_page`; else L - F > 35 or F > L gives `bad_span`;
/// else the range becomes last_page = L, page_cursor = F - 1. A refused entry leaves `range`
/// unchanged.
PageRangeVerdict apply_page_range_entry(PageRange& range, std::string_view first_box,
                                        std::string_view last_box);

/// The error label's text for a verdict (GBK); empty for `accepted`.
Text page_range_error_text(PageRangeVerdict verdict);

/// True when `chosen` is a range the dialog could have left for a listing of `total_pages`.
bool is_valid_page_range(const PageRange& chosen, int total_pages);

}  // namespace shelf
