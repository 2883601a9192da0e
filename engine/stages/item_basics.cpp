/*
 * Scrapes one item's basic fields from three reply texts and writes them into its record.
 * acquire_item_basics sends the item-source request through ItemApiClient, then the
 * SKU-information request for non-mall pages only, then the mobile detail request, with a
 * cancellation checkpoint before each. It gathers the replies in a BasicsReplies and hands them to
 * apply_item_basics. That function branches on the mall marker: mall pages give SKUs, location,
 * price and quantity from the source alone, while marketplace pages take stock, location and
 * quantity from the SKU-information reply. The detail properties pass through food_fields, which
 * moves the food-safety pairs into their own text together with dates read from the source.
 */
#include "engine/stages/item_basics.h"

#include <chrono>
#include <cstdio>

#include "engine/job_texts.h"
#include "engine/stages/item_texts.h"
#include "net/http_types.h"
#include "net/timed_request.h"
#include "text/regex.h"

namespace shelf {

using namespace item_texts;

namespace {

// Byte offset from which the JSON title fallback of extract_title is searched.
constexpr int JSON_TITLE_FROM = 5000;
// Byte cap on the city part of a split location.
constexpr std::size_t CITY_LIMIT = 100;

/// Byte length of the longest run of whole characters from `from` that fits in `limit` bytes.
std::size_t whole_characters(std::string_view text, std::size_t from, std::size_t limit) {
    // A byte at 0x80 or above counts as the first byte of a two-byte character, unless it is the
    // text's last byte, so the cut never falls inside a pair. Example: "ab" followed by one
    // two-byte character, limit 3: after "ab" the length is 2, adding the pair would make 4 > 3,
    // so the result is 2.
    std::size_t end = from;
    while (end < text.size()) {
        const std::size_t width =
            (static_cast<unsigned char>(text[end]) >= 0x80 && end + 1 < text.size()) ? 2 : 1;
        if (end + width - from > limit) break;
        end += width;
    }
    return end - from;
}

Text repeated(char c, std::size_t count) { return Text(count, c); }

// Left marker of the mall end date: a space, ten tabs, five spaces and DATE_TO without its first
// character. production_dates uses it both to open the end date and to close the start date.
Text mall_end_date_left() { return " " + repeated('\t', 10) + "     " + Text(DATE_TO.substr(1)); }

}  // namespace

Text item_source_text(std::string_view bytes) {
    Text text(bytes);
    for (char& c : text) {
        if (c == '\0') c = ' ';
    }
    return text;
}

bool is_mall_source(std::string_view source) { return contains_text(source, MALL_MARKER); }

Text decode_title_entities(std::string_view title) {
    Text t(title);
    t = replace_all(t, "&apos;", "'");
    t = replace_all(t, "&lt;", "<");
    t = replace_all(t, "&gt;", ">");
    t = replace_all(t, "&middot;", MIDDLE_DOT);
    t = replace_all(t, "&rsquo;", RIGHT_SINGLE_QUOTE);
    t = replace_all(t, "&mdash;", EM_DASH);
    t = replace_all(t, "&lsquo;", LEFT_SINGLE_QUOTE);
    t = replace_all(t, "&quot;", "\"\"");
    return t;
}

Text extract_title(std::string_view source) {
    Text title = text_between(source, "<title>", TITLE_RIGHT);
    // The JSON form is tried only when the HTML title is missing or empty.
    if (title.empty()) title = text_between_at(source, "title\":\"", "\"", JSON_TITLE_FROM, true);
    return decode_title_entities(title);
}

Text extract_category_id(std::string_view source) {
    Text id = text_between(source, "item%5f", "&");
    if (id.empty()) id = text_between(source, "data-catid=\"", "\"");
    return id;
}

Text mall_sku_combination(std::string_view source) {
    RegexFacade skus;
    // Group 1 is the SKU path, 2 the price and 3 the stock; each entry is written
    // price:stock::path;.
    skus.compile(R"re(";(.*?);":{.*?"price":"(.*?)","priceCent":.*?,"skuId":.*?,"stock":(.*?)})re");
    const int count = skus.execute(source);
    Text combination;
    for (int i = 1; i <= count; ++i) {
        // Each entry goes in front of the earlier ones. Example: "1:2" (price 9.00, stock 5) then
        // "1:3" (8.00, 0) give "8.00:0::1:3;9.00:5::1:2;".
        combination = skus.submatch_text(i, 2) + ":" + skus.submatch_text(i, 3) +
                      "::" + skus.submatch_text(i, 1) + ";" + combination;
    }
    // A pair of two negative numbers is a custom value of the mall: the seller tool has no
    // id for it.
    const PerlRegex negative_pair(R"re(-\d*?:-\d*?;)re");
    // If the pattern did not compile, the combination is returned unchanged.
    if (negative_pair.valid()) combination = negative_pair.replace_all(combination, "");
    return combination;
}

std::vector<MarketSku> market_skus(std::string_view source) {
    RegexFacade skus;
    // The full form matches only entries whose "oversold" is "false"; the compact form is tried
    // only when the full form finds nothing.
    skus.compile(
        R"re(";(.*?);":\s*?{\s*?"skuId" : ".*?",\s*?"oversold":\s*?"false"\s*?,\s*?"price" : "(.*?)",\s*?"stock" :\s*?".*?"\s*?\s*?})re");
    int count = skus.execute(source);
    if (count == 0) {
        skus.compile(R"re(";(.*?);":{"price":"(.*?)","skuId":")re");
        count = skus.execute(source);
    }
    std::vector<MarketSku> out;
    for (int i = 1; i <= count; ++i)
        out.push_back({skus.submatch_text(i, 1), skus.submatch_text(i, 2)});
    return out;
}

Text sku_info_address(std::string_view source, std::string_view sku_info_host) {
    Text address = text_between(source, "wholeSibUrl\":\"", "\"");
    // Without wholeSibUrl, the address is the base followed by whatever the page has after the
    // same base up to the next apostrophe, or the base alone when the page lacks it.
    if (address.empty()) {
        const Text base = "//" + Text(sku_info_host) + "/json/sib.htm";
        address = base + text_between(source, base, "'");
    }
    // Both forms start with "//", so the "https:" prefix makes the address absolute.
    return "https:" + address;
}

Text sku_info_headers(std::string_view sku_info_host, std::string_view item_host,
                      std::string_view item_id) {
    // Every header line, the last included, ends in CR LF.
    return "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
           "Referer: https://" +
           Text(item_host) + "/item.htm?id=" + Text(item_id) +
           "\r\n"
           "User-Agent: Mozilla/4.0\r\n"
           "Host: " +
           Text(sku_info_host) +
           "\r\n"
           "Pragma: no-cache\r\n";
}

Text market_sku_combination(const std::vector<MarketSku>& skus, std::string_view sku_info_reply) {
    Text combination;
    for (const MarketSku& sku : skus) {
        // The SKU path goes into the pattern as it stands.
        const Text pattern = sku.path + ";\":{\r\n" + repeated(' ', 44) +
                             "\"oversold\":\"false\",\r\n" + repeated(' ', 16) +
                             "\"stock\": \"(.*?)\"";
        RegexFacade stock;
        stock.compile(pattern);
        stock.execute(sku_info_reply);
        // Prepended like mall_sku_combination, so entries come out in reverse order of `skus`.
        combination =
            sku.price + ":" + stock.submatch_text(1, 1) + "::" + sku.path + ";" + combination;
    }
    return combination;
}

void split_location(std::string_view location, Text& state, Text& city) {
    const bool long_name =
        contains_text(location, HEILONGJIANG) || contains_text(location, NEI_MONGGOL);
    // Four bytes are two two-byte characters and six bytes three; the city then takes at most
    // CITY_LIMIT bytes after the state, cut at whole characters.
    const std::size_t state_bytes = whole_characters(location, 0, long_name ? 6 : 4);
    state = Text(location.substr(0, state_bytes));
    city = Text(location.substr(state_bytes, whole_characters(location, state_bytes, CITY_LIMIT)));
    // Example: a location of only four bytes leaves the city empty, so city and state become the
    // same text.
    if (city.empty()) city = state;
}

Text detail_property_pairs(std::string_view detail_reply) {
    // ";" separates the pairs of the output: one inside a value must not.
    const Text props =
        replace_all(text_between(detail_reply, "\"props\":", ",\"descInfo"), ";", "//");
    RegexFacade entries;
    entries.compile(R"re(\{"name":"(.*?)","value":"(.*?)"\})re");
    const int count = entries.execute(props);
    Text pairs;
    for (int i = 1; i <= count; ++i) {
        const Text name = entries.submatch_text(i, 1);
        const Text value = entries.submatch_text(i, 2);
        Text piece;
        auto flush = [&] {
            pairs += name + ":" + piece + ";";
            piece.clear();
        };
        // Each comma ends a piece, and every piece becomes its own name:piece; entry under the
        // same name. Example: name "n", value "a,b" gives "n:a;n:b;"; "a,,b" gives "n:a,;n:b;"; an
        // empty value still gives "n:;".
        for (std::size_t k = 0; k < value.size(); ++k) {
            if (value[k] != ',') {
                piece += value[k];
            } else if (k + 1 < value.size() && value[k + 1] == ',') {
                piece += ',';  // ",," keeps one comma and still ends the piece
                ++k;
                flush();
            } else {
                flush();
            }
        }
        // The last piece is flushed even when empty, so a trailing comma adds an entry with an
        // empty value.
        flush();
    }
    // Escaped quotes are unescaped only after all pairs are built.
    return replace_all(pairs, "\\\"", "\"");
}

ProductionDates production_dates(std::string_view source, bool is_mall) {
    ProductionDates dates;
    // The two page kinds lay the dates out with different whitespace, so each branch has its own
    // markers; in both, the start date ends where the end date's left marker begins.
    if (is_mall) {
        const Text end_left = mall_end_date_left();
        dates.end = text_between(source, end_left, repeated('\t', 9) + "</div>");
        dates.start = text_between(
            source, Text(PRODUCTION_DATE) + "\r\n" + repeated('\t', 10) + "    ", end_left);
    } else {
        dates.end = text_between(source, DATE_TO,
                                 "\n" + repeated(' ', 20) + "\n" + repeated(' ', 16) + "\n" +
                                     repeated(' ', 16) + "</div>");
        dates.start = text_between(source, PRODUCTION_DATE, DATE_TO);
    }
    return dates;
}

Text shifted_date_text(std::string_view date, int days) {
    // Three runs of digits: year, month, day, whatever stands between them.
    int parts[3] = {0, 0, 0};
    int found = 0;
    std::size_t i = 0;
    // Non-digits are skipped and each run of digits becomes one part. A run longer than four
    // digits makes the whole text invalid; the six-digit cap only bounds the value built before
    // that check.
    while (found < 3 && i < date.size()) {
        if (date[i] < '0' || date[i] > '9') {
            ++i;
            continue;
        }
        long value = 0;
        std::size_t digits = 0;
        while (i < date.size() && date[i] >= '0' && date[i] <= '9') {
            if (digits < 6) value = value * 10 + (date[i] - '0');
            ++digits;
            ++i;
        }
        if (digits > 4) return {};
        parts[found++] = static_cast<int>(value);
    }
    if (found < 3) return {};
    namespace chr = std::chrono;
    const chr::year_month_day ymd{chr::year(parts[0]), chr::month(static_cast<unsigned>(parts[1])),
                                  chr::day(static_cast<unsigned>(parts[2]))};
    // ok() rejects month 0 or 13 and days past the month's end; years below 1000 are refused too,
    // so a two-digit year gives empty.
    if (!ymd.ok() || parts[0] < 1000) return {};
    // Going through sys_days carries over months and years: "2015-02-28" moved by 1 gives 2015, 3,
    // 1.
    const chr::year_month_day moved{chr::sys_days(ymd) + chr::days(days)};
    return date_text(static_cast<int>(moved.year()),
                     static_cast<int>(static_cast<unsigned>(moved.month())),
                     static_cast<int>(static_cast<unsigned>(moved.day())));
}

FoodFields food_fields(std::string_view pairs, const ProductionDates& dates) {
    FoodFields out;
    out.remaining_pairs = Text(pairs);
    // Any one of the four markers makes the pairs food; otherwise food_params stays empty and the
    // pairs come back unchanged.
    const bool food = contains_text(pairs, FOOD_ADDITIVE) || contains_text(pairs, FOOD_MIX) ||
                      contains_text(pairs, FOOD_FRUIT_KIND) || contains_text(pairs, FOOD_LICENSE);
    if (!food) return out;

    const std::string_view names[] = {FOOD_CONTACT,      FOOD_DESIGN_CODE,  FOOD_FACTORY,
                                      FOOD_FACTORY_SITE, FOOD_ADDITIVE,     FOOD_MIX,
                                      FOOD_PERIOD,       FOOD_PLAN_STORAGE, FOOD_LICENSE};
    Text values[9];
    // Each value is the text after its name up to the next ";", empty when the name is absent;
    // values[k] belongs to names[k].
    for (int k = 0; k < 9; ++k) values[k] = text_between(pairs, names[k], ";");

    // Placeholder with every date empty, used when no end date was found.
    Text date_block = ";product_date_start:;stock_date_end:;stock_date_start:;";
    if (!dates.end.empty()) {
        // The block follows "product_date_end:", so its first value is the end date itself.
        // Example: end "2015-03-07" gives stock_date_end 2015-03-15 (plus 8 days) and
        // stock_date_start 2015-03-08 (plus 1).
        date_block = shifted_date_text(dates.end, 0) +
                     ";product_date_start:" + shifted_date_text(dates.start, 0) +
                     ";stock_date_end:" + shifted_date_text(dates.end, 8) +
                     ";stock_date_start:" + shifted_date_text(dates.end, 1);
    }
    Text params = "contact:" + values[0] + ";design_code:" + values[1] + ";factory:" + values[2] +
                  ";factory_site:" + values[3] + ";food_additive:" + values[4] +
                  ";mix:" + values[5] + ";period:" + values[6] + ";plan_storage:" + values[7] +
                  ";prd_license_no:" + values[8] + ";product_date_end:" + date_block +
                  ";supplier:" + values[2] + ";";
    // Commas become FULL_WIDTH_COMMA in the food text only; the remaining pairs keep theirs.
    out.food_params = replace_all(params, ",", FULL_WIDTH_COMMA);

    for (int k = 0; k < 9; ++k) {
        // Each food pair is removed in its exact form name + value + ";", using the raw values
        // read above.
        out.remaining_pairs =
            replace_all(out.remaining_pairs, Text(names[k]) + values[k] + ";", "");
    }
    return out;
}

void apply_item_basics(ItemWork& work, const BasicsReplies& replies) {
    ItemRecord& record = work.record;
    const Text& source = replies.item_source;
    work.item_source = source;
    record.is_mall = is_mall_source(source);
    record.title = extract_title(source);
    record.category_id = extract_category_id(source);

    Text location;
    // Mall pages read everything from the item source; marketplace pages need the SKU-information
    // reply for stock, location and quantity.
    if (record.is_mall) {
        record.sku_combination = mall_sku_combination(source);
        location = text_between(source, "region\" value=\"", "\"");
        record.price = text_between(source, "reservePrice\":\"", "\"");
        record.quantity = text_between(source, "quantity\":", ",");
    } else {
        const Text& reply = replies.sku_info_reply;
        record.sku_combination = market_sku_combination(market_skus(source), reply);
        location = text_between(reply, "sendCity\":\"", "\"");
        // Second location marker, used only when sendCity is missing or empty.
        if (location.empty()) location = text_between(reply, "location:'", "'");
        record.price = text_between(source, "current_price\" value= \"", "\"");
        record.quantity = text_between(reply, "stock\":        \"", "\"");
    }
    split_location(location, record.location_state, record.location_city);

    // These three lists are emptied here and nothing in this function refills them.
    record.input_pids.clear();
    record.input_values.clear();
    record.property_aliases.clear();
    // The property pairs come from the detail reply and the dates from the item source; only the
    // pairs left after food_fields are kept in the work.
    const FoodFields food = food_fields(detail_property_pairs(replies.detail_reply),
                                        production_dates(source, record.is_mall));
    record.food_params = food.food_params;
    work.property_pairs = food.remaining_pairs;
}

Text basics_line(const StageContext& context, bool done) {
    return log_time_text(context.clock()) + Text(job_texts::LINE_THREAD) +
           std::to_string(context.worker_number()) +
           Text(done ? LINE_BASICS_DONE : LINE_START_BASICS) +
           std::to_string(context.item_number()) + "/" + std::to_string(context.total_count()) +
           Text(LINE_BASICS_TAIL);
}

Text stage_report_start(const StageContext& context) {
    return log_time_text(context.clock()) + Text(job_texts::LINE_THREAD_ONE_SPACE) +
           std::to_string(context.worker_number()) + Text(job_texts::LINE_NUMBER) +
           std::to_string(context.item_number()) + "/" + std::to_string(context.total_count());
}

HttpOutcome acquire_item_basics(StageContext& context, ItemWork& work, const ItemApiClient& client,
                                const NetworkSettings& hosts, int request_timeout_seconds) {
    context.log_line(basics_line(context, false));
    const Text& item_id = work.record.item_id;

    // Stays cancelled when the job stops before the first request; after it, this holds the
    // item-source request's outcome, the only outcome returned.
    HttpOutcome source_outcome = HttpOutcome::cancelled;
    if (!context.checkpoint()) return source_outcome;
    BasicsReplies replies;
    replies.item_source = item_source_text(client.fetch_item_source(
        item_id, context.credential(), context.clock(), context.cancel_token(), &source_outcome));

    // The choice rests on the mall marker alone, so an empty item source also leads to the
    // SKU-information request.
    if (!is_mall_source(replies.item_source)) {
        if (!context.checkpoint()) return source_outcome;
        HttpRequest request;
        request.timeout_seconds = request_timeout_seconds;
        request.url = sku_info_address(replies.item_source, hosts.sku_info_host);
        request.extra_headers = sku_info_headers(hosts.sku_info_host, hosts.item_host, item_id);
        request.cancel = context.cancel_token();
        replies.sku_info_reply = item_source_text(timed_request_full(request));
    }

    if (!context.checkpoint()) return source_outcome;
    HttpRequest detail;
    detail.url = "http://" + hosts.mobile_api_host + "/cache/wdetail/5.0/?id=" + item_id;
    detail.cancel = context.cancel_token();
    detail.timeout_seconds = request_timeout_seconds;
    // The detail reply is converted from UTF-8 before detail_property_pairs parses it.
    replies.detail_reply = utf8_to_ansi(timed_request(detail));
    // A halt after the last request returns before apply_item_basics, so the record keeps its
    // earlier fields.
    if (context.halted()) return source_outcome;

    apply_item_basics(work, replies);
    return source_outcome;
}

}  // namespace shelf
