#pragma once

// The item-list builder's own texts (GBK), each under its readable form. Progress lines are
// written as log_time_text + line; the pieces below are joined with scraped values.

#include <string_view>

namespace shelf::listing_texts {

// 单品
inline constexpr std::string_view MODE_SINGLE = "\xB5\xA5\xC6\xB7";
// 列表
inline constexpr std::string_view MODE_LIST = "\xC1\xD0\xB1\xED";
// 店铺
inline constexpr std::string_view MODE_SHOP = "\xB5\xEA\xC6\xCC";

//   地址输入不正确，未识别到宝贝！\r\n
inline constexpr std::string_view LINE_ADDRESS_WRONG =
    "  \xB5\xD8\xD6\xB7\xCA\xE4\xC8\xEB\xB2\xBB\xD5\xFD\xC8\xB7\xA3\xAC\xCE\xB4\xCA\xB6\xB1\xF0"
    "\xB5\xBD\xB1\xA6\xB1\xB4\xA3\xA1\r\n";
//   店铺地址输入不正确，未识别到宝贝！\r\n
inline constexpr std::string_view LINE_SHOP_ADDRESS_WRONG =
    "  \xB5\xEA\xC6\xCC\xB5\xD8\xD6\xB7\xCA\xE4\xC8\xEB\xB2\xBB\xD5\xFD\xC8\xB7\xA3\xAC\xCE\xB4"
    "\xCA\xB6\xB1\xF0\xB5\xBD\xB1\xA6\xB1\xB4\xA3\xA1\r\n";
//   分类地址输入不正确，未识别到宝贝！\r\n
inline constexpr std::string_view LINE_CATEGORY_ADDRESS_WRONG =
    "  \xB7\xD6\xC0\xE0\xB5\xD8\xD6\xB7\xCA\xE4\xC8\xEB\xB2\xBB\xD5\xFD\xC8\xB7\xA3\xAC\xCE\xB4"
    "\xCA\xB6\xB1\xF0\xB5\xBD\xB1\xA6\xB1\xB4\xA3\xA1\r\n";
// A first page that the proxy kept from coming: PAGE_UNREAD_... + the cause + PAGE_UNREAD_END.
//   无法读取宝贝页面（
inline constexpr std::string_view PAGE_UNREAD_ITEM =
    "  \xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xB1\xA6\xB1\xB4\xD2\xB3\xC3\xE6\xA3\xA8";
//   无法读取店铺页面（
inline constexpr std::string_view PAGE_UNREAD_SHOP =
    "  \xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xB5\xEA\xC6\xCC\xD2\xB3\xC3\xE6\xA3\xA8";
//   无法读取分类页面（
inline constexpr std::string_view PAGE_UNREAD_CATEGORY =
    "  \xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xB7\xD6\xC0\xE0\xD2\xB3\xC3\xE6\xA3\xA8";
// ），未识别到宝贝！\r\n
inline constexpr std::string_view PAGE_UNREAD_END =
    "\xA3\xA9\xA3\xAC\xCE\xB4\xCA\xB6\xB1\xF0\xB5\xBD\xB1\xA6\xB1\xB4\xA3\xA1\r\n";
//   正在分析地址……\r\n
inline constexpr std::string_view LINE_ANALYSING =
    "  \xD5\xFD\xD4\xDA\xB7\xD6\xCE\xF6\xB5\xD8\xD6\xB7\xA1\xAD\xA1\xAD\r\n";

//   共搜索到：
inline constexpr std::string_view LINE_FOUND_PREFIX = "  \xB9\xB2\xCB\xD1\xCB\xF7\xB5\xBD\xA3\xBA";
//  个商品\r\n
inline constexpr std::string_view LINE_FOUND_SUFFIX = " \xB8\xF6\xC9\xCC\xC6\xB7\r\n";
//   该店铺未识别到宝贝！\r\n
inline constexpr std::string_view LINE_SHOP_NO_ITEMS =
    "  \xB8\xC3\xB5\xEA\xC6\xCC\xCE\xB4\xCA\xB6\xB1\xF0\xB5\xBD\xB1\xA6\xB1\xB4\xA3\xA1\r\n";
//   该分类未识别到宝贝！\r\n
inline constexpr std::string_view LINE_CATEGORY_NO_ITEMS =
    "  \xB8\xC3\xB7\xD6\xC0\xE0\xCE\xB4\xCA\xB6\xB1\xF0\xB5\xBD\xB1\xA6\xB1\xB4\xA3\xA1\r\n";
//   宝贝页码从第 1 页到第  (two spaces at the end)
inline constexpr std::string_view LINE_PAGES_PREFIX =
    "  \xB1\xA6\xB1\xB4\xD2\xB3\xC2\xEB\xB4\xD3\xB5\xDA 1 \xD2\xB3\xB5\xBD\xB5\xDA  ";
//   页下载，总页码数是  (one space at the end)
inline constexpr std::string_view LINE_PAGES_MIDDLE =
    "  \xD2\xB3\xCF\xC2\xD4\xD8\xA3\xAC\xD7\xDC\xD2\xB3\xC2\xEB\xCA\xFD\xCA\xC7 ";
//  页！\r\n
inline constexpr std::string_view LINE_PAGES_SUFFIX = " \xD2\xB3\xA3\xA1\r\n";
//   线程：
inline constexpr std::string_view LINE_THREAD = "  \xCF\xDF\xB3\xCC\xA3\xBA";
//   正在读取宝贝列表 第：  (two spaces at the end)
inline constexpr std::string_view LINE_READING =
    "  \xD5\xFD\xD4\xDA\xB6\xC1\xC8\xA1\xB1\xA6\xB1\xB4\xC1\xD0\xB1\xED \xB5\xDA\xA3\xBA  ";
//  /
inline constexpr std::string_view LINE_PAGE_OF = " /";
//  页\r\n
inline constexpr std::string_view LINE_PAGE_SUFFIX = " \xD2\xB3\r\n";
//   读取成功，成功提取了：  (two spaces at the end)
inline constexpr std::string_view LINE_READ_OK =
    "  \xB6\xC1\xC8\xA1\xB3\xC9\xB9\xA6\xA3\xAC\xB3\xC9\xB9\xA6\xCC\xE1\xC8\xA1\xC1\xCB\xA3\xBA  ";
//   个宝贝\r\n
inline constexpr std::string_view LINE_ITEMS_SUFFIX = "  \xB8\xF6\xB1\xA6\xB1\xB4\r\n";
//   宝贝下载完成 【共提取了：  (two spaces at the end)
inline constexpr std::string_view LINE_DONE_PREFIX =
    "  \xB1\xA6\xB1\xB4\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9 \xA1\xBE\xB9\xB2\xCC\xE1\xC8\xA1\xC1\xCB"
    "\xA3\xBA  ";
//   个宝贝】\r\n
inline constexpr std::string_view LINE_DONE_SUFFIX = "  \xB8\xF6\xB1\xA6\xB1\xB4\xA1\xBF\r\n";

// Markers of the listing pages.
// 共搜索到<span>
inline constexpr std::string_view FOUND_LEFT = "\xB9\xB2\xCB\xD1\xCB\xF7\xB5\xBD<span>";
// </span>个符合条件的商品。
inline constexpr std::string_view FOUND_RIGHT =
    "</span>\xB8\xF6\xB7\xFB\xBA\xCF\xCC\xF5\xBC\xFE\xB5\xC4\xC9\xCC\xC6\xB7\xA1\xA3";
// 到第 (the pager: the item area ends before it)
inline constexpr std::string_view AREA_END = "\xB5\xBD\xB5\xDA";
// 排序 (the sort bar: the item area starts with it)
inline constexpr std::string_view AREA_BEGIN = "\xC5\xC5\xD0\xF2";

// Template labels.
// 普通
inline constexpr std::string_view TEMPLATE_ORDINARY = "\xC6\xD5\xCD\xA8";
// 旺铺
inline constexpr std::string_view TEMPLATE_WANGPU = "\xCD\xFA\xC6\xCC";
// 店铺街
inline constexpr std::string_view TEMPLATE_STREET = "\xB5\xEA\xC6\xCC\xBD\xD6";
// 新天猫
inline constexpr std::string_view TEMPLATE_NEW_MALL = "\xD0\xC2\xCC\xEC\xC3\xA8";
// <strong>(.*?) 元</strong>
inline constexpr std::string_view PRICE_YUAN_PATTERN = "<strong>(.*?) \xD4\xAA</strong>";

// The page-range dialog ("PageRangeDialog").
// 待列出宝贝数量太多！
inline constexpr std::string_view RANGE_CAPTION =
    "\xB4\xFD\xC1\xD0\xB3\xF6\xB1\xA6\xB1\xB4\xCA\xFD\xC1\xBF\xCC\xAB\xB6\xE0\xA3\xA1";
// 一次性列出宝贝太多有可能引起淘宝锁定IP！请输入本次列出的宝贝的起始和结尾页码！建议间隔不超过35页！
inline constexpr std::string_view RANGE_TEXT =
    "\xD2\xBB\xB4\xCE\xD0\xD4\xC1\xD0\xB3\xF6\xB1\xA6\xB1\xB4\xCC\xAB\xB6\xE0\xD3\xD0\xBF\xC9\xC4"
    "\xDC\xD2\xFD\xC6\xF0\xCC\xD4\xB1\xA6\xCB\xF8\xB6\xA8IP\xA3\xA1\xC7\xEB\xCA\xE4\xC8\xEB\xB1\xBE"
    "\xB4\xCE\xC1\xD0\xB3\xF6\xB5\xC4\xB1\xA6\xB1\xB4\xB5\xC4\xC6\xF0\xCA\xBC\xBA\xCD\xBD\xE1\xCE"
    "\xB2\xD2\xB3\xC2\xEB\xA3\xA1\xBD\xA8\xD2\xE9\xBC\xE4\xB8\xF4\xB2\xBB\xB3\xAC\xB9\xFD"
    "35\xD2\xB3\xA3\xA1";
// 从
inline constexpr std::string_view RANGE_FROM = "\xB4\xD3";
// 至
inline constexpr std::string_view RANGE_TO = "\xD6\xC1";
// 确定
inline constexpr std::string_view RANGE_OK = "\xC8\xB7\xB6\xA8";
// 起始页或结束页输入有误！请修改！
inline constexpr std::string_view RANGE_BAD_PAGE =
    "\xC6\xF0\xCA\xBC\xD2\xB3\xBB\xF2\xBD\xE1\xCA\xF8\xD2\xB3\xCA\xE4\xC8\xEB\xD3\xD0\xCE\xF3\xA3"
    "\xA1\xC7\xEB\xD0\xDE\xB8\xC4\xA3\xA1";
// 超始页大于结束页或间隔大于35页！请修改！
inline constexpr std::string_view RANGE_BAD_SPAN =
    "\xB3\xAC\xCA\xBC\xD2\xB3\xB4\xF3\xD3\xDA\xBD\xE1\xCA\xF8\xD2\xB3\xBB\xF2\xBC\xE4\xB8\xF4\xB4"
    "\xF3\xD3\xDA"
    "35\xD2\xB3\xA3\xA1\xC7\xEB\xD0\xDE\xB8\xC4\xA3\xA1";

// The item list file ("宝贝列表文件") as the front ends offer it.
// 宝贝列表文件(*.txt)|*.txt
inline constexpr std::string_view LIST_FILE_FILTER =
    "\xB1\xA6\xB1\xB4\xC1\xD0\xB1\xED\xCE\xC4\xBC\xFE(*.txt)|*.txt";
// 宝贝列表已经成功导出！
inline constexpr std::string_view LIST_EXPORTED =
    "\xB1\xA6\xB1\xB4\xC1\xD0\xB1\xED\xD2\xD1\xBE\xAD\xB3\xC9\xB9\xA6\xB5\xBC\xB3\xF6\xA3\xA1";
// 已经成功导入宝贝列表！
inline constexpr std::string_view LIST_IMPORTED =
    "\xD2\xD1\xBE\xAD\xB3\xC9\xB9\xA6\xB5\xBC\xC8\xEB\xB1\xA6\xB1\xB4\xC1\xD0\xB1\xED\xA3\xA1";

}  // namespace shelf::listing_texts
