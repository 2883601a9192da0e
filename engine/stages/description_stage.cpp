#include "engine/stages/description_stage.h"

#include <string>

#include "engine/stages/description_detail.h"
#include "engine/stages/description_texts.h"
#include "net/timed_request.h"
#include "text/regex.h"
#include "text/time_text.h"

namespace shelf {

namespace {

namespace dt = description_texts;

Text fetch_text(StageContext& context, const Text& url, int timeout_seconds, bool& halted) {
    if (!context.checkpoint()) {
        halted = true;
        return {};
    }
    HttpRequest request;
    request.url = url;
    request.cancel = context.cancel_token();
    request.timeout_seconds = timeout_seconds;
    return timed_request(request);
}

}  // namespace

Text mall_subtitle(std::string_view source) {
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
    Text pages = text_between(reply, "pages\":[\"", "\"]");
    if (contains_text(pages, "img size")) {
        const PerlRegex sized_picture("<img size=.*?>//");
        pages = description_detail::replace_literally(sized_picture, pages, "<img>http://");
    }
    pages = replace_all(pages, "\",\"", "");
    pages = replace_all(pages, "\"", "\"\"");
    Text wireless = "<wapDesc>" + pages + "</wapDesc>";
    wireless = replace_all(wireless, "<img>//", "<img>http://");
    return replace_all(wireless, "https://", "http://");
}

Text description_line(const StageContext& context, bool done) {
    return log_time_text(context.clock()) + Text(dt::THREAD) +
           std::to_string(context.worker_number()) +
           Text(done ? dt::DESCRIPTION_DONE : dt::DESCRIPTION_START) +
           std::to_string(context.item_number()) + "/" + std::to_string(context.total_count()) +
           Text(dt::DESCRIPTION_TAIL);
}

void acquire_description(StageContext& context, ItemWork& work, const NetworkSettings& hosts,
                         int request_timeout_seconds) {
    ItemRecord& record = work.record;
    const Text& source = work.item_source;
    context.log_line(description_line(context, false));

    bool halted = false;
    Text description;
    if (record.is_mall) {
        record.subtitle = mall_subtitle(source);
        description = mall_description_of(
            fetch_text(context, mall_description_address(source), request_timeout_seconds, halted));
    } else {
        record.subtitle = market_subtitle(source);
        description = market_description_of(
            fetch_text(context, market_description_address(hosts.mobile_api_host, record.item_id),
                       request_timeout_seconds, halted));
    }
    if (halted) return;

    const Text mobile =
        fetch_text(context, mobile_description_address(hosts.mobile_api_host, record.item_id),
                   request_timeout_seconds, halted);
    if (halted) return;
    record.wireless_description = wireless_description_of(mobile);
    context.log_line(description_line(context, true));
    record.description = normalise_description(description);
}

void acquire_description(StageContext& context, ItemWork& work) {
    const auto hosts = network_settings();
    acquire_description(context, work, *hosts);
}

}  // namespace shelf
