/*
 * Implements the marketplace stages of a collection job. `MarketJobStages` owns what every worker
 * shares: the setup, the item client, the category cache and the category sources. Each worker's
 * `MarketItemStages` runs that worker's per-item stages, most of them handing off to the free
 * functions of the picture, description and copy-rule stages. Each networked stage first builds a
 * local request-event route, so the log gets lines for its retries, cut-off replies and failures.
 * `acquire_basics` leaves the item's catalogue in `catalogue_` for `map_sales_properties`, so for
 * one item the basics stage must run before the sales-property stage.
 */
#include "engine/stages/market_stages.h"

#include <random>

#include "engine/job_texts.h"
#include "engine/stages/copy_rule_stage.h"
#include "engine/stages/description_stage.h"
#include "engine/stages/item_basics.h"
#include "engine/stages/item_texts.h"
#include "engine/stages/picture_stage.h"
#include "net/http_exchange.h"
#include "net/request_events.h"

namespace shelf {

namespace {

// " 个宝贝 回复超过 " N " 字节，已中断：" address
constexpr std::string_view LINE_REPLY_TOO_LARGE =
    " \xB8\xF6\xB1\xA6\xB1\xB4 \xBB\xD8\xB8\xB4\xB3\xAC\xB9\xFD ";
constexpr std::string_view LINE_REPLY_CUT =
    " \xD7\xD6\xBD\xDA\xA3\xAC\xD2\xD1\xD6\xD0\xB6\xCF\xA3\xBA";

// " 主机 " HOST " 连续 " N " 次请求失败，本次任务不再访问它（network.ini 的
// give_up_after_failures 设定次数，0 为从不放弃）"
constexpr std::string_view LINE_HOST_GIVEN_UP = " \xD6\xF7\xBB\xFA ";
constexpr std::string_view LINE_HOST_GIVEN_UP_AFTER = " \xC1\xAC\xD0\xF8 ";
constexpr std::string_view LINE_HOST_GIVEN_UP_END =
    " \xB4\xCE\xC7\xEB\xC7\xF3\xCA\xA7\xB0\xDC\xA3\xAC\xB1"
    "\xBE\xB4\xCE\xC8\xCE\xCE\xF1\xB2\xBB\xD4\xD9\xB7\xC3\xCE"
    "\xCA\xCB\xFC\xA3\xA8network.ini \xB5\xC4 give_up_after_f"
    "ailures \xC9\xE8\xB6\xA8\xB4\xCE\xCA\xFD\xA3\xAC"
    "0 \xCE\xAA\xB4\xD3\xB2\xBB\xB7\xC5\xC6\xFA\xA3\xA9";

/// While a stage runs, its requests' retries, cut-off replies and failures get lines naming
/// the address and the cause, and a paced request waits while the job is paused.
RequestEventRoute report_request_events(StageContext& context) {
    // The handlers capture the context by reference, so the route may live only as long as the
    // stage call that built it; every caller here keeps it in a local.
    RequestEvents events;
    events.retrying = [&context](const Text& address, int retry, const Text& cause) {
        context.log_line(stage_report_start(context) + retry_line(retry, address, cause) + "\r\n");
    };
    events.failed = [&context](const RequestFailure& failure) {
        // A reply cut at its limit has its own line already.
        if (failure.cause == FailureCause::reply_too_large) return;
        context.log_line(stage_report_start(context) + " " + failure_line(failure) + "\r\n");
    };
    // Whatever the checkpoint answers is passed back to the waiting request.
    events.hold = [&context] { return context.checkpoint(); };
    events.cut_off = [&context](const Text& url, std::size_t limit) {
        context.log_line(stage_report_start(context) + Text(LINE_REPLY_TOO_LARGE) +
                         std::to_string(limit) + Text(LINE_REPLY_CUT) + url + "\r\n");
    };
    events.failing_hosts = context.failing_hosts();
    // Receives the host and its run of consecutive failures.
    events.given_up = [&context](const Text& host, int failures) {
        context.log_line(stage_report_start(context) + Text(LINE_HOST_GIVEN_UP) + host +
                         Text(LINE_HOST_GIVEN_UP_AFTER) + std::to_string(failures) +
                         Text(LINE_HOST_GIVEN_UP_END) + "\r\n");
    };
    return RequestEventRoute(std::move(events));
}

// Every call seeds a new engine once from `std::random_device`. The `shared_ptr` lets copies of
// the returned draw share that one engine. Draws include both bounds, so (1, 3) yields 1, 2 or 3.
RandomDraw worker_random_draw() {
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    return [engine](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(*engine);
    };
}

/// Why an item gave no title, from how its item-source request ended. A request that failed
/// at the proxy is named with the proxy and what it did: the item itself is not at fault.
Text failure_reason(HttpOutcome outcome, const RequestFailureWatch& watch) {
    // A proxy failure wins only for failed or timed-out requests. A cancelled request falls
    // through to the generic connection text, and a completed reply that still gave no title gets
    // the no-title reason.
    if (outcome == HttpOutcome::failed || outcome == HttpOutcome::timed_out) {
        if (const RequestFailure* failure = watch.proxy_failure()) return failure->cause_text;
    }
    switch (outcome) {
        case HttpOutcome::timed_out:
            return Text(item_texts::REASON_TIMED_OUT);
        case HttpOutcome::failed:
        case HttpOutcome::cancelled:
            return Text(item_texts::REASON_FAILED);
        case HttpOutcome::completed:
            break;
    }
    return Text(item_texts::REASON_NO_TITLE);
}

}  // namespace

// A draw supplied in the setup is shared by all workers. Otherwise this worker gets a generator of
// its own.
MarketItemStages::MarketItemStages(MarketJobStages& job, int /*worker_number*/)
    : job_(job), random_(job.setup().random ? job.setup().random : worker_random_draw()) {}

void MarketItemStages::acquire_basics(StageContext& context, ItemWork& work) {
    const RequestEventRoute events = report_request_events(context);
    // Watches failures for the whole call, so `failure_reason` can later ask whether the proxy
    // failed.
    const RequestFailureWatch watch;
    // Cleared first, so a halted or failed item never carries the previous item's catalogue into
    // the second phase.
    catalogue_.clear();
    const MarketStagesSetup& setup = job_.setup();
    const HttpOutcome source_outcome = acquire_item_basics(
        context, work, job_.item_client(), setup.hosts, setup.request_timeout_seconds);
    if (context.halted()) return;

    ItemRecord& record = work.record;
    // Without a title the item is not written; say why, so a failed item is never silent.
    if (record.title.empty()) {
        // Kept in the work as well; the picture stage's closing lines fall back on it when there
        // is no item page.
        work.failure_reason = failure_reason(source_outcome, watch);
        context.log_line(stage_report_start(context) + Text(item_texts::LINE_ITEM_FAILED) +
                         work.failure_reason + " " + work.listed_name +
                         Text(job_texts::ITEM_ID_OPEN) + record.item_id +
                         Text(job_texts::ITEM_ID_CLOSE) + "\r\n");
    }
    const LiveOptions& options = context.options();
    // The catalogue is loaded even for an item without a title, so its properties are still
    // converted.
    catalogue_ = job_.category_cache().load_category_data(record.category_id, record.item_id,
                                                          job_.category_sources(), context);
    if (context.halted()) return;
    // Only a titled item reports missing data. A catalogue that holds the tool's refusal text
    // counts as missing.
    if (!record.title.empty() && (catalogue_.empty() || contains_text(catalogue_, TOOL_REFUSAL))) {
        context.log_line(stage_report_start(context) + Text(item_texts::LINE_NO_CATALOGUE) +
                         record.category_id + "\r\n");
    }
    // These steps run even with an empty catalogue, and then work from the item source and options
    // alone.
    collect_sales_values(record, work.item_source, catalogue_, options);
    convert_properties(record, work.property_pairs, work.item_source, catalogue_, options, random_);
    apply_phase_one_options(record, options);
    // An item whose source never came got nothing: its failure line above is the last word.
    const bool source_came = source_outcome == HttpOutcome::completed;
    // A failed source with no title ends on the failure line alone. A completed source gets the
    // done line even without a title.
    if (source_came || !record.title.empty()) context.log_line(basics_line(context, true));
}

void MarketItemStages::apply_copy_rules(StageContext& context, ItemWork& work) {
    apply_copy_rule_stage(context, work);
}

void MarketItemStages::acquire_description(StageContext& context, ItemWork& work) {
    const RequestEventRoute events = report_request_events(context);
    shelf::acquire_description(context, work, job_.setup().hosts,
                               job_.setup().request_timeout_seconds);
}

void MarketItemStages::apply_text_rules(StageContext& context, ItemWork& work) {
    const NetworkSettings& hosts = job_.setup().hosts;
    // The text rules are given both the ordinary and the mall item-page hosts.
    apply_text_rule_stage(context, work, {hosts.item_host, hosts.mall_item_host});
}

void MarketItemStages::localize_description_pictures(StageContext& context, ItemWork& work) {
    const RequestEventRoute events = report_request_events(context);
    // `for_item` returns null while picture processing is off. It rebuilds the worker's processor
    // only when the picture settings change.
    shelf::localize_description_pictures(context, work, job_.setup().request_timeout_seconds,
                                                pictures_.for_item(context));
}

void MarketItemStages::download_main_pictures(StageContext& context, ItemWork& work) {
    const RequestEventRoute events = report_request_events(context);
    shelf::download_main_pictures(context, work, job_.setup().request_timeout_seconds,
                                         pictures_.for_item(context));
}

void MarketItemStages::download_sales_value_pictures(StageContext& context, ItemWork& work) {
    const RequestEventRoute events = report_request_events(context);
    shelf::download_sales_value_pictures(context, work, job_.setup().request_timeout_seconds,
                                                pictures_.for_item(context));
}

void MarketItemStages::map_sales_properties(StageContext& context, ItemWork& work) {
    // Uses the catalogue that `acquire_basics` left for this item; the alias clean-up runs before
    // the copy rules' alias rules.
    map_custom_sales_values(work.record, catalogue_, context.options());
    clean_up_aliases(work.record);
    apply_alias_rules(context.options().copy_rules, work);
}

// Members are initialised in declaration order. `setup_` is declared first, so the client and
// cache below read the moved-in setup, not the empty argument.
MarketJobStages::MarketJobStages(MarketStagesSetup setup)
    : setup_(std::move(setup)),
      item_client_(setup_.hosts, setup_.private_source_cipher, setup_.request_timeout_seconds),
      category_cache_(setup_.options_folder, setup_.cache_now) {
    // Default remote sources are filled in, so `category_sources()` can always dereference the
    // pointer.
    if (!setup_.category_sources) {
        setup_.category_sources = std::make_shared<RemoteCategorySources>(
            setup_.hosts, setup_.maker, setup_.request_timeout_seconds);
    }
}

std::unique_ptr<ItemStages> MarketJobStages::make_item_stages(int worker_number) {
    // Each worker's stages keep a reference to this job, so the job must outlive them.
    return std::make_unique<MarketItemStages>(*this, worker_number);
}

void MarketJobStages::strip_promotion_tables(Text& package_text, const PassContext& context) {
    shelf::strip_promotion_tables(package_text, context);
}

void MarketJobStages::apply_link_handling(Text& package_text, LinkHandling handling,
                                          const Text& replacement_link,
                                          const PassContext& context) {
    shelf::apply_link_handling(package_text, handling, replacement_link, context);
}

}  // namespace shelf
