#pragma once

// The "添加到列表" command: turns the address box text into rows of the item list. Single
// mode fetches the item page and adds one row; shop and list mode analyse the address into a
// `ListingTarget` and walk the shop's search pages, adding a row per item.
//
// Every page is fetched with `fetch_with_system_cookies`, so listing requests carry the
// cookies of the process-wide cookie store (the login browser's among them).
//
// Not thread-safe: one builder is used by one thread at a time (the desktop app's
// user-interface thread, or a worker of the headless front end). Its calls block for the
// fetches. The item list itself may be read by other threads meanwhile.

#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/item_list.h"
#include "engine/job_host.h"
#include "listing/collect_mode.h"
#include "listing/listing_host.h"
#include "listing/listing_page.h"
#include "listing/listing_target.h"
#include "text/time_text.h"

namespace shelf {

/// Everything the builder works with; all of it must outlive the builder.
struct ListingSetup {
    ItemList& items;
    JobHost& job_host;  ///< progress lines (`append_log`) and the count label (`show_count`)
    ListingHost& host;
    const Clock& clock = system_clock();
};

enum class ListingOutcome {
    ignored,         ///< empty or all-space address: nothing happened
    busy,            ///< called again while a command was running: nothing happened
    refused,         ///< a refusal line was written; no row added
    added,           ///< single mode: one row added
    listed,          ///< a walk ran to its end (rows may be 0)
    range_declined,  ///< more than 35 pages and no (valid) range chosen: no walk
};

struct ListingReport {
    ListingOutcome outcome = ListingOutcome::ignored;
    std::size_t rows_added = 0;
    /// Why the first page could not be read when the proxy was the cause (GBK, naming the
    /// proxy and what it did); the refusal line then names it instead of blaming the address.
    Text failure_cause;
};

class ItemListBuilder {
public:
    explicit ItemListBuilder(ListingSetup setup);

    void set_collect_mode(CollectMode mode) { mode_ = mode; }
    CollectMode collect_mode() const { return mode_; }
    const ListingTarget& target() const { return target_; }
    const PageRange& page_range() const { return range_; }

    /// The command: nothing for an address that is empty after trimming; else resets the
    /// category of the target and goes by the collect mode. A call made while another is
    /// running (a window event handled during a walk) does nothing.
    ListingReport add_to_list(std::string_view address);

    // The steps of the command, for front ends and tests that need one directly.

    /// Single mode: fetches `address` as typed and adds one row (name, empty price, the
    /// address, the id).
    ListingReport add_single_item(std::string_view address);
    /// Shop mode: sets `shop_host` and lists the shop's search pages.
    ListingReport analyse_shop_address(std::string_view address);
    /// List mode: sets the target and lists the category's pages.
    ListingReport analyse_category_address(std::string_view address);
    /// Reads the page count from `first_page`, asks for a range beyond 35 pages, then walks.
    ListingReport start_listing(std::string_view first_page);
    /// Walks pages `page_cursor` + 1 to `last_page`; `worker` is shown in the progress lines.
    /// Returns the rows added.
    std::size_t list_pages(int worker);

private:
    void log(std::string_view line);
    Text fetch_page(std::string_view address);
    /// When the last fetch failed at the proxy: the refusal that names it (`page` is the
    /// line's opening), logged, as a report. Nothing otherwise.
    std::optional<ListingReport> refuse_for_proxy(std::string_view page);

    ItemList& items_;
    JobHost& job_host_;
    ListingHost& host_;
    const Clock& clock_;

    CollectMode mode_ = CollectMode::single;
    ListingTarget target_;
    PageRange range_;
    bool running_ = false;
    Text last_proxy_cause_;  ///< the last fetch's failure at the proxy, if it had one
};

}  // namespace shelf
