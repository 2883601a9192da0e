/*
 * UTF-8 texts for the desktop windows, grouped by window: captions, navigation, the collect page,
 * dialogs, start-up, the configuration page, secondary windows and picture processing. The windows
 * turn them into QString through ui(), as start-up and DialogPrompts do. Most are single strings,
 * but several are arrays read by position, and some strings are halves that code joins around a
 * number or path. Changing a text changes only what is shown, unless its length, order or trailing
 * separator is something the code depends on.
 */
#pragma once

// The texts the desktop windows show, as UTF-8 (converted to QString at the widget). Texts
// that the core also writes or compares (log lines, options keys, list files) live in the
// core in GBK; these are the windows' own.

#include "config/copy_rules.h"

namespace shelf::ui_texts {

inline constexpr const char* WINDOW_CAPTION = "青岚货架镜 V3.56";
inline constexpr const char* STATUS_VERSION = "版本号：V3.56";
inline constexpr const char* STATUS_CREDIT = "青岚工作室 出品";

// Navigation bar and the 功能菜单, in command order 1 to 6.
inline constexpr const char* NAV_SINGLE = "单个采集";
inline constexpr const char* NAV_LIST = "列表采集";
inline constexpr const char* NAV_SHOP = "店铺采集";
inline constexpr const char* NAV_SETTINGS = "下载配置";
inline constexpr const char* NAV_HELP = "使用帮助";
inline constexpr const char* NAV_EXIT = "退出系统";
// Menu titles for the functions menu, help and exit, shown beside the navigation bar.
inline constexpr const char* MENU_FUNCTIONS = "功能菜单";
inline constexpr const char* MENU_HELP = "帮助";
inline constexpr const char* MENU_EXIT = "退出";
// The "\n" splits the service note into two lines on its label.
inline constexpr const char* SERVICE_TEXT = "客服QQ：请见帮助页\n工作时间：9:00-22:00";
inline constexpr const char* HOME_BUTTON = "官方主页";

// Tabs.
inline constexpr const char* TAB_COLLECT = "采集";
inline constexpr const char* TAB_SETTINGS = "配置";
inline constexpr const char* TAB_HELP = "帮助";
inline constexpr const char* TAB_WATCH = "监控";
inline constexpr const char* MESSAGE_WATCH_NEEDS_SHOP =
    "请先在“店铺”或“分类”模式下，把要监控的店铺或分类页地址填入地址栏";

// Mode banner explanations.
inline constexpr const char* EXPLAIN_SINGLE =
    "【单个模式】 就是指定采集一个点宝贝 输入该宝贝地址即可进行采集 可以添加多个";
// One banner explanation per collecting mode (single, list, shop) plus one for the configuration
// page; help and exit have none.
inline constexpr const char* EXPLAIN_LIST =
    "【列表模式】 就是仅仅采集某个店铺的一个分类 输入分类的网页地址即可进行采集";
inline constexpr const char* EXPLAIN_SHOP =
    "【店铺模式】 就是采集整个店铺的所有宝贝 只需输入店铺的首页地址即可进行采集";
inline constexpr const char* EXPLAIN_SETTINGS = "可以对采集的一些信息进行设置";

// The 采集 page.
inline constexpr const char* LABEL_ADDRESS = "商品地址：";
// Address labels and input hints come in pairs per mode: item, list, shop.
inline constexpr const char* LABEL_ITEM_ADDRESS = "宝贝地址：";
inline constexpr const char* LABEL_LIST_ADDRESS = "列表地址：";
inline constexpr const char* LABEL_SHOP_ADDRESS = "店铺地址：";
inline constexpr const char* HINT_ITEM = "请输入宝贝地址";
inline constexpr const char* HINT_LIST = "请输入列表地址";
inline constexpr const char* HINT_SHOP = "请输入店铺地址";
inline constexpr const char* BUTTON_ADD = "添加到列表";
inline constexpr const char* BUTTON_LOGIN = "3";
inline constexpr const char* LABEL_SAVE = "保存路径：";
inline constexpr const char* BUTTON_CHANGE = "更改";
inline constexpr const char* BUTTON_DELETE = "删除";
inline constexpr const char* BUTTON_CLEAR = "清空";
inline constexpr const char* BUTTON_IMPORT = "导入列表";
inline constexpr const char* BUTTON_EXPORT = "导出列表";
inline constexpr const char* BUTTON_GENERATE = "生成数据包";
inline constexpr const char* BUTTON_PAUSE = "暂停";
inline constexpr const char* BUTTON_STOP = "停止";
inline constexpr const char* LABEL_COUNT = "宝贝数：";
inline constexpr const char* TAB_LOG = "操作记录";
inline constexpr const char* COLUMN_NAME = "名称";
inline constexpr const char* COLUMN_PRICE = "价格";
inline constexpr const char* COLUMN_ADDRESS = "宝贝地址";
inline constexpr const char* COLUMN_ID = "ID";

// Paragraphs end in "\r\n\r\n", the same line ending the start-up notes use in the log. The
// literal is several adjacent pieces joined by the compiler, so a split between pieces adds no
// break.
inline constexpr const char* LOG_INTRO =
    "1、青岚货架镜能批量复制淘宝、天猫上任何宝贝，让广大店主快速开店，每秒复制1-5个宝贝，快速稳定，"
    "让您把更多的时间放在如何发展店铺上。\r\n\r\n"
    "2、操作步聚：地址栏中粘贴待下载宝贝或店铺或分类的地址，点击“添加到列表”，再点击“生成数据包”便"
    "可"
    "下载完整宝贝信息。具体使用帮助请点软件上方菜单中的帮助或点软件右边链接。\r\n\r\n"
    "3、使用协议：一旦使用本软件产品，即表示同意接受协议，包括：需遵守淘宝网相关规定，复制下来的宝"
    "贝仅能"
    "用于研究学习之用，不得存在侵权行为等，具体使用协议详见使用帮助。\r\n";

// 列表菜单.
inline constexpr const char* MENU_EXPORT_LIST = "导出宝贝列表";
// Entries of the item list's context menu.
inline constexpr const char* MENU_OPEN_PAGE = "用IE打开宝贝链接";
inline constexpr const char* MENU_OPEN_EXCEL = "用EXCEL打开宝贝列表";
inline constexpr const char* MENU_COPY_ADDRESS = "复制宝贝地址";
inline constexpr const char* MENU_COPY_NAME = "复制宝贝名称";
inline constexpr const char* MENU_DELETE_SELECTED = "删除选中宝贝";
inline constexpr const char* MENU_TRAY_EXIT = "退出程序";

// File dialogs.
inline constexpr const char* FILTER_LIST_FILE = "宝贝列表文件(*.txt)";
// Each filter is a single Qt name filter of the form "text(*.ext)"; dialog_filter appends the
// all-files choice after ";;".
inline constexpr const char* FILTER_CSV_FILE = "逗号分隔符文件(*.csv)";

// Messages and captions.
inline constexpr const char* CAPTION_NOTICE = "提示";
inline constexpr const char* CAPTION_WARM = "温馨提示：";
inline constexpr const char* CAPTION_INFO = "信息：";
inline constexpr const char* MESSAGE_EXPORTED = "宝贝列表已经成功导出！";
inline constexpr const char* MESSAGE_IMPORTED = "已经成功导入宝贝列表！";
// Failure messages ending in "：" are followed directly by the file name.
inline constexpr const char* MESSAGE_EXPORT_FAILED = "宝贝列表导出失败，文件不能写入：";
inline constexpr const char* MESSAGE_IMPORT_FAILED = "宝贝列表导入失败，文件不能读取：";
inline constexpr const char* MESSAGE_IMPORT_TOO_LARGE = "宝贝列表导入失败，文件太大：";
inline constexpr const char* MESSAGE_CHECK_FILE_NAME = "请检查文件名是否正确！";
inline constexpr const char* MESSAGE_EXCEL_FAILED = "表格文件不能写入：";
// When the system has no program for what a command opens: where it is, to open by hand.
inline constexpr const char* MESSAGE_OPEN_SHEET_FAILED =
    "宝贝列表已写入表格文件，但没有找到能打开它的程序，请手动打开：\n";
// Texts ending in "\n" put the address or folder that follows on a line of its own.
inline constexpr const char* MESSAGE_OPEN_ADDRESS_FAILED =
    "没有找到能打开网址的程序，请复制网址后在浏览器中打开：\n";
inline constexpr const char* MESSAGE_OPEN_FOLDER_FAILED =
    "没有找到能打开文件夹的程序，数据包所在的文件夹：\n";
// ANSWER_YES, ANSWER_NO and ANSWER_CANCEL relabel the three standard buttons of the stop question
// in DialogPrompts::ask_stop.
inline constexpr const char* ANSWER_YES = "是";
// The question about an interrupted collection's journal.
inline constexpr const char* ANSWER_RECOVER = "恢复";
// DialogPrompts::ask_about_journal uses ANSWER_LATER as its escape button, so Esc and closing the
// box both mean "keep the journal".
inline constexpr const char* ANSWER_LATER = "以后再说";
inline constexpr const char* ANSWER_DISCARD_JOURNAL = "删除记录";
inline constexpr const char* ANSWER_NO = "否";
inline constexpr const char* ANSWER_CANCEL = "取消";
// Replaces the Ok button's text in DialogPrompts::show_message.
inline constexpr const char* ANSWER_OK = "确定";

// Start-up.
inline constexpr const char* SPLASH_CONNECTING = "正在连接服务器--";
// run_startup shows these in turn: connecting before the options and network settings load, then
// modules, then the pool text just before the credential request.
inline constexpr const char* SPLASH_LOADING_MODULES = "正在加载软件功能模块--";
inline constexpr const char* SPLASH_LOADING_POOL = "正在加载预定信息--";

// The configuration page.
inline constexpr const char* SETTINGS_PAGE = "宝贝采集设置";
inline constexpr const char* GROUP_PICTURES = "图片选项";
// The parenthesis opened here is closed by the full-width one at the end of LABEL_FAILURE_ADVICE,
// so the two read as one phrase.
inline constexpr const char* CHECK_DOWNLOAD = "下载描述图片(";
inline constexpr const char* LABEL_FAILURE = "描述图片下载失败处理方式：";
inline constexpr const char* LABEL_FAILURE_ADVICE = "建议选择带删除的选项）";
inline constexpr const char* GROUP_LINKS = "去超链接";
inline constexpr const char* RADIO_LINKS_KEEP = "不处理描述中的超链接";
inline constexpr const char* RADIO_LINKS_REMOVE = "自动去除描述中超链接";
inline constexpr const char* RADIO_LINKS_REPLACE = "将描述中超链接替换为：";
inline constexpr const char* GROUP_SPECIAL = "特殊选项";
// Each special-option text states in parentheses that the box is unticked by default and in which
// case to tick it.
inline constexpr const char* CHECK_ZDYZBB =
    "天猫自定义销售属性自动转标准属性（默认不勾选，适用天猫宝贝有自定义属性时复制上传到C店情况）";
inline constexpr const char* CHECK_QCCX =
    "去除促销表格（默认不勾选，有时会将本来需要的内容去掉，请注意）";
inline constexpr const char* CHECK_ZLY =
    "自定义销售属性名超16字符之外的去掉（默认不勾选，适用天猫宝贝上传到淘宝的情况）";
inline constexpr const char* CHECK_XSBY =
    "去除销售属性（默认不勾选，适用于天猫部分化妆品采集上传到C店的情况）";
inline constexpr const char* CHECK_BMBY =
    "去除销售属性别名（默认不勾选，适用于天猫部分汽车用品采集上传到C店的情况）";
inline constexpr const char* GROUP_FORMAT = "生成选项";
// The two output-format choices of the generate options.
inline constexpr const char* RADIO_FORMAT_4 = "生成淘宝助理4.X数据";
inline constexpr const char* RADIO_FORMAT_5 = "生成淘宝助理5.X数据";
inline constexpr const char* BUTTON_SAVE_OPTIONS = "保存配置";

// Tint sliders.
inline constexpr const char* SLIDER_HUE = "色调";
inline constexpr const char* SLIDER_SATURATION = "饱和";
inline constexpr const char* SLIDER_BRIGHTNESS = "亮度";

// Secondary windows.
inline constexpr const char* EXIT_CAPTION = "退出程序？";
inline constexpr const char* EXIT_TEXT = "你是否确定退出程序！";
// The space inside each button text widens the exit dialog's buttons; the caption and question
// have none.
inline constexpr const char* EXIT_OK = "确 定";
inline constexpr const char* EXIT_CANCEL = "取 消";
inline constexpr const char* EXIT_JOB_NOTE =
    "正在进行的采集将停止；已完成的宝贝会保留，下次启动时可以恢复到数据包中。";
inline constexpr const char* SUMMARY_CAPTION = "复制完成！";
inline constexpr const char* SUMMARY_DONE = "复制已经完成：";
// Summary labels end with a space, and the count is appended right after it.
inline constexpr const char* SUMMARY_TOTAL = "下载总数： ";
inline constexpr const char* SUMMARY_SUCCESS = "成功下载： ";
inline constexpr const char* SUMMARY_FAILURE = "下载失败： ";
inline constexpr const char* SUMMARY_FAILED_PICTURES = "图片下载失败： ";
inline constexpr const char* SUMMARY_LEFT_OUT_PICTURES = "描述小图未放入（间隔图、图标）： ";
inline constexpr const char* SUMMARY_WHY = "点击查看为什么会失败！";
inline constexpr const char* SUMMARY_NOT_REACHED = "没有轮到： ";
// A count goes between the two halves: "还有 " + "3" + RECOVERED_LEFT_AFTER. The spaces around the
// number belong to the literals.
inline constexpr const char* RECOVERED_LEFT_BEFORE = "还有 ";
inline constexpr const char* RECOVERED_LEFT_AFTER =
    " 个宝贝没有采集，已放回列表：点“生成数据包”即可采集到这个数据包中。";
// Joined the same way around the number of items left, as the label of the summary's finish
// action.
inline constexpr const char* SUMMARY_FINISH_BEFORE = "把剩下的 ";
inline constexpr const char* SUMMARY_FINISH_AFTER = " 个宝贝采集到这个数据包";
inline constexpr const char* FAILED_ITEMS_CAPTION = "没有写入数据包的宝贝";
inline constexpr const char* FAILED_ITEMS_NOT_REACHED = "停止前没有轮到的宝贝： ";
inline constexpr const char* FAILED_ITEMS_MORE_HELP = "查看更多失败原因";
inline constexpr const char* FAILED_ITEMS_CLOSE = "关闭";
// The trailing "\n" starts whatever the caller appends on a new line of the existing-package
// question.
inline constexpr const char* EXISTING_PACKAGE_TEXT =
    "这个数据包已经存在，要把这次采集的宝贝添加到其中，还是另选一个文件名？\n";
// Labels of the existing-package question, which DialogPrompts::ask_about_existing_package maps to
// append, new name and (with ANSWER_CANCEL) cancel.
inline constexpr const char* ANSWER_APPEND = "添加到这个数据包";
inline constexpr const char* ANSWER_NEW_NAME = "另选文件名";
inline constexpr const char* SUMMARY_OPEN_FOLDER = "打开生成数据包的文件夹";
inline constexpr const char* SUMMARY_UPLOAD_HELP = "查看上传教程及解决上传中的问题";
inline constexpr const char* LOGIN_CAPTION =
    "浏览器（在店铺采集不能列出宝贝的情况下，登陆一下淘宝即可列出）";
inline constexpr const char* LOGIN_NOTE =
    "1.请勿担心安全问题，本页面是淘宝官网网页！\r\n2."
    "如果担心安全问题，建议使用小号或子账号登陆。\r\n"
    "3.登陆成功后，关闭该窗口即可！";
inline constexpr const char* LOGIN_UNAVAILABLE = "此版本没有内置浏览器，无法打开登录窗口。";
// The text ends in "：" because the expected location of the browser component follows it.
inline constexpr const char* LOGIN_HELPER_MISSING =
    "登录浏览器无法启动：找不到浏览器组件（Debian 上请安装 libqt6webenginecore6-bin），应在此处：";
inline constexpr const char* LOGIN_PAGE_DIED = "页面进程意外结束，请关闭此窗口后重新打开。代码：";
inline constexpr const char* RANGE_CAPTION = "待列出宝贝数量太多！";
// Another split literal; the pieces join without a break.
inline constexpr const char* RANGE_TEXT =
    "一次性列出宝贝太多有可能引起淘宝锁定IP！请输入本次列出的宝贝的起始和结尾页码！建议间隔不超过35"
    "页！";
inline constexpr const char* RANGE_FROM = "从";
inline constexpr const char* RANGE_TO = "至";

// Spreadsheet view header.
inline constexpr const char* SHEET_NAME = "宝贝名称";
// These repeat the header literals that format_spreadsheet passes to add_row; the two are separate
// strings, so a change must be made in both places.
inline constexpr const char* SHEET_PRICE = "宝贝价格";
inline constexpr const char* SHEET_ADDRESS = "宝贝地址";

// 复制规则: the group of the 配置 page (one box per [RULES] key, in key order), the item list's
// column and the completion summary's line.
inline constexpr const char* SECTION_RULES = "复制规则";
inline constexpr const char* SECTION_NETWORK = "网络";
inline constexpr const char* SECTION_PICTURES = "图片处理";
inline constexpr const char* GROUP_RULES = "复制规则（留空为不设，采集时应用）";
// One label per [RULES] key, in key order, so index i labels key i. Eighteen entries fill
// COPY_RULE_KEY_COUNT here. An extra entry would fail to compile, while a missing one would leave
// a null pointer at the end.
inline constexpr const char* RULE_LABELS[COPY_RULE_KEY_COUNT] = {
    "价格倍数", "价格加减",   "价格取整", "最低价",   "最高价",   "标题前缀",
    "标题后缀", "标题替换",   "标题删除", "标题字节", "跳过词",   "数量设为",
    "词语规则", "广告违禁词", "描述链接", "联系方式", "来源店名", "价格分段",
};
// Parallel to RULE_LABELS: each entry is the sample shown for the same key. An empty string keeps
// the position of a key that has no sample, so the two arrays stay aligned.
inline constexpr const char* RULE_HINTS[COPY_RULE_KEY_COUNT] = {
    "1.5",
    "2 或 -3.5",
    "none / 1 / x.90 / x.99",
    "",
    "",
    "",
    "",
    "旧=>新|旧2=>新2",
    "词1|词2",
    "60",
    "词1|词2",
    "留空保持原数量",
    "词1|词2:title,desc:remove",
    "off / remove / skip",
    "keep / remove",
    "keep / remove",
    "keep / remove",
    "0-5:*2;5-15:+10;15-:*1.5",
};
// Texts for rule results: the list column with the price after the rules, the prefix for a row a
// rule skipped, and the summary's skipped count.
inline constexpr const char* COLUMN_RULED_PRICE = "规则后价格";
inline constexpr const char* RULED_SKIPPED = "跳过：";
inline constexpr const char* SUMMARY_SKIPPED = "规则跳过： ";

// 图片处理 ([PICTURES]) on the 配置 page.
inline constexpr const char* GROUP_PICTURE_PROCESSING = "图片处理（留空为不处理，图片按下载原样保存）";
// The picture fields come as a label followed by a hint that names the range or gives an example.
inline constexpr const char* PICTURE_SQUARE = "主图正方形边长";
inline constexpr const char* PICTURE_SQUARE_HINT = "400-1600，白底";
inline constexpr const char* PICTURE_MAX_SIDE = "描述图最大边长";
inline constexpr const char* PICTURE_MAX_SIDE_HINT = "只缩小，例如 750";
inline constexpr const char* PICTURE_MIN_SIDE = "描述小图不要";
inline constexpr const char* PICTURE_MIN_SIDE_HINT = "短边小于此像素，例如 30";
inline constexpr const char* PICTURE_FORMAT = "格式";
inline constexpr const char* PICTURE_FORMAT_KEEP = "保持原格式";
inline constexpr const char* PICTURE_FORMAT_JPEG = "全部转为 JPEG";
inline constexpr const char* PICTURE_QUALITY = "JPEG 质量";
inline constexpr const char* PICTURE_QUALITY_HINT = "1-100，默认 85";
inline constexpr const char* PICTURE_WATERMARK = "水印图片";
inline constexpr const char* PICTURE_WATERMARK_HINT = "PNG 透明水印效果最好";
inline constexpr const char* PICTURE_BROWSE = "浏览…";
inline constexpr const char* PICTURE_POSITION = "水印位置";
// Watermark positions read by index; the order of the five entries is the order the choices are
// offered in.
inline constexpr const char* PICTURE_POSITIONS[5] = {"右下角", "左下角", "右上角", "左上角", "居中"};
inline constexpr const char* PICTURE_SIZE = "水印大小";
inline constexpr const char* PICTURE_SIZE_HINT = "占短边比例，默认 0.2";
inline constexpr const char* PICTURE_OPACITY = "不透明度";
inline constexpr const char* PICTURE_OPACITY_HINT = "0-1，默认 0.5";
inline constexpr const char* PICTURE_WATERMARK_DESCRIPTION = "描述图片也加水印";
inline constexpr const char* PICTURE_DEDUPE = "相同图片只保存一份";
inline constexpr const char* PICTURE_PREVIEW_BEFORE = "处理前";
inline constexpr const char* PICTURE_PREVIEW_AFTER = "处理后";
// Two preview roles by index: preview as a main picture, or as a description picture.
inline constexpr const char* PICTURE_PREVIEW_ROLES[2] = {"按主图预览", "按描述图片预览"};
inline constexpr const char* PICTURE_PREVIEW_CHOOSE = "换一张图片…";
inline constexpr const char* PICTURE_PREVIEW_UNCHANGED = "按原样保存";
inline constexpr const char* PICTURE_PREVIEW_LEFT_OUT = "太小，不放入描述";
inline constexpr const char* PICTURE_PREVIEW_UNDECODABLE = "无法解码，按下载原样保存";
inline constexpr const char* PICTURE_PREVIEW_ANIMATED = "动图，保持原样";
inline constexpr const char* PICTURE_CHOOSE_CAPTION = "选择图片";
// Qt filter syntax: ";;" separates the picture filter from the all-files filter, and spaces
// separate the patterns inside one filter.
inline constexpr const char* PICTURE_CHOOSE_FILTER = "图片 (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.tbi);;所有文件 (*)";

}  // namespace shelf::ui_texts
