/*
 * Gets an item's selling point, description and mobile description. acquire_description reads the
 * selling point from the item page already in hand, then makes two requests in order through
 * fetch_text: the mall or marketplace description first, then the mobile description. fetch_text
 * honours the job's checkpoint and cancel token. The pure extractors cut the wanted text out of
 * each reply and rewrite picture addresses. The progress lines are built from the stage context's
 * worker number, item number and total count.
 */
#include "engine/stages/description_stage.h"

#include <string>

#include "engine/stages/description_detail.h"
#include "engine/stages/description_texts.h"
#include "net/request_events.h"
#include "net/timed_request.h"
#include "text/regex.h"
#include "text/time_text.h"

namespace shelf {

namespace {

namespace dt = description_texts;

/// `replied` is set when a reply came (whatever its status or body).
/// What one fetch of the stage got: `replied` only for a 2xx answer, since an error page
/// holds no description; `status` is the answer's HTTP status, 0 when none came.
struct Fetched {
    bool replied = false;
    int status = 0;
};

// A failed checkpoint sets halted and makes no request. Otherwise the body is returned whatever
// its status, so a non-2xx reply's text still reaches the extractors. Only replied and status tell
// whether the fetch succeeded.
Text fetch_text(StageContext& context, const Text& url, int timeout_seconds, bool& halted,
                Fetched& fetched) {
    if (!context.checkpoint()) {
        halted = true;
        return {};
    }
    HttpRequest request;
    request.url = url;
    request.cancel = context.cancel_token();
    request.timeout_seconds = timeout_seconds;
    HttpResponse response;
    Bytes body = timed_request(request, &response);
    fetched.status = response.status_code;
    fetched.replied = response.outcome == HttpOutcome::completed &&
                      response.status_code >= 200 && response.status_code < 300;
    return body;
}

}  // namespace

Text mall_subtitle(std::string_view source) {
    // Only the first p element between the markers is taken. Tabs inside it are dropped and the
    // result is trimmed again, because removing the tabs can leave new spaces at either end.
    Text subtitle = trim_spaces(text_between(source, "<p>", "</p>"));
    subtitle = replace_all(subtitle, "\t", "");
    return trim_spaces(subtitle);
}

Text market_subtitle(std::string_view source) {
    return trim_spaces(text_between(source, "subtitle\">", "</p>"));
}

Text mall_description_address(std::string_view source) {
    return "http:" + trim_spaces(text_between(source, "descUrl\":\"", "\""));
}

Text market_description_address(std::string_view mobile_api_host, std::string_view item_id) {
    return "http://" + Text(mobile_api_host) + "/cache/wdesc/5.0?id=" + Text(item_id);
}

Text mobile_description_address(std::string_view mobile_api_host, std::string_view item_id) {
    return "http://" + Text(mobile_api_host) + "/cache/mdesc/5.0?id=" + Text(item_id);
}

Text mall_description_of(std::string_view script) {
    return text_between(script, "var desc='", "';");
}

Text market_description_of(std::string_view reply) {
    return text_between(reply, "tfsContent : '", "',");
}

Text normalise_description(std::string_view description) {
    // Quotes are doubled before backslashes go, so an escaped quote of a script string ends
    // as the package's doubled quote rather than as a lone one.
    Text d = replace_all(description, "\"", "\"\"");
    d = replace_all(d, "=\"\"//", "=\"\"http://");
    d = replace_all(d, "https://", "http://");
    d = replace_all(d, "\\", "");
    return replace_all(d, "_.webp", "");
}

Text wireless_description_of(std::string_view reply) {
    // Example: pages":["A","B"] gives A","B here, which the join below turns into AB.
    Text pages = text_between(reply, "pages\":[\"", "\"]");
    if (contains_text(pages, "img size")) {
        const PerlRegex sized_picture("<img size=.*?>//");
        pages = description_detail::replace_literally(sized_picture, pages, "<img>http://");
    }
    pages = replace_all(pages, "\",\"", "");
    pages = replace_all(pages, "\"", "\"\"");
    Text wireless = "<wapDesc>" + pages + "</wapDesc>";
    // Picture elements that had no size still read <img>// at this point, and they get their
    // protocol here.
    wireless = replace_all(wireless, "<img>//", "<img>http://");
    return replace_all(wireless, "https://", "http://");
}

namespace {
Text description_line_of(const StageContext& context, std::string_view state,
                         std::string_view tail) {
    // Layout: time text, THREAD, worker number, state, item number, slash, total count, tail.
    return log_time_text(context.clock()) + Text(dt::THREAD) +
           std::to_string(context.worker_number()) + Text(state) +
           std::to_string(context.item_number()) + "/" + std::to_string(context.total_count()) +
           Text(tail);
}
}  // namespace

Text description_line(const StageContext& context, bool done) {
    return description_line_of(context, done ? dt::DESCRIPTION_DONE : dt::DESCRIPTION_START,
                               dt::DESCRIPTION_TAIL);
}

Text tail_with_cause(std::string_view tail, std::string_view cause) {
    constexpr std::string_view CLOSE = "\xA3\xA1\r\n";  // "！" CR LF
    // A tail without that ending is kept whole, and the cause simply follows it. Example:
    // DESCRIPTION_TAIL loses its last four bytes, then gets the colon, the cause and CR LF.
    if (tail.ends_with(CLOSE)) tail.remove_suffix(CLOSE.size());
    return Text(tail) + "\xA3\xBA" + Text(cause) + "\r\n";  // "：" CAUSE
}

void acquire_description(StageContext& context, ItemWork& work, const NetworkSettings& hosts,
                         int request_timeout_seconds) {
    ItemRecord& record = work.record;
    const Text& source = work.item_source;
    context.log_line(description_line(context, false));

    const RequestFailureWatch watch;
    bool halted = false;
    Fetched main_fetch;
    Fetched mobile_fetch;
    Text description;
    // The selling point is set before any request. A halt below therefore still leaves it filled,
    // while description and wireless_description stay as they were.
    if (record.is_mall) {
        record.subtitle = mall_subtitle(source);
        description = mall_description_of(
            fetch_text(context, mall_description_address(source), request_timeout_seconds, halted,
                       main_fetch));
    } else {
        record.subtitle = market_subtitle(source);
        description = market_description_of(
            fetch_text(context, market_description_address(hosts.mobile_api_host, record.item_id),
                       request_timeout_seconds, halted, main_fetch));
    }
    if (halted) return;

    // This request is made even when the main fetch failed. Its outcome is kept in mobile_fetch
    // but does not decide the closing line.
    const Text mobile =
        fetch_text(context, mobile_description_address(hosts.mobile_api_host, record.item_id),
                   request_timeout_seconds, halted, mobile_fetch);
    if (halted) return;
    record.wireless_description = wireless_description_of(mobile);
    // Success is the description's own answer: a mobile description alone is not it.
    if (main_fetch.replied) {
        context.log_line(description_line(context, true));
    } else {
        const RequestFailure* failure = watch.telling_failure();
        // Cause order: the failure the watch reports; else the HTTP status (a 404 reply gives HTTP
        // 404); else the no-reply text when no status came.
        const Text cause = failure                  ? failure->cause_text
                           : main_fetch.status != 0 ? Text("HTTP " + std::to_string(main_fetch.status))
                                                    : Text(dt::CAUSE_NO_REPLY);
        context.log_line(description_line_of(context, dt::DESCRIPTION_MISSING,
                                             tail_with_cause(dt::DESCRIPTION_TAIL, cause)));
    }
    // The description is normalised even when the main fetch failed, so the record gets whatever
    // the extractor found, possibly empty.
    record.description = normalise_description(description);
}

void acquire_description(StageContext& context, ItemWork& work) {
    // Uses the default request timeout of 0.
    const auto hosts = network_settings();
    acquire_description(context, work, *hosts);
}

}  // namespace shelf
