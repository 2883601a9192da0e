#pragma once

// The GBK texts of the item-page, property-conversion and category stages: markers, names
// and progress-line pieces, as the marketplace and the seller tool write them.

#include <string_view>

namespace shelf::item_texts {

// Item page markers.
inline constexpr std::string_view MALL_MARKER = "\xCC\xEC\xC3\xA8Tmall";  // 天猫Tmall
inline constexpr std::string_view TITLE_RIGHT =
    "-\xCC\xD4\xB1\xA6\xCD\xF8</title>";                            // -淘宝网</title>
inline constexpr std::string_view MIDDLE_DOT = "\xA1\xA4";          // ·
inline constexpr std::string_view RIGHT_SINGLE_QUOTE = "\xA1\xAF";  // ’
inline constexpr std::string_view EM_DASH = "\xA1\xAA";             // —
inline constexpr std::string_view LEFT_SINGLE_QUOTE = "\xA1\xAE";   // ‘

// Provinces whose names have three characters.
inline constexpr std::string_view HEILONGJIANG = "\xBA\xDA\xC1\xFA\xBD\xAD";  // 黑龙江
inline constexpr std::string_view NEI_MONGGOL = "\xC4\xDA\xC3\xC9\xB9\xC5";   // 内蒙古

// Progress lines: "线程：" n + one of these + k "/" N + LINE_BASICS_TAIL.
inline constexpr std::string_view LINE_START_BASICS =
    "  \xBF\xAA\xCA\xBC\xBB\xF1\xC8\xA1 \xB5\xDA\xA3\xBA";  //   开始获取 第：
inline constexpr std::string_view LINE_BASICS_DONE =
    "  \xBB\xF1\xC8\xA1\xB3\xC9\xB9\xA6 \xB5\xDA\xA3\xBA";  //   获取成功 第：
inline constexpr std::string_view LINE_BASICS_TAIL =
    " \xB8\xF6\xB1\xA6\xB1\xB4   \xBB\xF9\xB1\xBE\xD0\xC5\xCF\xA2\xA3\xA1\r\n";  //  个宝贝
                                                                                 //  基本信息！\r\n

// An item that gave no title (it stays in the list): " 线程：" n "  第：" k "/" N +
// LINE_ITEM_FAILED + one of the reasons + CR LF.
inline constexpr std::string_view LINE_ITEM_FAILED =
    " \xB8\xF6\xB1\xA6\xB1\xB4 "
    "\xC3\xBB\xD3\xD0\xC8\xA1\xB5\xC3\xB1\xA6\xB1\xB4\xB1\xEA\xCC\xE2\xA3\xAC"
    "\xB2\xBB\xD0\xB4\xC8\xEB\xCA\xFD\xBE\xDD\xB0\xFC\xA3\xAC\xC1\xF4\xD4\xDA\xC1\xD0\xB1\xED\xD6"
    "\xD0"
    "\xA3\xBA";  //  个宝贝 没有取得宝贝标题，不写入数据包，留在列表中：
inline constexpr std::string_view REASON_TIMED_OUT =
    "\xC7\xEB\xC7\xF3\xB3\xAC\xCA\xB1";  // 请求超时
inline constexpr std::string_view REASON_FAILED =
    "\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC\xBB\xF2\xBB\xD8\xB8\xB4\xB2\xBB\xCD\xEA\xD5\xFB";  // 连接失败或回复不完整
inline constexpr std::
    string_view
        REASON_NO_TITLE = "\xBB\xD8\xB8\xB4\xD6\xD0\xC3\xBB\xD3\xD0\xB1\xA6\xB1\xB4\xB1\xEA\xCC"
                          "\xE2";  // 回复中没有宝贝标题
// Category data: " 线程：" n "  第：" k "/" N + one of these + the category id or path.
inline constexpr std::string_view LINE_NO_CATALOGUE =
    " \xC0\xE0\xC4\xBF\xCA\xF4\xD0\xD4\xCA\xFD\xBE\xDD\xB2\xBB\xBF\xC9\xD3\xC3\xA3\xAC\xCA\xF4\xD0"
    "\xD4"
    "\xC3\xBB\xD3\xD0\xD7\xAA\xBB\xBB \xC0\xE0\xC4\xBF\xA3\xBA";  //  类目属性数据不可用，属性没有转换
                                                                  //  类目：
inline constexpr std::
    string_view
        LINE_CACHE_NOT_WRITTEN =
            " \xC0\xE0\xC4\xBF\xBB\xBA\xB4\xE6\xCE\xC4\xBC\xFE\xD0\xB4\xC8\xEB\xCA\xA7\xB0\xDC\xA3"
            "\xBA";  //  类目缓存文件写入失败：
inline constexpr std::string_view LINE_CATALOGUE_TRUNCATED =
    " \xC0\xE0\xC4\xBF\xCA\xFD\xBE\xDD\xB2\xBB\xCD\xEA\xD5\xFB\xA3\xAC\xC3\xBB\xD3\xD0\xCA\xB9\xD3"
    "\xC3"
    "\xA3\xBA";  //  类目数据不完整，没有使用：

// Food-safety fields.
inline constexpr std::string_view FULL_WIDTH_COMMA = "\xA3\xAC";  // ，
inline constexpr std::string_view FOOD_CONTACT =
    "\xB3\xA7\xBC\xD2\xC1\xAA\xCF\xB5\xB7\xBD\xCA\xBD:";  // 厂家联系方式:
inline constexpr std::string_view FOOD_DESIGN_CODE =
    "\xB2\xFA\xC6\xB7\xB1\xEA\xD7\xBC\xBA\xC5:";                            // 产品标准号:
inline constexpr std::string_view FOOD_FACTORY = "\xB3\xA7\xC3\xFB:";       // 厂名:
inline constexpr std::string_view FOOD_FACTORY_SITE = "\xB3\xA7\xD6\xB7:";  // 厂址:
inline constexpr std::string_view FOOD_ADDITIVE =
    "\xCA\xB3\xC6\xB7\xCC\xED\xBC\xD3\xBC\xC1:";                              // 食品添加剂:
inline constexpr std::string_view FOOD_MIX = "\xC5\xE4\xC1\xCF\xB1\xED:";     // 配料表:
inline constexpr std::string_view FOOD_PERIOD = "\xB1\xA3\xD6\xCA\xC6\xDA:";  // 保质期:
inline constexpr std::string_view FOOD_PLAN_STORAGE =
    "\xB4\xA2\xB2\xD8\xB7\xBD\xB7\xA8:";  // 储藏方法:
inline constexpr std::string_view FOOD_LICENSE =
    "\xC9\xFA\xB2\xFA\xD0\xED\xBF\xC9\xD6\xA4\xB1\xE0\xBA\xC5:";  // 生产许可证编号:
inline constexpr std::string_view FOOD_FRUIT_KIND =
    "\xCB\xAE\xB9\xFB\xD6\xD6\xC0\xE0:";  // 水果种类:
inline constexpr std::string_view PRODUCTION_DATE =
    "\xC9\xFA\xB2\xFA\xC8\xD5\xC6\xDA: ";                  // "生产日期: "
inline constexpr std::string_view DATE_TO = " \xD6\xC1 ";  // " 至 "

// Property names handled specially by the conversion (escaped form).
inline constexpr std::string_view NAME_SIZE = "\xB3\xDF\xC2\xEB";    // 尺码
inline constexpr std::string_view NAME_COLOUR = "\xD1\xD5\xC9\xAB";  // 颜色
inline constexpr std::string_view NAME_COLOUR_CLASS =
    "\xD1\xD5\xC9\xAB\xB7\xD6\xC0\xE0";                                           // 颜色分类
inline constexpr std::string_view NAME_WEIGHT_G = "\xD6\xD8\xC1\xBF\\(g\\)";      // 重量\(g\)
inline constexpr std::string_view NAME_NET_CONTENT = "\xBE\xBB\xBA\xAC\xC1\xBF";  // 净含量
inline constexpr std::string_view NAME_BOOK_TITLE = "\xCA\xE9\xC3\xFB";           // 书名
inline constexpr std::string_view NAME_MODEL = "\xD0\xCD\xBA\xC5";                // 型号
inline constexpr std::string_view NAME_SERIES = "\xCF\xB5\xC1\xD0";               // 系列

}  // namespace shelf::item_texts
