/*
 * Runs the add-to-list command. `add_to_list` rejects reentry and blank input, clears the target's
 * category, and dispatches by `mode_`: either the single-item fetch, or an address analysis that
 * hands its first page to `start_listing`. `start_listing` reads the page count, may ask the host
 * for a page range, then walks pages through `list_pages`. Every fetch goes through `fetch_page`,
 * which routes retry and failure lines into the log and records a proxy failure for
 * `refuse_for_proxy`. `target_` and `range_` persist between calls, so `list_pages` continues from
 * `range_.page_cursor`.
 */
#include "listing/item_list_builder.h"

#include <algorithm>
#include <string>

#include "listing/address_analysis.h"
#include "listing/listing_texts.h"
#include "listing/page_range.h"
#include "net/com_http.h"
#include "net/network_settings.h"
#include "net/request_events.h"

namespace shelf {

namespace lt = listing_texts;

namespace {

// Markers of the item id on an item page, tried in this order.
struct IdMarkers {
    std::string_view left;
    std::string_view right;
};
// The first pair yielding non-blank text supplies the id, so earlier markers take precedence.
constexpr IdMarkers ITEM_ID_MARKERS[] = {
    {"itemId:\"", "\","},
    {"itemId:'", "',"},
    {"item_id\" value=\"", "\"/>"},
    {"J_itemId\" value='", "'/>"},
};

// Sets the flag for the guard's lifetime and clears it on every exit path, exceptions included;
// copying is deleted so only one destructor clears it.
class RunningFlag {
public:
    explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningFlag() { flag_ = false; }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    bool& flag_;
};

}  // namespace

ItemListBuilder::ItemListBuilder(ListingSetup setup)
    : items_(setup.items), job_host_(setup.job_host), host_(setup.host), clock_(setup.clock) {}

void ItemListBuilder::log(std::string_view line) {
    job_host_.append_log(log_time_text(clock_) + Text(line));
}

// The event route and failure watch are locals, so they cover exactly this one request.
Text ItemListBuilder::fetch_page(std::string_view address) {
    // A page that cannot be fetched says why before the listing's own verdict.
    RequestEvents events;
    events.retrying = [this](const Text& where, int retry, const Text& cause) {
        log(" " + retry_line(retry, where, cause) + "\r\n");
    };
    events.failed = [this](const RequestFailure& failure) {
        log("  " + failure_line(failure) + "\r\n");
    };
    const RequestEventRoute route(std::move(events));
    const RequestFailureWatch watch;
    HttpRequest request;
    request.url = Text(address);
    Bytes body = fetch_with_system_cookies(request);
    // Overwritten on every fetch, and emptied when the proxy was not at fault, so it always
    // describes the latest fetch only.
    const RequestFailure* at_proxy = watch.proxy_failure();
    last_proxy_cause_ = at_proxy ? at_proxy->cause_text : Text();
    // The page is searched as text, which would end at its first zero byte.
    std::replace(body.begin(), body.end(), '\0', ' ');
    return body;
}

std::optional<ListingReport> ItemListBuilder::refuse_for_proxy(std::string_view page) {
    // The address was never tried: blaming it would send the user after the wrong fault.
    if (last_proxy_cause_.empty()) return std::nullopt;
    // The report keeps zero rows and the refused outcome but adds the proxy's cause for the front
    // end.
    log(Text(page) + last_proxy_cause_ + Text(lt::PAGE_UNREAD_END));
    ListingReport report{ListingOutcome::refused, 0};
    report.failure_cause = last_proxy_cause_;
    return report;
}

ListingReport ItemListBuilder::add_to_list(std::string_view address) {
    // The busy test comes first, so a reentrant call reports busy even for a blank address.
    if (running_) return {ListingOutcome::busy, 0};
    if (trim_spaces(address).empty()) return {ListingOutcome::ignored, 0};
    RunningFlag running(running_);
    // Only form and key are reset; `shop_host` stays until an analysis overwrites it, so single
    // mode keeps the previous host.
    target_.category_key.clear();
    target_.listing_form = ListingForm::no_form;
    switch (mode_) {
        case CollectMode::single:
            return add_single_item(address);
        case CollectMode::shop:
            return analyse_shop_address(address);
        case CollectMode::list:
            return analyse_category_address(address);
    }
    return {ListingOutcome::ignored, 0};
}

ListingReport ItemListBuilder::add_single_item(std::string_view address) {
    const Text page = fetch_page(address);
    // An empty page with no proxy cause falls through: the marker search then finds nothing and
    // the address is blamed.
    if (page.empty()) {
        if (auto refused = refuse_for_proxy(lt::PAGE_UNREAD_ITEM)) return *refused;
    }
    Text id;
    // When no pair gives non-blank text, `id` holds the last attempt's result, which the check
    // below rejects.
    for (const IdMarkers& markers : ITEM_ID_MARKERS) {
        id = text_between(page, markers.left, markers.right);
        if (!trim_spaces(id).empty()) break;
    }
    if (trim_spaces(id).empty()) {
        log(lt::LINE_ADDRESS_WRONG);
        return {ListingOutcome::refused, 0};
    }
    Text title = text_between(page, "<title>", "</title>");
    // The spaced tag is tried only when the first gives nothing at all; a title of spaces alone is
    // refused without trying it.
    if (title.empty()) title = text_between(page, "<title >", "</title>");
    if (trim_spaces(title).empty()) {
        log(lt::LINE_ADDRESS_WRONG);
        return {ListingOutcome::refused, 0};
    }
    items_.append(ItemEntry{std::move(title), Text(), Text(address), std::move(id)});
    job_host_.show_count(items_.size());
    return {ListingOutcome::added, 1};
}

ListingReport ItemListBuilder::analyse_shop_address(std::string_view address) {
    log(lt::LINE_ANALYSING);
    const auto settings = network_settings();
    const ShopAddressAnalysis analysis =
        analyse_shop_address_text(address, settings->item_host, settings->mall_item_host);
    // Stored before the acceptance test, so a refused shop address still leaves its host in the
    // target.
    target_.shop_host = analysis.shop_host;
    if (!analysis.accepted) {
        log(lt::LINE_SHOP_ADDRESS_WRONG);
        return {ListingOutcome::refused, 0};
    }
    return start_listing(analysis.first_page);
}

ListingReport ItemListBuilder::analyse_category_address(std::string_view address) {
    log(lt::LINE_ANALYSING);
    const CategoryAddressAnalysis analysis = analyse_category_address_text(address);
    // The whole target, host included, is replaced even when refused.
    target_ = analysis.target;
    if (!analysis.accepted) {
        log(lt::LINE_CATEGORY_ADDRESS_WRONG);
        return {ListingOutcome::refused, 0};
    }
    return start_listing(analysis.first_page);
}

ListingReport ItemListBuilder::start_listing(std::string_view first_page) {
    const bool shop = mode_ == CollectMode::shop;
    const Text page = fetch_page(first_page);
    if (page.empty()) {
        if (auto refused = refuse_for_proxy(shop ? lt::PAGE_UNREAD_SHOP : lt::PAGE_UNREAD_CATEGORY))
            return *refused;
        log(shop ? lt::LINE_SHOP_ADDRESS_WRONG : lt::LINE_CATEGORY_ADDRESS_WRONG);
        return {ListingOutcome::refused, 0};
    }
    log(Text(lt::LINE_FOUND_PREFIX) + result_count_text(page) + Text(lt::LINE_FOUND_SUFFIX));

    const Text count = page_count_text(page);
    const int total = page_number_value(count);
    // A total of 0 ends the command before any range question or walk.
    if (total == 0) {
        log(shop ? lt::LINE_SHOP_NO_ITEMS : lt::LINE_CATEGORY_NO_ITEMS);
        return {ListingOutcome::refused, 0};
    }
    log(Text(lt::LINE_PAGES_PREFIX) + count + Text(lt::LINE_PAGES_MIDDLE) + count +
        Text(lt::LINE_PAGES_SUFFIX));

    // The full range: cursor 0, last page the total. Listings up to `PAGE_RANGE_LIMIT` pages walk
    // without asking.
    range_ = PageRange{total, 0};
    if (range_.last_page > PAGE_RANGE_LIMIT) {
        const std::optional<PageRange> chosen = host_.choose_page_range(range_);
        // A range that fails validation is treated like no answer, and `range_` then keeps the
        // full range.
        if (!chosen || !is_valid_page_range(*chosen, total)) {
            return {ListingOutcome::range_declined, 0};
        }
        range_ = *chosen;
    }
    return {ListingOutcome::listed, list_pages(1)};
}

std::size_t ItemListBuilder::list_pages(int worker) {
    const ListingPageParser parser;
    const Text worker_text = std::to_string(worker);
    const Text item_host = network_settings()->item_host;
    std::size_t added = 0;

    // The cursor advances before each fetch, so a range of last page 5 and cursor 2 fetches pages
    // 3, 4 and 5. The cursor is left at the last page read.
    while (range_.page_cursor < range_.last_page) {
        ++range_.page_cursor;
        const Text number = std::to_string(range_.page_cursor);
        const Text page = fetch_page(listing_page_address(mode_, target_, range_.page_cursor));
        host_.let_events_run();
        log(Text(lt::LINE_THREAD) + worker_text + Text(lt::LINE_READING) + number +
            Text(lt::LINE_PAGE_OF) + std::to_string(range_.last_page) + Text(lt::LINE_PAGE_SUFFIX));

        // A page that could not be fetched is empty and yields no items, yet its progress lines
        // are still written.
        const ListedPage listed = parser.parse(cut_to_item_area(page));
        for (const ListedItem& item : listed.items) {
            // The row's address is rebuilt from the item host and the id, not taken from the
            // listed link.
            items_.append(ItemEntry{item.title, item.price,
                                    "http://" + item_host + "/item.htm?id=" + item.id, item.id});
            ++added;
            host_.let_events_run();
        }

        const std::size_t row_count = items_.size();  // every row, not only this walk's
        const Text rows = std::to_string(row_count);
        log(Text(lt::LINE_THREAD) + worker_text + Text(lt::LINE_READ_OK) + rows +
            Text(lt::LINE_ITEMS_SUFFIX));
        job_host_.show_count(row_count);
        // True only on the step that reads the range's final page.
        if (range_.page_cursor == range_.last_page) {
            log(Text(lt::LINE_DONE_PREFIX) + rows + Text(lt::LINE_DONE_SUFFIX));
        }
        host_.let_events_run();
    }
    return added;
}

}  // namespace shelf
