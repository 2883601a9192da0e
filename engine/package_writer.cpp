/*
 * Builds and reads the CSV package text in two column layouts, v4 and v5. Each layout is a
 * constexpr table of columns, and the header and row builders walk that table, so the order of its
 * entries is the order of the file's columns. package_row writes QUOTE_PLACEHOLDER where a quote
 * mark belongs, and package_file_text turns each placeholder into a real quote when it puts the
 * header in front. The reading side finds the layout by matching the exact header. It then splits
 * the RFC 4180 records into byte spans keyed by item id, and uses those spans to list ids, rebuild
 * records, drop rows or take titles and prices.
 */
#include "engine/package_writer.h"

#include "text/file_io.h"
#include "text/ini_profile.h"

namespace shelf {

namespace {

// Names the ItemRecord field that fills a column. For fixed, the column's own fixed text is
// written instead. property_aliases_with_semicolon adds a ";" on writing, and fill_record takes it
// off again. mall_item_link is built from a host and the item id.
enum class FieldSource {
    fixed,
    title,
    category_id,
    location_state,
    location_city,
    price,
    quantity,
    description,
    properties,
    picture_entries,
    sku_combination,
    input_pids,
    input_values,
    property_aliases,
    property_aliases_with_semicolon,
    item_id,
    mall_item_link,
    food_params,
    wireless_description,
    subtitle,
};

// fixed is only read when source is fixed. A quoted column gets placeholders around its value even
// when the value is empty.
struct PackageColumn {
    std::string_view name;     ///< header name (the Chinese one)
    std::string_view english;  ///< the 5.X English header name
    FieldSource source;
    std::string_view fixed;  ///< the value of a fixed column
    bool quoted;
};

// The v4 table leaves every English name empty, because its header prints only the first names.
// Two of its columns take the item id, and package_row_spans keys rows by the later of the two.
constexpr PackageColumn COLUMNS_V4[] = {
    {"\xB1\xA6\xB1\xB4\xC3\xFB\xB3\xC6", {}, FieldSource::title, "", true},  // 1 宝贝名称
    {"\xB1\xA6\xB1\xB4\xC0\xE0\xC4\xBF", {}, FieldSource::category_id, "", false},  // 2 宝贝类目
    {"\xB5\xEA\xC6\xCC\xC0\xE0\xC4\xBF", {}, FieldSource::fixed, "", true},      // 3 店铺类目
    {"\xD0\xC2\xBE\xC9\xB3\xCC\xB6\xC8", {}, FieldSource::fixed, "0", false},    // 4 新旧程度
    {"\xCA\xA1", {}, FieldSource::location_state, "", true},                     // 5 省
    {"\xB3\xC7\xCA\xD0", {}, FieldSource::location_city, "", true},              // 6 城市
    {"\xB3\xF6\xCA\xDB\xB7\xBD\xCA\xBD", {}, FieldSource::fixed, "1", true},     // 7 出售方式
    {"\xB1\xA6\xB1\xB4\xBC\xDB\xB8\xF1", {}, FieldSource::price, "", false},     // 8 宝贝价格
    {"\xBC\xD3\xBC\xDB\xB7\xF9\xB6\xC8", {}, FieldSource::fixed, "0", false},    // 9 加价幅度
    {"\xB1\xA6\xB1\xB4\xCA\xFD\xC1\xBF", {}, FieldSource::quantity, "", false},  // 10 宝贝数量
    {"\xD3\xD0\xD0\xA7\xC6\xDA", {}, FieldSource::fixed, "7", false},            // 11 有效期
    {"\xD4\xCB\xB7\xD1\xB3\xD0\xB5\xA3", {}, FieldSource::fixed, "0", false},    // 12 运费承担
    {"\xC6\xBD\xD3\xCA", {}, FieldSource::fixed, "", false},                     // 13 平邮
    {"EMS", {}, FieldSource::fixed, "", false},                                  // 14 EMS
    {"\xBF\xEC\xB5\xDD", {}, FieldSource::fixed, "", false},                     // 15 快递
    {"\xB8\xB6\xBF\xEE\xB7\xBD\xCA\xBD", {}, FieldSource::fixed, "", false},     // 16 付款方式
    {"\xD6\xA7\xB8\xB6\xB1\xA6", {}, FieldSource::fixed, "", false},             // 17 支付宝
    {"\xB7\xA2\xC6\xB1", {}, FieldSource::fixed, "0", false},                    // 18 发票
    {"\xB1\xA3\xD0\xDE", {}, FieldSource::fixed, "0", false},                    // 19 保修
    {"\xD7\xD4\xB6\xAF\xD6\xD8\xB7\xA2", {}, FieldSource::fixed, "1", false},    // 20 自动重发
    {"\xB7\xC5\xC8\xEB\xB2\xD6\xBF\xE2", {}, FieldSource::fixed, "0", false},    // 21 放入仓库
    {"\xB3\xF7\xB4\xB0\xCD\xC6\xBC\xF6", {}, FieldSource::fixed, "1", false},    // 22 橱窗推荐
    {"\xBF\xAA\xCA\xBC\xCA\xB1\xBC\xE4", {}, FieldSource::fixed, "", true},      // 23 开始时间
    {"\xD0\xC4\xC7\xE9\xB9\xCA\xCA\xC2", {}, FieldSource::fixed, "", false},     // 24 心情故事
    {"\xB1\xA6\xB1\xB4\xC3\xE8\xCA\xF6", {}, FieldSource::description, "", true},  // 25 宝贝描述
    {"\xB1\xA6\xB1\xB4\xCD\xBC\xC6\xAC", {}, FieldSource::fixed, "", false},      // 26 宝贝图片
    {"\xB1\xA6\xB1\xB4\xCA\xF4\xD0\xD4", {}, FieldSource::properties, "", true},  // 27 宝贝属性
    {"\xCD\xC5\xB9\xBA\xBC\xDB", {}, FieldSource::fixed, "", false},              // 28 团购价
    {"\xD7\xEE\xD0\xA1\xCD\xC5\xB9\xBA\xBC\xFE\xCA\xFD",
     {},
     FieldSource::fixed,
     "",
     false},  // 29 最小团购件数
    {"\xD3\xCA\xB7\xD1\xC4\xA3\xB0\xE6ID", {}, FieldSource::fixed, "0", false},  // 30 邮费模版ID
    {"\xBB\xE1\xD4\xB1\xB4\xF2\xD5\xDB", {}, FieldSource::fixed, "0", false},    // 31 会员打折
    {"\xD0\xDE\xB8\xC4\xCA\xB1\xBC\xE4", {}, FieldSource::fixed, "", true},      // 32 修改时间
    {"\xC9\xCF\xB4\xAB\xD7\xB4\xCC\xAC", {}, FieldSource::fixed, "200", false},  // 33 上传状态
    {"\xCD\xBC\xC6\xAC\xD7\xB4\xCC\xAC", {}, FieldSource::fixed, "", false},     // 34 图片状态
    {"\xB7\xB5\xB5\xE3\xB1\xC8\xC0\xFD", {}, FieldSource::fixed, "0", false},    // 35 返点比例
    {"\xD0\xC2\xCD\xBC\xC6\xAC", {}, FieldSource::picture_entries, "", true},    // 36 新图片
    {"\xCA\xD3\xC6\xB5", {}, FieldSource::fixed, "", true},                      // 37 视频
    {"\xCF\xFA\xCA\xDB\xCA\xF4\xD0\xD4\xD7\xE9\xBA\xCF",
     {},
     FieldSource::sku_combination,
     "",
     true},  // 38 销售属性组合
    {"\xD3\xC3\xBB\xA7\xCA\xE4\xC8\xEBID\xB4\xAE",
     {},
     FieldSource::input_pids,
     "",
     true},  // 39 用户输入ID串
    {"\xD3\xC3\xBB\xA7\xCA\xE4\xC8\xEB\xC3\xFB-\xD6\xB5\xB6\xD4",
     {},
     FieldSource::input_values,
     "",
     true},  // 40 用户输入名-值对
    {"\xC9\xCC\xBC\xD2\xB1\xE0\xC2\xEB", {}, FieldSource::fixed, "", true},  // 41 商家编码
    {"\xCF\xFA\xCA\xDB\xCA\xF4\xD0\xD4\xB1\xF0\xC3\xFB",
     {},
     FieldSource::property_aliases_with_semicolon,
     "",
     true},  // 42 销售属性别名
    {"\xB4\xFA\xB3\xE4\xC0\xE0\xD0\xCD", {}, FieldSource::fixed, "0", false},  // 43 代充类型
    {"\xB1\xA6\xB1\xB4\xB1\xE0\xBA\xC5", {}, FieldSource::item_id, "", true},  // 44 宝贝编号
    {"\xCA\xFD\xD7\xD6ID", {}, FieldSource::item_id, "", false},               // 45 数字ID
    {"\xB1\xA6\xB1\xB4\xC1\xB4\xBD\xD3", {}, FieldSource::mall_item_link, "", true},  // 46 宝贝链接
};
// The v5 header prints this table twice, first as the English line and then as the line of the
// first names.
constexpr PackageColumn COLUMNS_V5[] = {
    {"\xB1\xA6\xB1\xB4\xC3\xFB\xB3\xC6", "title", FieldSource::title, "", true},  // 1 宝贝名称
    {"\xB1\xA6\xB1\xB4\xC0\xE0\xC4\xBF", "cid", FieldSource::category_id, "", false},  // 2 宝贝类目
    {"\xB5\xEA\xC6\xCC\xC0\xE0\xC4\xBF", "seller_cids", FieldSource::fixed, "",
     true},  // 3 店铺类目
    {"\xD0\xC2\xBE\xC9\xB3\xCC\xB6\xC8", "stuff_status", FieldSource::fixed, "1",
     false},                                                                      // 4 新旧程度
    {"\xCA\xA1", "location_state", FieldSource::location_state, "", true},        // 5 省
    {"\xB3\xC7\xCA\xD0", "location_city", FieldSource::location_city, "", true},  // 6 城市
    {"\xB3\xF6\xCA\xDB\xB7\xBD\xCA\xBD", "item_type", FieldSource::fixed, "1",
     false},                                                                       // 7 出售方式
    {"\xB1\xA6\xB1\xB4\xBC\xDB\xB8\xF1", "price", FieldSource::price, "", false},  // 8 宝贝价格
    {"\xBC\xD3\xBC\xDB\xB7\xF9\xB6\xC8", "auction_increment", FieldSource::fixed, "0",
     false},  // 9 加价幅度
    {"\xB1\xA6\xB1\xB4\xCA\xFD\xC1\xBF", "num", FieldSource::quantity, "", false},  // 10 宝贝数量
    {"\xD3\xD0\xD0\xA7\xC6\xDA", "valid_thru", FieldSource::fixed, "7", false},     // 11 有效期
    {"\xD4\xCB\xB7\xD1\xB3\xD0\xB5\xA3", "freight_payer", FieldSource::fixed, "0",
     false},                                                               // 12 运费承担
    {"\xC6\xBD\xD3\xCA", "post_fee", FieldSource::fixed, "", false},       // 13 平邮
    {"EMS", "ems_fee", FieldSource::fixed, "", false},                     // 14 EMS
    {"\xBF\xEC\xB5\xDD", "express_fee", FieldSource::fixed, "", false},    // 15 快递
    {"\xB7\xA2\xC6\xB1", "has_invoice", FieldSource::fixed, "0", false},   // 16 发票
    {"\xB1\xA3\xD0\xDE", "has_warranty", FieldSource::fixed, "0", false},  // 17 保修
    {"\xB7\xC5\xC8\xEB\xB2\xD6\xBF\xE2", "approve_status", FieldSource::fixed, "1",
     false},  // 18 放入仓库
    {"\xB3\xF7\xB4\xB0\xCD\xC6\xBC\xF6", "has_showcase", FieldSource::fixed, "0",
     false},  // 19 橱窗推荐
    {"\xBF\xAA\xCA\xBC\xCA\xB1\xBC\xE4", "list_time", FieldSource::fixed, "", true},  // 20 开始时间
    {"\xB1\xA6\xB1\xB4\xC3\xE8\xCA\xF6", "description", FieldSource::description, "",
     true},  // 21 宝贝描述
    {"\xB1\xA6\xB1\xB4\xCA\xF4\xD0\xD4", "cateProps", FieldSource::properties, "",
     true},  // 22 宝贝属性
    {"\xD3\xCA\xB7\xD1\xC4\xA3\xB0\xE6ID", "postage_id", FieldSource::fixed, "0",
     false},  // 23 邮费模版ID
    {"\xBB\xE1\xD4\xB1\xB4\xF2\xD5\xDB", "has_discount", FieldSource::fixed, "0",
     false},  // 24 会员打折
    {"\xD0\xDE\xB8\xC4\xCA\xB1\xBC\xE4", "modified", FieldSource::fixed, "", true},  // 25 修改时间
    {"\xC9\xCF\xB4\xAB\xD7\xB4\xCC\xAC", "upload_fail_msg", FieldSource::fixed, "200",
     false},  // 26 上传状态
    {"\xCD\xBC\xC6\xAC\xD7\xB4\xCC\xAC", "picture_status", FieldSource::fixed, "",
     false},  // 27 图片状态
    {"\xB7\xB5\xB5\xE3\xB1\xC8\xC0\xFD", "auction_point", FieldSource::fixed, "0",
     false},  // 28 返点比例
    {"\xD0\xC2\xCD\xBC\xC6\xAC", "picture", FieldSource::picture_entries, "", true},  // 29 新图片
    {"\xCA\xD3\xC6\xB5", "video", FieldSource::fixed, "", true},                      // 30 视频
    {"\xCF\xFA\xCA\xDB\xCA\xF4\xD0\xD4\xD7\xE9\xBA\xCF", "skuProps", FieldSource::sku_combination,
     "", true},  // 31 销售属性组合
    {"\xD3\xC3\xBB\xA7\xCA\xE4\xC8\xEBID\xB4\xAE", "inputPids", FieldSource::input_pids, "",
     true},  // 32 用户输入ID串
    {"\xD3\xC3\xBB\xA7\xCA\xE4\xC8\xEB\xC3\xFB-\xD6\xB5\xB6\xD4", "inputValues",
     FieldSource::input_values, "", true},  // 33 用户输入名-值对
    {"\xC9\xCC\xBC\xD2\xB1\xE0\xC2\xEB", "outer_id", FieldSource::fixed, "", true},  // 34 商家编码
    {"\xCF\xFA\xCA\xDB\xCA\xF4\xD0\xD4\xB1\xF0\xC3\xFB", "propAlias", FieldSource::property_aliases,
     "", true},  // 35 销售属性别名
    {"\xB4\xFA\xB3\xE4\xC0\xE0\xD0\xCD", "auto_fill", FieldSource::fixed, "0",
     false},                                                              // 36 代充类型
    {"\xCA\xFD\xD7\xD6ID", "num_id", FieldSource::item_id, "", false},    // 37 数字ID
    {"\xB1\xBE\xB5\xD8ID", "local_cid", FieldSource::fixed, "0", false},  // 38 本地ID
    {"\xB1\xA6\xB1\xB4\xB7\xD6\xC0\xE0", "navigation_type", FieldSource::fixed, "2",
     false},  // 39 宝贝分类
    {"\xD5\xCB\xBB\xA7\xC3\xFB\xB3\xC6", "user_name", FieldSource::fixed, "",
     false},  // 40 账户名称
    {"\xB1\xA6\xB1\xB4\xD7\xB4\xCC\xAC", "syncStatus", FieldSource::fixed, "1",
     false},  // 41 宝贝状态
    {"\xC9\xC1\xB5\xE7\xB7\xA2\xBB\xF5", "is_lighting_consigment", FieldSource::fixed, "0",
     false},                                                            // 42 闪电发货
    {"\xD0\xC2\xC6\xB7", "is_xinpin", FieldSource::fixed, "0", false},  // 43 新品
    {"\xCA\xB3\xC6\xB7\xD7\xA8\xCF\xEE", "foodparame", FieldSource::food_params, "",
     false},                                                                 // 44 食品专项
    {"\xB3\xDF\xC2\xEB\xBF\xE2", "features", FieldSource::fixed, "", true},  // 45 尺码库
    {"\xCE\xEF\xC1\xF7\xCC\xE5\xBB\xFD", "item_size", FieldSource::fixed, "",
     false},  // 46 物流体积
    {"\xCE\xEF\xC1\xF7\xD6\xD8\xC1\xBF", "item_weight", FieldSource::fixed, "",
     false},  // 47 物流重量
    {"\xCE\xDE\xCF\xDF\xCF\xEA\xC7\xE9", "wireless_desc", FieldSource::wireless_description, "",
     true},  // 48 无线详情
    {"\xB1\xA6\xB1\xB4\xC2\xF4\xB5\xE3", "subtitle", FieldSource::subtitle, "",
     true},  // 49 宝贝卖点
};

// clean_characters puts this in place of a '*' that follows a '|'.
constexpr std::string_view FULL_WIDTH_ASTERISK = "\xA3\xAA";  // ＊
constexpr std::string_view VERSION_LINE_V5 = "version 1.00";
// package_format_of compares whole headers, so this count and the version line must match the
// files being read byte for byte.
constexpr std::size_t VERSION_LINE_COMMAS = 47;

// The text model reads any byte from 0x80 on as the first of two; only a proper second byte
// may follow it here, so that no comma, quote or line break is ever taken into a character.
// 0x80 and 0xFF start no GBK character: each becomes "?" like a broken pair.
bool is_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
// Every trail byte is 0x40 or above, so none of them can be a quote, comma, CR or LF. This is what
// lets the readers scan the text one byte at a time.
bool is_trail(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

// Whole characters only, no zero bytes (scraped pages carry them; the importer stops reading
// a field there), and no "|*" that the placeholder replacement could take for the start of a
// field quote.
Text clean_characters(std::string_view content) {
    // The output is never longer than the input, except where a '*' after a '|' grows to two
    // bytes.
    Text out;
    out.reserve(content.size());
    for (std::size_t i = 0; i < content.size(); ++i) {
        const auto byte = static_cast<unsigned char>(content[i]);
        // Zero bytes are dropped, not replaced.
        if (byte == 0) continue;
        if (byte == 0x80 || byte == 0xFF) {
            out += '?';
            continue;
        }
        if (is_lead_byte(byte)) {
            // A lead byte in the last position, or followed by a byte outside the trail range,
            // counts as a broken pair.
            if (i + 1 < content.size() && is_trail(static_cast<unsigned char>(content[i + 1]))) {
                out += content[i];
                // The trail byte is taken here, so the loop skips over it.
                out += content[++i];
            } else {
                // Only the lead byte becomes "?". The byte after it is not consumed, so a quote or
                // comma there is handled on the next pass; for example 0x81 followed by ',' gives
                // "?,".
                out += '?';
            }
            continue;
        }
        out += content[i];
        // The '|' is kept and the '*' is swapped, so "a|*b" becomes "a|" followed by the
        // full-width asterisk and then "b".
        if (content[i] == '|' && i + 1 < content.size() && content[i + 1] == '*') {
            out += FULL_WIDTH_ASTERISK;
            ++i;
        }
    }
    return out;
}

// Used for content that did not escape its own quotes: a"b becomes a""b.
Text double_every_quote(std::string_view content) {
    Text out;
    out.reserve(content.size());
    for (char c : content) {
        out += c;
        if (c == '"') out += '"';
    }
    return out;
}

// Content whose producer doubled its quotes: a run of odd length lost a partner somewhere.
Text complete_quote_pairs(std::string_view content) {
    // Counts each run of consecutive quotes and adds one quote after any run of odd length. So x"y
    // becomes x""y, while x""y stays as it is.
    Text out;
    out.reserve(content.size());
    std::size_t run = 0;
    for (char c : content) {
        if (c == '"') {
            ++run;
        } else {
            // The extra quote goes after the run and before the character that ended it.
            if (run % 2 == 1) out += '"';
            run = 0;
        }
        out += c;
    }
    // A run at the very end is closed here, because no later character triggers the check inside
    // the loop.
    if (run % 2 == 1) out += '"';
    return out;
}

// The content is cleaned and escaped by quoted_field_content, then wrapped in a placeholder on
// each side; package_file_text later turns both into quote marks.
Text quoted(std::string_view content, bool producer_escaped) {
    Text field(QUOTE_PLACEHOLDER);
    field += quoted_field_content(content, producer_escaped);
    field += QUOTE_PLACEHOLDER;
    return field;
}

// A column that is not marked as quoted still gets quotes when its cleaned text holds a quote,
// comma or line break. It is then escaped as not producer-escaped, so 1,2 becomes placeholder 1,2
// placeholder, and a"b becomes a""b inside the placeholders.
Text plain(std::string_view content) {
    Text clean = clean_characters(content);
    if (clean.find_first_of("\",\r\n") != Text::npos) return quoted(clean, false);
    return clean;
}

// For fixed this returns an empty text, because build_row writes the column's fixed text itself
// and never asks for a value.
Text source_value(const ItemRecord& record, FieldSource source, std::string_view mall_item_host) {
    switch (source) {
        case FieldSource::fixed:
            return {};
        case FieldSource::title:
            return record.title;
        case FieldSource::category_id:
            return record.category_id;
        case FieldSource::location_state:
            return record.location_state;
        case FieldSource::location_city:
            return record.location_city;
        case FieldSource::price:
            return record.price;
        case FieldSource::quantity:
            return record.quantity;
        case FieldSource::description:
            return record.description;
        case FieldSource::properties:
            return record.properties;
        case FieldSource::picture_entries:
            return record.picture_entries;
        case FieldSource::sku_combination:
            return record.sku_combination;
        case FieldSource::input_pids:
            return record.input_pids;
        case FieldSource::input_values:
            return record.input_values;
        case FieldSource::property_aliases:
            return record.property_aliases;
        case FieldSource::property_aliases_with_semicolon:
            return record.property_aliases + ";";
        case FieldSource::item_id:
            return record.item_id;
        case FieldSource::mall_item_link:
            return "http://" + Text(mall_item_host) + "/item.htm?id=" + record.item_id + "&";
        case FieldSource::food_params:
            return record.food_params;
        case FieldSource::wireless_description:
            return record.wireless_description;
        case FieldSource::subtitle:
            return record.subtitle;
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// These three sources arrive with their quotes already doubled, so quoted_field_content only
// completes their pairs. fill_record doubles the same three again when reading, to match.
bool producer_escaped(FieldSource source) {
    return source == FieldSource::title || source == FieldSource::description ||
           source == FieldSource::wireless_description;
}

// Joins the names with commas and adds no line end; package_header supplies the ends.
template <std::size_t N>
Text header_line(const PackageColumn (&columns)[N], bool english) {
    Text line;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) line += ',';
        line += english ? columns[i].english : columns[i].name;
    }
    return line;
}

// The fixed text of a fixed column is written as it stands, without cleaning or escaping. Every
// other value goes through quoted or plain. Each row ends with "\r\n".
template <std::size_t N>
Text build_row(const PackageColumn (&columns)[N], const ItemRecord& record,
               std::string_view mall_item_host) {
    Text row;
    for (std::size_t i = 0; i < N; ++i) {
        const PackageColumn& column = columns[i];
        if (i > 0) row += ',';
        if (column.source == FieldSource::fixed) {
            if (column.quoted) {
                row += QUOTE_PLACEHOLDER;
                row += column.fixed;
                row += QUOTE_PLACEHOLDER;
            } else {
                row += column.fixed;
            }
            continue;
        }
        const Text value = source_value(record, column.source, mall_item_host);
        row += column.quoted ? quoted(value, producer_escaped(column.source)) : plain(value);
    }
    row += "\r\n";
    return row;
}

}  // namespace

// Cleans the content first, then either completes its quote pairs or doubles every quote,
// depending on producer_escaped.
Text quoted_field_content(std::string_view content, bool producer_escaped) {
    const Text clean = clean_characters(content);
    return producer_escaped ? complete_quote_pairs(clean) : double_every_quote(clean);
}

// The v4 header is one line and the v5 header is three: the version line padded with commas, the
// English names, then the first names. Its exact bytes and length matter, because the readers
// match it and appended_package_file_text skips it by its size.
Text package_header(PackageFormat format) {
    if (format == PackageFormat::v4) {
        // The seller tool's 4.X header line ends with a space.
        return header_line(COLUMNS_V4, false) + " \r\n";
    }
    Text header(VERSION_LINE_V5);
    header.append(VERSION_LINE_COMMAS, ',');
    header += "\r\n";
    header += header_line(COLUMNS_V5, true) + "\r\n";
    header += header_line(COLUMNS_V5, false) + "\r\n";
    return header;
}

Text package_row(const ItemRecord& record, PackageFormat format, std::string_view mall_item_host) {
    return format == PackageFormat::v4 ? build_row(COLUMNS_V4, record, mall_item_host)
                                       : build_row(COLUMNS_V5, record, mall_item_host);
}

// Every placeholder in the rows becomes a real quote mark.
Text package_file_text(std::string_view package_text, PackageFormat format) {
    return package_header(format) + replace_all(package_text, QUOTE_PLACEHOLDER, "\"");
}

// Anything that starts with neither header, an empty text included, gives nullopt.
std::optional<PackageFormat> package_format_of(std::string_view file_text) {
    // The 5.X header begins with a version line, so the two headers never start alike.
    for (const PackageFormat format : {PackageFormat::v5, PackageFormat::v4}) {
        if (file_text.starts_with(package_header(format))) return format;
    }
    return std::nullopt;
}

// The spans are byte offsets into file_text, and the first row begins right after the header. A
// text that does not start with the header gives no spans.
std::vector<PackageRowSpan> package_row_spans(std::string_view file_text, PackageFormat format) {
    std::vector<PackageRowSpan> spans;
    const Text header = package_header(format);
    if (!file_text.starts_with(header)) return spans;
    std::size_t id_column = 0;
    // The last column taken from the item id wins, so in v4 the later of the two id columns is the
    // key.
    auto find_id_column = [&](const auto& columns) {
        for (std::size_t k = 0; k < std::size(columns); ++k) {
            if (columns[k].source == FieldSource::item_id) id_column = k;
        }
    };
    if (format == PackageFormat::v4) {
        find_id_column(COLUMNS_V4);
    } else {
        find_id_column(COLUMNS_V5);
    }
    // RFC 4180 records. Quotes, commas and line ends are ASCII, and no GBK trail byte is one
    // of them, so the bytes can be read one by one.
    std::size_t column = 0;
    Text field;
    bool quoted = false;
    PackageRowSpan row;
    row.begin = header.size();
    bool has_id = false;
    for (std::size_t i = header.size(); i < file_text.size(); ++i) {
        const char c = file_text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < file_text.size() && file_text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        // A quote opens quoting wherever it appears outside quotes, even in the middle of a field,
        // and the quote itself is not kept.
        if (c == '"') {
            quoted = true;
        } else if (c == ',' || c == '\n') {
            // The row counts as having an id once its id column has ended, even if that field is
            // empty. A row that ends before reaching that column, such as a blank line, gives no
            // span, and its bytes stay between the spans.
            if (column == id_column) {
                row.item_id = field;
                has_id = true;
            }
            field.clear();
            column = c == ',' ? column + 1 : 0;
            if (c == '\n') {
                // end points past the '\n', so a span covers its whole line end.
                row.end = i + 1;
                if (has_id) spans.push_back(row);
                row = PackageRowSpan();
                row.begin = i + 1;
                has_id = false;
            }
        } else if (c != '\r') {
            field += c;
        }
    }
    // Handles a last row without a final line break. Here the id is taken only when the field is
    // not empty.
    if (column == id_column && !field.empty()) {
        row.item_id = field;
        has_id = true;
    }
    if (has_id) {
        row.end = file_text.size();
        spans.push_back(row);
    }
    return spans;
}

namespace {
// Only the sources listed in the switch are filled, and every other field keeps its default.
// Fields beyond the table, and columns beyond a short row, are ignored.
template <std::size_t N>
void fill_record(const PackageColumn (&columns)[N], const std::vector<Text>& fields,
                 ItemRecord& record) {
    for (std::size_t k = 0; k < N && k < fields.size(); ++k) {
        const Text& field = fields[k];
        // The producers' own doubled quotes were undone by reading the field.
        const Text doubled = replace_all(field, "\"", "\"\"");
        switch (columns[k].source) {
            case FieldSource::title:
                record.title = doubled;
                break;
            case FieldSource::description:
                record.description = doubled;
                break;
            case FieldSource::wireless_description:
                record.wireless_description = doubled;
                break;
            case FieldSource::subtitle:
                record.subtitle = field;
                break;
            case FieldSource::price:
                record.price = field;
                break;
            case FieldSource::input_values:
                record.input_values = field;
                break;
            case FieldSource::property_aliases:
                record.property_aliases = field;
                break;
            case FieldSource::property_aliases_with_semicolon:
                // Takes off the one ";" that source_value added when writing.
                record.property_aliases =
                    field.ends_with(";") ? field.substr(0, field.size() - 1) : field;
                break;
            case FieldSource::item_id:
                record.item_id = field;
                break;
            case FieldSource::sku_combination:
                record.sku_combination = field;
                break;
            default:
                break;
        }
    }
}
}  // namespace

// The ids come back in file order, and an id that appears twice is listed twice.
std::vector<Text> package_item_ids(std::string_view file_text, PackageFormat format) {
    std::vector<Text> ids;
    for (PackageRowSpan& row : package_row_spans(file_text, format))
        ids.push_back(std::move(row.item_id));
    return ids;
}

namespace {

/// The first column of `format` that `source` fills.
std::size_t column_of(PackageFormat format, FieldSource source) {
    auto find = [&](const auto& columns) {
        for (std::size_t k = 0; k < std::size(columns); ++k)
            if (columns[k].source == source) return k;
        return std::size(columns);
    };
    return format == PackageFormat::v4 ? find(COLUMNS_V4) : find(COLUMNS_V5);
}

/// The fields of one CSV record (its line end included), quotes taken off.
std::vector<Text> record_fields(std::string_view record) {
    // The vector starts with one empty field, so n commas outside quotes give n+1 fields and an
    // empty record gives one. Line ends are dropped, and doubled quotes inside quotes become one.
    std::vector<Text> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (i + 1 < record.size() && record[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r' && c != '\n') {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

// The layout comes from the header. When the header matches neither layout, the result is empty.
std::vector<ItemRecord> package_records(std::string_view file_text) {
    std::vector<ItemRecord> records;
    const std::optional<PackageFormat> format = package_format_of(file_text);
    if (!format) return records;
    for (const PackageRowSpan& span : package_row_spans(file_text, *format)) {
        const std::vector<Text> fields =
            record_fields(file_text.substr(span.begin, span.end - span.begin));
        ItemRecord record;
        if (*format == PackageFormat::v4) {
            fill_record(COLUMNS_V4, fields, record);
        } else {
            fill_record(COLUMNS_V5, fields, record);
        }
        records.push_back(std::move(record));
    }
    return records;
}

// The title and price are the field text with its quotes undone. Unlike fill_record, this does not
// double them again.
std::vector<PackageRowText> package_row_texts(std::string_view file_text, PackageFormat format) {
    const std::size_t title = column_of(format, FieldSource::title);
    const std::size_t price = column_of(format, FieldSource::price);
    std::vector<PackageRowText> rows;
    for (PackageRowSpan& span : package_row_spans(file_text, format)) {
        const std::vector<Text> fields =
            record_fields(file_text.substr(span.begin, span.end - span.begin));
        PackageRowText row;
        row.item_id = std::move(span.item_id);
        if (title < fields.size()) row.title = fields[title];
        if (price < fields.size()) row.price = fields[price];
        rows.push_back(std::move(row));
    }
    return rows;
}

// Removes each row whose id is in item_ids and keeps everything else byte for byte, including the
// header and any bytes between spans. For example, rows A, B, C with {B} give the header, then A,
// then C.
Text package_file_text_without(std::string_view file_text, PackageFormat format,
                               const std::set<Text>& item_ids) {
    Text kept;
    std::size_t from = 0;
    for (const PackageRowSpan& row : package_row_spans(file_text, format)) {
        // A row whose id is not in the set is left in place and is copied along with the next
        // stretch of text.
        if (item_ids.count(row.item_id) == 0) continue;
        kept.append(file_text.substr(from, row.begin - from));
        from = row.end;
    }
    kept.append(file_text.substr(from));
    return kept;
}

Text appended_package_file_text(std::string_view existing, std::string_view package_text,
                                PackageFormat format) {
    Text file(existing);
    // Makes sure the first new row starts on a line of its own.
    if (!file.empty() && !file.ends_with("\r\n")) file += "\r\n";
    const Text rows = package_file_text(package_text, format);
    // The new rows are appended without their header, which is skipped by its length.
    file.append(rows, package_header(format).size());
    return file;
}

// Gives false for an empty path. Otherwise the result is that of write_file_atomic.
bool write_package_file(const std::filesystem::path& csv_path, std::string_view file_text) {
    if (csv_path.empty()) return false;
    // A kill during an earlier write of this package left its temporary file behind.
    remove_stale_temporaries(csv_path);
    return write_file_atomic(csv_path, file_text);
}

// With name "p", position 2 and v5 this gives "p:1:2:|;". In v4 the middle value is 0 instead of
// 1.
Text main_picture_entry(std::string_view name, int position, PackageFormat format) {
    Text entry(name);
    entry += format == PackageFormat::v4 ? ":0:" : ":1:";
    entry += std::to_string(position);
    entry += ":|;";
    return entry;
}

// With name "p", pid_vid "x" and v4 this gives "p:1:0:x|;". In v5 the first value is 2 instead of
// 1.
Text sales_value_picture_entry(std::string_view name, std::string_view pid_vid,
                               PackageFormat format) {
    Text entry(name);
    entry += format == PackageFormat::v4 ? ":1:0:" : ":2:0:";
    entry += pid_vid;
    entry += "|;";
    return entry;
}

}  // namespace shelf
