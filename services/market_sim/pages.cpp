/*
 * Renders the simulator's replies as text from the world's items, shops and categories: desktop
 * item pages in a mall and a market layout, SKU-info and mobile JSON, description scripts,
 * category catalogue JSON, an XML open-API document, shop listing pages and a login page.
 * PageWriter reads item data from the world and host names from the config. Per-item shape fields
 * choose among markup variants, so one item always renders the same way while different items
 * differ. Each page is built as a UTF-8 string, and gbk() converts a finished page to GBK and only
 * then turns the ASCII fault marks embedded in item text into raw bytes. Listing pages take their
 * rows, page sizes, templates and unpriced positions from the shop and the world.
 */
#include "services/market_sim/pages.h"

#include <algorithm>
#include <cstdio>

#include "text/gbk_text.h"

namespace shelf::sim {

namespace {

std::string str(std::int64_t n) { return std::to_string(n); }

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

/// "pid:vid;pid:vid" of one SKU.
std::string sku_path(const Item& item, const Sku& sku) {
    std::string path;
    // Each entry of sku.values is an index into item.sales_values and must be in range; pairs are
    // joined with ';', so indices {0, 2} pointing at (1627207:28341) and (20509:28315) give
    // "1627207:28341;20509:28315".
    for (std::size_t k = 0; k < sku.values.size(); ++k) {
        const SalesValue& v = item.sales_values[static_cast<std::size_t>(sku.values[k])];
        if (k) path += ";";
        path += str(v.pid) + ":" + str(v.vid);
    }
    return path;
}

/// Filler that pushes the script data of mall pages past the first 5000 bytes.
std::string style_block(int bytes) {
    std::string s = "<style>\n";
    int k = 0;
    // Whole rules are appended until the size reaches `bytes`, so the block can overshoot by up to
    // one rule; a zero or negative request yields only the empty style element.
    while (static_cast<int>(s.size()) < bytes)
        s += ".tm-block-" + std::to_string(k++) + " { margin: 0 auto; padding: 4px 8px; }\n";
    return s + "</style>\n";
}

}  // namespace

std::string json_escape(const std::string& text, bool escape_slash) {
    std::string out;
    // Reading bytes as unsigned keeps UTF-8 lead and continuation bytes (0x80 and up) out of the
    // control-byte branch, so multi-byte text passes through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '/':
                out += escape_slash ? "\\/" : "/";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

PageWriter::PageWriter(const World& world, const SimConfig& config)
    : world_(world), config_(config) {}

std::string PageWriter::gbk(const std::string& utf8) {
    std::string out = utf8_to_gbk(utf8);
    // The marks are ASCII, so they pass the conversion unchanged.
    using Mark = std::pair<std::string, std::string>;
    for (const auto& [mark, bytes] :
         {Mark{FAULT_BAD_GBK, BAD_GBK_BYTES}, Mark{FAULT_STRAY_BYTE, "\xFF"},
          Mark{FAULT_NUL, std::string(1, '\0')}}) {
        // The next search starts after the inserted bytes, so replacement bytes are never scanned
        // again as part of a later mark.
        for (std::size_t at = out.find(mark); at != std::string::npos;
             at = out.find(mark, at + bytes.size()))
            out.replace(at, mark.size(), bytes);
    }
    return out;
}

std::string PageWriter::host_of_shop(const Shop& shop) const {
    return shop.label + "." + config_.hosts.shop_domain;
}

// Protocol-relative address; sellerId is 2000000 plus the shop index, the same number written as
// shopId in g_config, so shop 3 gives sellerId=2000003.
std::string PageWriter::sib_address(const Item& item) const {
    return "//" + config_.hosts.sku_info_host + "/json/sib.htm?itemId=" + str(item.id) +
           "&sellerId=" + str(2000000 + item.shop) + "&p=1&rcid=" + str(item.cid);
}

// Depends only on the world seed, so every run with the same seed expects the same cookie; the
// modulo keeps the number below 1000000007.
std::string PageWriter::login_cookie_value() const {
    return "member-" + std::to_string(mix64(world_.seed) % 1000000007ull);
}

// Shape fields place the item id in one of four spots: id_marker 0 or 1 puts it in g_config with
// double or single quotes, 2 or 3 as a hidden input, and any other value leaves the id out of the
// markup outside the scripts. Mall pages end with a TShop.Setup script, market pages with
// Hub.config.
std::string PageWriter::item_page(const Item& item) const {
    const SimHosts& h = config_.hosts;
    const std::string id = str(item.id);
    const std::string img = "//" + h.image_host;
    std::string p;
    p += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n";
    if (item.mall)
        p += "<title>" + item.title + "-tmall.com天猫</title>\n";
    else if (item.shape.title_form == "json_early")
        p += "<title>" + item.title + "-淘宝</title>\n";
    else
        p += "<title>" + item.title + "-淘宝网</title>\n";
    p += "<link rel=\"stylesheet\" href=\"" + img + "/css/detail.css\" />\n";
    p += "<script>\nvar g_config = {\n    shopId:\"" + str(2000000 + item.shop) + "\",\n";
    // A shop index outside the world's shop list drops the shopName line but still writes the
    // derived shopId.
    if (item.shop >= 0 && static_cast<std::size_t>(item.shop) < world_.shops.size())
        p += "    shopName:\"" + world_.shops[static_cast<std::size_t>(item.shop)].name + "\",\n";
    if (item.shape.id_marker == 0) p += "    itemId:\"" + id + "\",\n";
    if (item.shape.id_marker == 1) p += "    itemId:'" + id + "',\n";
    // Only market pages carry a SKU-info address, either as a single-quoted sibUrl or as a quoted
    // wholeSibUrl key.
    if (!item.mall) {
        if (item.shape.sib_fallback_url)
            p += "    sibUrl : '" + sib_address(item) + "',\n";
        else
            p += "    \"wholeSibUrl\":\"" + sib_address(item) + "\",\n";
    }
    p += "    pageType:\"" + std::string(item.mall ? "mall" : "market") + "\"\n};\n</script>\n";
    if (item.shape.title_form == "json_early")
        p += "<script>var g_item = {\"itemId\":\"" + id + "\",\"title\":\"" + item.title +
             "\"};</script>\n";
    p += "</head>\n";
    // category_marker 1 puts the category id on the body tag; any other value hides it in a
    // breadcrumb link whose %5f is a URL-encoded underscore.
    if (item.shape.category_marker == 1)
        p += "<body data-catid=\"" + str(item.cid) + "\">\n";
    else
        p += "<body>\n<div class=\"crumbs\"><a href=\"//" + h.list_host + "/browse/item%5f" +
             str(item.cid) + "&amp;from=detail\">类目</a></div>\n";
    if (item.mall)
        p += "<div class=\"tm-header\"><a class=\"tm-logo\" href=\"//" + h.mall_item_host +
             "/\">天猫Tmall</a></div>\n";

    if (item.mall) {
        p += "<div class=\"tb-detail-hd\">\n<h1>" + item.title + "</h1>\n<p>\t\t\t" +
             item.subtitle + "\t\t</p>\n</div>\n";
        p += "<input type=\"hidden\" name=\"region\" value=\"" + item.location + "\" />\n";
    } else {
        p += "<div id=\"J_Title\">\n<h3 class=\"tb-main-title\">" + item.title +
             "</h3>\n<p class=\"tb-subtitle\">" + item.subtitle + "</p>\n</div>\n";
        p += "<input type=\"hidden\" name=\"current_price\" value= \"" + item.price + "\"/>\n";
    }
    if (item.shape.id_marker == 2)
        p += "<input type=\"hidden\" name=\"item_id\" value=\"" + id + "\"/>\n";
    if (item.shape.id_marker == 3)
        p += "<input type=\"hidden\" id=\"J_itemId\" value='" + id + "'/>\n";

    // Gallery thumbnails.
    p += "<ul id=\"J_UlThumb\">\n";
    for (const auto& pic : item.main_pictures) {
        if (item.mall)
            p += "<li><a href=\"#\"><img src=\"" + img + pic + "_60x60q90.jpg\" /></a></li>\n";
        else
            p += "<li><img data-src=\"" + img + pic + "_50x50.jpg\" /></li>\n";
    }
    p += "</ul>\n";

    // Sales-property values, one element per line group.
    std::int64_t current_pid = 0;
    // Values are grouped by consecutive pid: a new list opens whenever the pid changes, so values
    // of one pid must be adjacent or that pid gets two lists; a current_pid of zero stands for no
    // open list.
    for (const auto& v : item.sales_values) {
        if (v.pid != current_pid) {
            if (current_pid != 0) p += "</ul>\n";
            p += "<ul class=\"J_TSaleProp\" data-pid=\"" + str(v.pid) + "\">\n";
            current_pid = v.pid;
        }
        const std::string value = str(v.pid) + ":" + str(v.vid);
        if (item.mall) {
            p += "<li data-value=\"" + value + "\" title=\"" + v.shown + "\">\n";
            if (!v.picture.empty())
                p += "<a href=\"#\" style=\"background:url(" + img + v.picture +
                     "_40x40q90.jpg) center no-repeat;\"><span>" + v.shown + "</span></a>\n";
            else
                p += "<a href=\"#\"><span>" + v.shown + "</span></a>\n";
        } else {
            p += "<li data-value=\"" + value + "\" class=\"J_SKU\">\n";
            if (!v.picture.empty())
                p += "<a href=\"javascript:;\" style=\"background:url(" + img + v.picture +
                     "_30x30.jpg) center no-repeat;\">\n";
            else
                p += "<a href=\"javascript:;\">\n";
            p += "    <span>" + v.shown + "</span>\n</a>\n";
        }
        p += "</li>\n";
    }
    // Closes the last group; with no sales values no list is written at all.
    if (current_pid != 0) p += "</ul>\n";

    // Production dates of food items.
    if (item.food && !item.production_end.empty()) {
        if (item.mall)
            p += "<div class=\"tm-food-date\">生产日期: \r\n" + repeat('\t', 10) + "    " +
                 item.production_start + " " + repeat('\t', 10) + "     至 " + item.production_end +
                 repeat('\t', 9) + "</div>\n";
        else
            p += "<div class=\"food-date\">生产日期: " + item.production_start + " 至 " +
                 item.production_end + "\n" + repeat(' ', 20) + "\n" + repeat(' ', 16) + "\n" +
                 repeat(' ', 16) + "</div>\n";
    }

    if (item.mall) {
        // Pads the page to about 6200 bytes before the script, so its data starts past the first
        // 5000 bytes; at 2500 bytes so far the block asks for 3700, and a page already over 6200
        // gets an empty style element.
        p += style_block(6200 - static_cast<int>(p.size()));
        p += "<script>\nTShop.Setup({\"api\":{\"descUrl\":\"//" + h.desc_host + "/i7/" + id +
             "/desc.htm?var=desc\",\"isMall\":true},\n";
        p += "\"itemDO\":{\"categoryId\":\"" + str(item.cid) + "\",\"itemId\":\"" + id +
             "\",\"quantity\":" + std::to_string(item.quantity()) + ",\"reservePrice\":\"" +
             item.price + "\",\"title\":\"" + item.title + "\"},\n\"valItemInfo\":{\"skuMap\":{";
        bool first = true;
        for (const auto& s : item.skus) {
            p += first ? "" : ",";
            first = false;
            std::string cents = s.price;
            // The cents value drops the dot from the price text, so "12.50" becomes "1250" and
            // then 1250; std::stoll throws when the remaining text does not start with a number,
            // such as an empty price.
            cents.erase(std::remove(cents.begin(), cents.end(), '.'), cents.end());
            // SKU map keys are the property path wrapped in semicolons, such as
            // ";1627207:28341;20509:28315;".
            p += "\";" + sku_path(item, s) + ";\":{\"price\":\"" + s.price +
                 "\",\"priceCent\":" + std::to_string(std::stoll(cents)) + ",\"skuId\":\"" +
                 str(s.sku_id) + "\",\"stock\":" + std::to_string(s.stock) + "}";
        }
        p += "}}\n});\n</script>\n";
    } else {
        p += "<script>\nHub.config.set('sku', {\n    valItemInfo : {\n";
        // Compact items write the whole map on one line with stockStatus and no stock count; the
        // other form spreads entries over lines and gives stock and oversold as quoted strings.
        if (item.shape.compact_skus) {
            p += "        \"skuMap\":{";
            bool first = true;
            for (const auto& s : item.skus) {
                p += first ? "" : ",";
                first = false;
                p += "\";" + sku_path(item, s) + ";\":{\"price\":\"" + s.price + "\",\"skuId\":\"" +
                     str(s.sku_id) + "\",\"stockStatus\":1}";
            }
            p += "}\n";
        } else {
            p += "        \"skuMap\" : {\n";
            for (std::size_t k = 0; k < item.skus.size(); ++k) {
                const Sku& s = item.skus[k];
                p += "\";" + sku_path(item, s) + ";\": {\"skuId\" : \"" + str(s.sku_id) +
                     "\",\"oversold\": \"false\", \"price\" : \"" + s.price + "\", \"stock\" : \"" +
                     std::to_string(s.stock) + "\"}" + (k + 1 < item.skus.size() ? "," : "") + "\n";
            }
            p += "        }\n";
        }
        p += "    }\n});\n</script>\n";
    }
    // Filler is added only when the target exceeds the current size by more than 64 bytes, and it
    // stops while 64 bytes remain, leaving room for the footer to bring the page close to
    // page_bytes.
    if (item.page_bytes > p.size() + 64) {
        // A very large page: filler inside a comment, after everything the engine reads.
        const std::string line = "<!-- filler of a very large item page ................... -->\n";
        p.reserve(item.page_bytes + 256);
        while (p.size() + line.size() + 64 < item.page_bytes) p += line;
    }
    p += "<div class=\"footer\">商品详情以页面为准</div>\n</body>\n</html>\n";
    return p;
}

// Written with CR LF and wide indentation; with sib_location_form the location key is unquoted and
// its value single-quoted, so the reply is not strict JSON. Total stock is item.quantity(), and
// each SKU is keyed like the page's SKU map.
std::string PageWriter::sku_info(const Item& item) const {
    std::string r = "{\"code\":{\"code\":0,\"message\":\"SUCCESS\"},\"data\":{";
    if (item.shape.sib_location_form)
        r +=
            "\"deliveryFee\":{\"data\":{location:'" + item.location + "',\"serviceInfo\":{}}},\r\n";
    else
        r += "\"deliveryFee\":{\"data\":{\"sendCity\":\"" + item.location +
             "\",\"serviceInfo\":{}}},\r\n";
    r += "\"dynStock\":{\r\n        \"holdQuantity\":        \"0\",\r\n        \"stock\":        "
         "\"" +
         std::to_string(item.quantity()) + "\",\r\n        \"sku\":{\r\n";
    for (std::size_t k = 0; k < item.skus.size(); ++k) {
        const Sku& s = item.skus[k];
        r += "\";" + sku_path(item, s) + ";\":{\r\n" + repeat(' ', 44) +
             "\"oversold\":\"false\",\r\n" + repeat(' ', 16) + "\"stock\": \"" +
             std::to_string(s.stock) + "\"\r\n" + repeat(' ', 12) + "}" +
             (k + 1 < item.skus.size() ? "," : "") + "\r\n";
    }
    r += "        }\r\n    }\r\n}}";
    return r;
}

// Unlike the HTML pages, every item string here goes through json_escape; briefDescUrl points at
// the mobile API host over plain http.
std::string PageWriter::mobile_detail(const Item& item) const {
    std::string r = "{\"api\":\"wdetail\",\"v\":\"5.0\",\"ret\":[\"SUCCESS::调用成功\"],\"data\":{";
    r += "\"itemInfoModel\":{\"itemId\":\"" + str(item.id) + "\",\"title\":\"" +
         json_escape(item.title) + "\",\"location\":\"" + json_escape(item.location) + "\"},";
    r += "\"props\":[";
    for (std::size_t k = 0; k < item.properties.size(); ++k) {
        const auto& prop = item.properties[k];
        r += (k ? "," : "") + std::string("{\"name\":\"") + json_escape(prop.name) +
             "\",\"value\":\"" + json_escape(prop.value) + "\"}";
    }
    r += "],\"descInfo\":{\"briefDescUrl\":\"http://" + config_.hosts.mobile_api_host +
         "/cache/mdesc/5.0?id=" + str(item.id) + "\"}}}";
    return r;
}

// The description is placed as is inside single quotes, with no escaping.
std::string PageWriter::description_reply(const Item& item) const {
    return "var data = {itemId:\"" + str(item.id) + "\", tfsContent : '" + item.description +
           "', hasDesc:true};";
}

std::string PageWriter::mall_description_script(const Item& item) const {
    return "var desc='" + item.description + "';";
}

std::string PageWriter::mobile_description(const Item& item) const {
    std::string r = "{\"api\":\"mdesc\",\"data\":{\"itemId\":\"" + str(item.id) + "\",\"pages\":[";
    for (std::size_t k = 0; k < item.mobile_pages.size(); ++k)
        r += (k ? "," : "") + std::string("\"") + json_escape(item.mobile_pages[k]) + "\"";
    r += "]}}";
    return r;
}

// props lists every property with sort_order counting from 1 across the category; a property is
// marked enumerated when it has values or is a colour property, and alias permission mirrors the
// sale flag. prop_values lists values of top-level properties only (parent_pid 0), with order
// restarting at 1 for each property.
std::string PageWriter::catalogue_json(const Category& c) const {
    std::string r = "{\"cid\":" + str(c.cid) + ",\"props\":[";
    int sort = 0;
    for (std::size_t k = 0; k < c.properties.size(); ++k) {
        const auto& p = c.properties[k];
        const bool enumerated = !p.values.empty() || p.is_colour;
        r += (k ? "," : "") + std::string("{\"name\":\"") + json_escape(p.name, true) +
             "\",\"parent_pid\":" + str(p.parent_pid) + ",\"parent_vid\":" + str(p.parent_vid) +
             ",\"pid\":" + str(p.pid) + ",\"is_allow_alias\":" + (p.is_sale ? "true" : "false") +
             ",\"is_color_prop\":" + (p.is_colour ? "true" : "false") +
             ",\"is_enum_prop\":" + (enumerated ? "true" : "false") +
             ",\"is_input_prop\":" + (p.is_input ? "true" : "false") +
             ",\"is_sale_prop\":" + (p.is_sale ? "true" : "false") +
             ",\"must\":false,\"multi\":false,\"sort_order\":" + std::to_string(++sort) +
             ",\"status\":\"normal\"}";
    }
    r += "],\"prop_values\":[";
    bool first = true;
    for (const auto& p : c.properties) {
        if (p.parent_pid != 0) continue;
        int order = 0;
        for (const auto& v : p.values) {
            r += first ? "" : ",";
            first = false;
            r += "{\"name_alias\":\"" + json_escape(v.name, true) + "\",\"pid\":" + str(p.pid) +
                 ",\"prop_name\":\"" + json_escape(p.name, true) +
                 "\",\"sort_order\":" + std::to_string(++order) +
                 ",\"status\":\"normal\",\"vid\":" + str(v.vid) + "}";
        }
    }
    r += "]}";
    return r;
}

// The whole item page, as item_page renders it, goes inside one CDATA section of the XML reply.
std::string PageWriter::open_api_document(const Item& item) const {
    return "<?xml version=\"1.0\" encoding=\"gbk\" ?>\n<item_get_response><item><num_iid>" +
           str(item.id) + "</num_iid><cid>" + str(item.cid) + "</cid><detail_source><![CDATA[" +
           item_page(item) + "]]></detail_source></item></item_get_response>\n";
}

namespace {

// Seven listing markups: tpl 1 to 6, and any other value takes the default; templates 4 and 5 link
// to the mall item host and all others to the item host, while 5 and the default use unquoted
// attributes.
std::string listing_block(int tpl, const std::string& item_host, const std::string& mall_host,
                          std::int64_t id, const std::string& title, const std::string& price) {
    const std::string ids = std::to_string(id);
    switch (tpl) {
        case 1:
            return "<dl class=\"item\">\n<dt class=\"photo\"><a href=\"//" + item_host +
                   "/item.htm?id=" + ids + "\"><img src=\"//img/" + ids +
                   ".jpg\" /></a></dt>\n<dd class=\"detail\">\n"
                   "<a target=\"_blank\" href=\"//" +
                   item_host + "/item.htm?id=" + ids + "&rn=1\" class=\"permalink\" style=\"\">\n" +
                   title + "\n      </a>\n<div class=\"attribute\"><s>&yen;</s><strong>" + price +
                   "</strong>\n</div>\n</dd>\n</dl>\n";
        case 2:
            return "<dl class=\"item\">\n<dd class=\"detail\">\n<a class=\"item-name\" href=\"//" +
                   item_host + "/item.htm?id=" + ids + "\" target=\"_blank\">" + title +
                   "</a>\n<div class=\"cprice-area\"><span class=\"symbol\">&yen;</span><span "
                   "class=\"c-price\">" +
                   price + "</span></div>\n</dd>\n</dl>\n";
        case 3:
            return "<div class=\"item\">\n<a title=\"" + title + "\"  href=\"//" + item_host +
                   "/item.htm?id=" + ids + "\" target=\"_blank\">\n<img src=\"//img/" + ids +
                   ".jpg\" />\n</a>\n<div class=\"price\"><strong>" + price +
                   " 元</strong></div>\n</div>\n";
        case 4:
            return "<dl class=\"item\">\n<dd class=\"detail\">\n<a class=\"item-name\" "
                   "data-spm=\"d4\"\n   href=\"//" +
                   mall_host + "/item.htm?id=" + ids + "&skuId=1\" target=\"_blank\">" + title +
                   "</a>\n<span class=\"c-price\">" + price + "</span>\n</dd>\n</dl>\n";
        case 5:
            return "<dl class=item>\n<dd class=detail>\n<a class=item-name data-spm=d5 href=\"//" +
                   mall_host + "/item.htm?id=" + ids + "&rn=2\" target=_blank>" + title +
                   "</a>\n<span class=c-price>" + price + "</span>\n</dd>\n</dl>\n";
        case 6:
            return "<div class=\"item\">\n<a class=\"permalink\" href=\"//" + item_host +
                   "/item.htm?id=" + ids + "&ns=1\" target=\"_blank\">" + title +
                   "</a>\n<div class=\"price\"><strong>" + price + " 元</strong></div>\n</div>\n";
        default:
            return "<div class=item>\n<a class=permalink href=\"//" + item_host +
                   "/item.htm?id=" + ids + "&ns=1\" target=_blank>" + title +
                   "</a>\n<div class=price><strong>" + price + " 元</strong></div>\n</div>\n";
    }
}

// A listing block whose price element is left out (built with an empty price).
std::string without_price(std::string block) {
    // One entry per form of empty price element the templates produce; each is erased at its first
    // occurrence only, since a block holds at most one price element.
    for (const char* empty : {"<s>&yen;</s><strong></strong>\n", "<span class=\"c-price\"></span>",
                              "<span class=c-price></span>", "<strong> \xE5\x85\x83</strong>"}) {
        const std::size_t at = block.find(empty);
        if (at != std::string::npos) block.erase(at, std::string(empty).size());
    }
    return block;
}

// Forms 0 to 2 pick quoted or unquoted markup, and any other form gives the unquoted bold variant.
std::string page_info(int form, int page, int pages) {
    const std::string t = std::to_string(page) + "/" + std::to_string(pages);
    switch (form) {
        case 0:
            return "<span class=\"page-info\">" + t + "</span>";
        case 1:
            return "<span class=page-info>" + t + "</span>";
        case 2:
            return "<b class=\"ui-page-s-len\">" + t + "</b>";
        default:
            return "<b class=ui-page-s-len>" + t + "</b>";
    }
}

}  // namespace

// A shop that requires login answers a visitor without the cookie with a zero-result page and no
// rows. Page count is a ceiling division with per_page floored at 1: 23 rows at 10 per page give 3
// pages.
std::string PageWriter::listing_page(const Shop& shop, std::int64_t scid, int page,
                                     bool logged_in) const {
    const SimHosts& h = config_.hosts;
    const int tpl = shop.listing_template;
    std::string p = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" />\n<title>" +
                    shop.name + "-首页</title>\n</head>\n<body>\n<div class=\"shop-hd\">" +
                    shop.name + "</div>\n";
    if (shop.login_required && !logged_in) {
        return p +
               "<div class=\"need-login\">亲，登录后才能查看本店宝贝</div>\n<div "
               "class=\"search-result\">共搜索到<span> 0 "
               "</span>个符合条件的商品。</div>\n</body>\n</html>\n";
    }
    const std::vector<int> rows = world_.listing_rows(shop, scid);
    const int per = std::max(1, shop.per_page);
    const int pages = static_cast<int>((rows.size() + static_cast<std::size_t>(per) - 1) /
                                       static_cast<std::size_t>(per));
    // Top and bottom recommendation blocks use the shop's own template with fixed ids, so only
    // their position outside the item-list div sets them apart from real rows.
    p += "<div class=\"side-bar\">\n<h4>掌柜推荐</h4>\n" +
         listing_block(tpl, h.item_host, h.mall_item_host, DECOY_TOP_ID, "掌柜推荐宝贝", "1.00") +
         "</div>\n";
    p += "<div class=\"search-result\">共搜索到<span> " + std::to_string(rows.size()) +
         " </span>个符合条件的商品。</div>\n";
    p += "<div class=\"filter\">排序：<a href=\"#\">综合</a><a href=\"#\">销量</a><a "
         "href=\"#\">价格</a>\n";
    // An empty listing writes no page-info element at all.
    if (pages > 0)
        p += page_info(shop.page_info_form, std::min(std::max(page, 1), pages), pages) + "\n";
    p += "</div>\n<div class=\"item-list\">\n";
    const std::size_t begin =
        static_cast<std::size_t>(std::max(page - 1, 0)) * static_cast<std::size_t>(per);
    for (std::size_t k = begin; k < rows.size() && k < begin + static_cast<std::size_t>(per); ++k) {
        const Item& it = world_.items[static_cast<std::size_t>(rows[k])];
        // Whether a row is unpriced depends on its index in the whole listing and the total row
        // count, not on its position within the page.
        if (shop.unpriced_at(k, rows.size())) {
            p += without_price(
                listing_block(tpl, h.item_host, h.mall_item_host, it.id, it.title, ""));
        } else {
            p += listing_block(tpl, h.item_host, h.mall_item_host, it.id, it.title, it.price);
        }
    }
    p += "</div>\n<div class=\"pagination\">共" + std::to_string(pages) +
         "页，到第 <input type=\"text\" value=\"" + std::to_string(page) + "\" /> 页</div>\n";
    p += "<div class=\"footer-recommend\">\n" +
         listing_block(tpl, h.item_host, h.mall_item_host, DECOY_BOTTOM_ID, "猜你喜欢", "2.00") +
         "</div>\n";
    return p + "</body>\n</html>\n";
}

// A static form that posts TPL_username and TPL_password to /member/login.htm.
std::string PageWriter::login_page() const {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gbk\" "
           "/>\n<title>会员登录</title>\n</head>\n<body>\n"
           "<form id=\"J_Form\" method=\"post\" action=\"/member/login.htm\">\n"
           "<input type=\"text\" name=\"TPL_username\" />\n<input type=\"password\" "
           "name=\"TPL_password\" />\n"
           "<button type=\"submit\">登 录</button>\n</form>\n<p "
           "id=\"J_Status\">欢迎登录</p>\n</body>\n</html>\n";
}

}  // namespace shelf::sim
