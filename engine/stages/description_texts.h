#pragma once

// The GBK texts of the description and picture stages and of the end-of-job description
// passes: progress-line pieces as the job writes them. The comment above each text shows it
// readably; the spaces around it are those of the bytes.

#include <string_view>

namespace shelf::description_texts {

// 线程：
inline constexpr std::string_view THREAD = "\xCF\xDF\xB3\xCC\xA3\xBA";

// Description stage: "线程：" n + START/DONE + k "/" N + TAIL.
// 开始获取 第：
inline constexpr std::string_view DESCRIPTION_START =
    "  \xBF\xAA\xCA\xBC\xBB\xF1\xC8\xA1 \xB5\xDA\xA3\xBA";
// 成功获取 第：
inline constexpr std::string_view DESCRIPTION_DONE =
    "  \xB3\xC9\xB9\xA6\xBB\xF1\xC8\xA1 \xB5\xDA\xA3\xBA";
// 个宝贝 描述信息！\r\n
inline constexpr std::string_view DESCRIPTION_TAIL =
    "  \xB8\xF6\xB1\xA6\xB1\xB4   \xC3\xE8\xCA\xF6\xD0\xC5\xCF\xA2\xA3\xA1\r\n";

// A stage that got nothing closes with MISSING in place of DONE, and its TAIL with "：" and
// the cause in place of "！".
// 未能获取 第：
inline constexpr std::string_view DESCRIPTION_MISSING =
    "  \xCE\xB4\xC4\xDC\xBB\xF1\xC8\xA1 \xB5\xDA\xA3\xBA";
// 未能下载 第：
inline constexpr std::string_view DOWNLOAD_MISSING =
    "  \xCE\xB4\xC4\xDC\xCF\xC2\xD4\xD8 \xB5\xDA\xA3\xBA";
// 没有收到回复
inline constexpr std::string_view CAUSE_NO_REPLY = "\xC3\xBB\xD3\xD0\xCA\xD5\xB5\xBD\xBB\xD8\xB8\xB4";
// 没有取得宝贝页面
inline constexpr std::string_view CAUSE_NO_ITEM_PAGE =
    "\xC3\xBB\xD3\xD0\xC8\xA1\xB5\xC3\xB1\xA6\xB1\xB4\xD2\xB3\xC3\xE6";
// 没有保存任何图片
inline constexpr std::string_view CAUSE_NO_PICTURE_KEPT =
    "\xC3\xBB\xD3\xD0\xB1\xA3\xB4\xE6\xC8\xCE\xBA\xCE\xCD\xBC\xC6\xAC";

// End-of-job passes (after the time text).
// 根据设置，正在进行去除促销表格处理……\r\n
inline constexpr std::string_view TABLES_START =
    "  \xB8\xF9\xBE\xDD\xC9\xE8\xD6\xC3\xA3\xAC\xD5\xFD\xD4\xDA\xBD\xF8\xD0\xD0\xC8\xA5\xB3\xFD"
    "\xB4\xD9\xCF\xFA\xB1\xED\xB8\xF1\xB4\xA6\xC0\xED\xA1\xAD\xA1\xAD\r\n";
// 促销表格处理完毕\r\n
inline constexpr std::string_view TABLES_DONE =
    "  \xB4\xD9\xCF\xFA\xB1\xED\xB8\xF1\xB4\xA6\xC0\xED\xCD\xEA\xB1\xCF\r\n";
// 根据设置，正在进行描述超链接处理……\r\n
inline constexpr std::string_view LINKS_START =
    "  \xB8\xF9\xBE\xDD\xC9\xE8\xD6\xC3\xA3\xAC\xD5\xFD\xD4\xDA\xBD\xF8\xD0\xD0\xC3\xE8\xCA\xF6"
    "\xB3\xAC\xC1\xB4\xBD\xD3\xB4\xA6\xC0\xED\xA1\xAD\xA1\xAD\r\n";
// 描述超链接处理完毕\r\n
inline constexpr std::string_view LINKS_DONE =
    "  \xC3\xE8\xCA\xF6\xB3\xAC\xC1\xB4\xBD\xD3\xB4\xA6\xC0\xED\xCD\xEA\xB1\xCF\r\n";

// Description pictures: " 线程：" n + DOWNLOADING_PICTURE k "/" N + DESCRIPTION_PICTURE i "/" m.
// 正在下载第:
inline constexpr std::string_view DOWNLOADING_PICTURE =
    "  \xD5\xFD\xD4\xDA\xCF\xC2\xD4\xD8\xB5\xDA:";
// 个宝贝 描述图片 (space)
inline constexpr std::string_view DESCRIPTION_PICTURE =
    " \xB8\xF6\xB1\xA6\xB1\xB4 \xC3\xE8\xCA\xF6\xCD\xBC\xC6\xAC ";
// Failures: " 线程：" n + ITEM_NUMBER k "/" N + one of these + i "/" m.
// 第:
inline constexpr std::string_view ITEM_NUMBER = "  \xB5\xDA:";
// 个宝贝 描述图片 字节集为0 已经删除 (space)
inline constexpr std::string_view PICTURE_DELETED =
    " \xB8\xF6\xB1\xA6\xB1\xB4 \xC3\xE8\xCA\xF6\xCD\xBC\xC6\xAC \xD7\xD6\xBD\xDA\xBC\xAF\xCE\xAA"
    "0 \xD2\xD1\xBE\xAD\xC9\xBE\xB3\xFD ";
// 个宝贝 描述图片 字节集为0
inline constexpr std::string_view PICTURE_RETRYING =
    " \xB8\xF6\xB1\xA6\xB1\xB4 \xC3\xE8\xCA\xF6\xCD\xBC\xC6\xAC \xD7\xD6\xBD\xDA\xBC\xAF\xCE\xAA"
    "0 \xD5\xFD\xD4\xDA\xD6\xD8\xD0\xC2\xCF\xC2\xD4\xD8 ";
//  正在重新下载 (space)
// 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 (space)
inline constexpr std::string_view PICTURE_RETRY_FAILED =
    " \xB8\xF6\xB1\xA6\xB1\xB4 \xC3\xE8\xCA\xF6\xCD\xBC\xC6\xAC \xD7\xD6\xBD\xDA\xBC\xAF\xCE\xAA"
    "0 \xD6\xD8\xD0\xC2\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC===\xD2\xD1\xBE\xAD\xC9\xBE\xB3\xFD\xCD\xBC"
    "\xC6\xAC ";
// A picture file that could not be written: " 线程：" n + ITEM_NUMBER k "/" N + this + path.
// 个宝贝 图片文件写入失败：
inline constexpr std::string_view PICTURE_NOT_WRITTEN =
    " \xB8\xF6\xB1\xA6\xB1\xB4 \xCD\xBC\xC6\xAC\xCE\xC4\xBC\xFE\xD0\xB4\xC8\xEB\xCA\xA7\xB0\xDC"
    "\xA3\xBA";
// A main or sales-value picture whose download gave nothing (no file is written for it):
// " 线程：" n + ITEM_NUMBER k "/" N + this + address.
// 个宝贝 图片下载失败：
inline constexpr std::string_view PICTURE_NOT_DOWNLOADED =
    " \xB8\xF6\xB1\xA6\xB1\xB4 \xCD\xBC\xC6\xAC\xCF\xC2\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xBA";
// A main or sales-value picture whose reply is no picture (an error page, a page, an error
// status): " 线程：" n + ITEM_NUMBER k "/" N + PICTURE_NOT_A_PICTURE + status +
// PICTURE_NOT_KEPT + address.
// 个宝贝 图片回复不是图片（HTTP
inline constexpr std::string_view PICTURE_NOT_A_PICTURE =
    " \xB8\xF6\xB1\xA6\xB1\xB4 \xCD\xBC\xC6\xAC\xBB\xD8\xB8\xB4\xB2\xBB\xCA\xC7\xCD\xBC"
    "\xC6\xAC\xA3\xA8HTTP ";
// ），没有保存：
inline constexpr std::string_view PICTURE_NOT_KEPT =
    "\xA3\xA9\xA3\xAC\xC3\xBB\xD3\xD0\xB1\xA3\xB4\xE6\xA3\xBA";
// The picture folder was gone (removed while the job ran) and was made again:
// " 线程：" n + ITEM_NUMBER k "/" N + this + folder.
// 数据包图片文件夹不存在，已重新创建：
inline constexpr std::string_view PICTURE_FOLDER_MADE_AGAIN =
    " \xCA\xFD\xBE\xDD\xB0\xFC\xCD\xBC\xC6\xAC\xCE\xC4\xBC\xFE\xBC\xD0\xB2\xBB\xB4\xE6\xD4\xDA\xA3"
    "\xAC"
    "\xD2\xD1\xD6\xD8\xD0\xC2\xB4\xB4\xBD\xA8\xA3\xBA";

// Picture processing ([PICTURES]): " 线程：" n + ITEM_NUMBER k "/" N + this + address or path.
// 个宝贝 图片无法解码，按下载原样保存：
inline constexpr std::string_view PICTURE_NOT_DECODED =
    " \xB8\xF6\xB1\xA6\xB1\xB4 \xCD\xBC\xC6\xAC\xCE\xDE\xB7\xA8\xBD\xE2\xC2\xEB\xA3\xAC\xB0\xB4\xCF\xC2\xD4\xD8\xD4\xAD\xD1\xF9\xB1\xA3\xB4\xE6\xA3\xBA";
// 个宝贝 水印图片无法读取，不加水印：
inline constexpr std::string_view WATERMARK_NOT_READ =
    " \xB8\xF6\xB1\xA6\xB1\xB4 \xCB\xAE\xD3\xA1\xCD\xBC\xC6\xAC\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xA3\xAC\xB2\xBB\xBC\xD3\xCB\xAE\xD3\xA1\xA3\xBA";
// 个描述小图（间隔图、图标）未放入描述
inline constexpr std::string_view PICTURES_LEFT_OUT =
    " \xB8\xF6\xC3\xE8\xCA\xF6\xD0\xA1\xCD\xBC\xA3\xA8\xBC\xE4\xB8\xF4\xCD\xBC\xA1\xA2\xCD\xBC\xB1\xEA\xA3\xA9\xCE\xB4\xB7\xC5\xC8\xEB\xC3\xE8\xCA\xF6";
// " 线程：" n + ITEM_NUMBER k "/" N + ITEM_AND_SPACE + count + PICTURES_LEFT_OUT.
// 个宝贝
inline constexpr std::string_view ITEM_AND_SPACE = " \xB8\xF6\xB1\xA6\xB1\xB4 ";

// Main and sales-value pictures: " 线程：" n + START/DONE k "/" N + ..._TAIL, and
// " 线程：" n + DOWNLOADING i "/" m + ..._PICTURE_TAIL.
// 开始下载 第：
inline constexpr std::string_view START_DOWNLOAD =
    "  \xBF\xAA\xCA\xBC\xCF\xC2\xD4\xD8 \xB5\xDA\xA3\xBA";
// 正在下载 第：
inline constexpr std::string_view DOWNLOADING =
    "  \xD5\xFD\xD4\xDA\xCF\xC2\xD4\xD8 \xB5\xDA\xA3\xBA";
// 下载完毕 第：
inline constexpr std::string_view DOWNLOAD_DONE =
    "  \xCF\xC2\xD4\xD8\xCD\xEA\xB1\xCF \xB5\xDA\xA3\xBA";
// 个宝贝
inline constexpr std::string_view MAIN_PICTURES_TAIL =
    "  \xB8\xF6\xB1\xA6\xB1\xB4   "
    "\xB1\xA6\xB1\xB4\xD6\xF7\xCD\xBC\xCA\xFD\xBE\xDD\xA3\xA1\r\n";
//   宝贝主图数据！\r\n
// 张 宝贝主图数据...
inline constexpr std::string_view MAIN_PICTURE_TAIL =
    "  \xD5\xC5 \xB1\xA6\xB1\xB4\xD6\xF7\xCD\xBC\xCA\xFD\xBE\xDD... \r\n";
//   \r\n
// 个宝贝   销售属性图片数据！\r\n
inline constexpr std::string_view SALES_PICTURES_TAIL =
    "  \xB8\xF6\xB1\xA6\xB1\xB4   \xCF\xFA\xCA\xDB\xCA\xF4\xD0\xD4\xCD\xBC\xC6\xAC\xCA\xFD\xBE\xDD"
    "\xA3\xA1\r\n";
// 张
inline constexpr std::string_view SALES_PICTURE_TAIL =
    "  \xD5\xC5 \xCF\xFA\xCA\xDB\xCA\xF4\xD0\xD4\xCD\xBC\xC6\xAC\xCA\xFD\xBE\xDD... \r\n";
//   销售属性图片数据...
//   \r\n

}  // namespace shelf::description_texts
