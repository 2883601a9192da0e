#pragma once

// What the item-list builder needs from its front end beyond the job host (which receives
// its progress lines and the row count): letting window events run during a walk, and the
// page-range choice for listings of more than 35 pages.

#include <optional>

#include "listing/listing_target.h"

namespace shelf {

class ListingHost {
public:
    virtual ~ListingHost() = default;

    /// Lets pending window events run (the desktop app processes its event queue; a headless
    /// front end does nothing). Called after every fetch, every added row and every page.
    virtual void let_events_run() {}

    /// A listing of more than 35 pages: `full` holds last_page = the total page count and
    /// page_cursor = 0. Returns the range to walk, as the page-range dialog leaves it
    /// (`apply_page_range_entry`), or nothing to abandon the listing (a headless front end
    /// without a range). A range that the dialog would not accept abandons it too.
    virtual std::optional<PageRange> choose_page_range(const PageRange& full) = 0;
};

}  // namespace shelf
