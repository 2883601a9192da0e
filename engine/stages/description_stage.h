#pragma once

// The description stage: the item's description, its mobile description and its selling
// point, with their picture addresses brought into the "http://" forms the picture stage
// looks for; and the two passes the job runs over the whole package text when it ends
// (promotion tables, hyperlinks).
//
// The extraction is split in pure functions over the texts the requests return, so that it
// can be checked without a network, and one function that makes the requests. Reply bytes are
// taken as text as they come (no code-page conversion). A failed request gives an empty reply
// and leaves only the field built from it empty.

#include "config/options.h"
#include "engine/item_stages.h"
#include "net/network_settings.h"
#include "text/gbk_text.h"

namespace shelf {

/// Selling point of a mall page: the first <p> element, trimmed, tabs removed, trimmed again.
Text mall_subtitle(std::string_view source);
/// Selling point of a marketplace page: between "subtitle\">" and "</p>", trimmed.
Text market_subtitle(std::string_view source);

/// "http:" + the page script's descUrl value (trimmed); the bare "http:" when the page has
/// none, which no request can reach.
Text mall_description_address(std::string_view source);
/// "http://" + host + "/cache/wdesc/5.0?id=" + id.
Text market_description_address(std::string_view mobile_api_host, std::string_view item_id);
/// "http://" + host + "/cache/mdesc/5.0?id=" + id.
Text mobile_description_address(std::string_view mobile_api_host, std::string_view item_id);

/// The description inside the mall description script: between "var desc='" and "';".
Text mall_description_of(std::string_view script);
/// The description inside the marketplace interface's reply: between "tfsContent : '" and
/// "',".
Text market_description_of(std::string_view reply);

/// The description as the package carries it: every double quote doubled, then
/// protocol-relative attribute values made "http://", "https://" made "http://", every
/// backslash removed and every "_.webp" removed (in this order, so an escaped quote ends as
/// two quotes).
Text normalise_description(std::string_view description);

/// The mobile description from the interface's reply: the page strings of the "pages" array
/// joined, sized picture elements written as <img>http://...</img>, double quotes doubled,
/// inside "<wapDesc>" ... "</wapDesc>", "https://" made "http://".
Text wireless_description_of(std::string_view reply);

/// "线程：n  开始获取 第：k/N  个宝贝   描述信息！" (`done`: "  成功获取 第："), time text
/// included.
Text description_line(const StageContext& context, bool done);
/// The closing line of a stage that got nothing: `tail` (which ends in "！" CR LF) with "：" +
/// `cause` in place of its "！".
Text tail_with_cause(std::string_view tail, std::string_view cause);

/// Fills `subtitle`, `description` and `wireless_description` of `work.record` (which has
/// `item_id` and `is_mall` set) from `work.item_source` and the description requests, each
/// made after a checkpoint with the job's cancel token. When no request got a reply the stage
/// closes with "  未能获取 第：" and the cause (the first failure's, the proxy named when it
/// was the proxy) instead of claiming success. The interfaces are reached through
/// `hosts.mobile_api_host`. A halted job leaves the item where it stands.
/// `request_timeout_seconds`: deadline of each request (0: the runner's default).
void acquire_description(StageContext& context, ItemWork& work, const NetworkSettings& hosts,
                         int request_timeout_seconds = 0);
/// The same with the network settings installed for the process.
void acquire_description(StageContext& context, ItemWork& work);

// --- End-of-job passes ---------------------------------------------------------------------
//
// Both passes work field by field: the package text is cut at every quote placeholder "|*|"
// and each piece is treated on its own, so that no match can reach from one field into the
// next, let alone into another row (a table whose closing tag is missing in its own field
// stays as it is).

/// The package text without promotion tables: every "<TABLE[\s>][\s\S]*?</TABLE>" (any
/// letter case) removed.
Text without_promotion_tables(std::string_view package_text);
/// The package text with its hyperlinks treated: `remove` drops every "<a(.+?)>|</a>" (any
/// case; "." also matches line breaks), keeping the anchors' contents; `replace` re-targets
/// every "href=\"\"...\"\"" (attribute values in doubled quotes) to `replacement_link`, taken
/// literally; `keep` changes nothing.
Text with_links_handled(std::string_view package_text, LinkHandling handling,
                        std::string_view replacement_link);

/// Replaces `package_text` by `without_promotion_tables`, between its two progress lines.
void strip_promotion_tables(Text& package_text, const PassContext& context);
/// Replaces `package_text` by `with_links_handled`, between its two progress lines.
void apply_link_handling(Text& package_text, LinkHandling handling, const Text& replacement_link,
                         const PassContext& context);

}  // namespace shelf
