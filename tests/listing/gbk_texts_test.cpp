// The texts of every layer are the system's own: each constant holds exactly the GBK bytes of
// its readable form. One table for them all; what the lines built from them look like is
// checked where they are built.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/options_file.h"
#include "engine/job_texts.h"
#include "engine/row_journal.h"
#include "engine/stages/item_texts.h"
#include "listing/listing_texts.h"
#include "text/gbk_text.h"

namespace shelf {
namespace {

namespace lt = listing_texts;

// One row of the table: the constant's bytes, copied into an owned string, beside the UTF-8 text
// whose GBK form it must equal.
struct TextCase {
    // The constant is taken as a string_view, so constants of any string type fit, and it is
    // copied so the table holds no views.
    TextCase(std::string_view constant_text, const char* readable)
        : constant(constant_text), utf8(readable) {}
    std::string constant;
    const char* utf8;
};

// Concatenates constants that appear in one run of text, so a group such as the food label names
// is checked against a single readable string. The name group's readable form has regex-escaped
// parentheses, so those constants carry the escapes too.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string all;
    for (std::string_view part : parts) all += part;
    return all;
}

TEST(Texts, EveryConstantIsTheGbkFormOfItsText) {
    using namespace item_texts;
    using namespace job_texts;
    // Cases are grouped by the layer the constants come from. item_texts and job_texts names are
    // used unqualified, and the listing texts go through lt.
    const TextCase cases[] = {
        // the job
        {SAVE_PATH_HINT, "点‘更改’可设置数据包保存位置，如不设置，默认保存在桌面！"},
        {PACKAGE_FOLDER_NAME, "青岚生成数据包"},
        {MESSAGE_TOO_MANY_ITEMS, "每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！"},
        {LINE_JOB_ACCEPTED, "  准备开始采集宝贝……\r\n"},
        {STOP_QUESTION_CAPTION, "是否将已完成的宝贝生成数据包！"},
        {STOP_QUESTION_TEXT, "点< 是 >---中止并将已完成的宝贝生成数据包！\r\n\r\n点< 否 "
                             ">---直接中止！\r\n\r\n点<取消>---不中止返回继续处理！"},
        {CAPTION_PAUSE, "暂停"},
        {CAPTION_CONTINUE, "继续"},
        // the journal
        {JOURNAL_QUESTION, "恢复上次中断的采集结果？"},
        {JOURNAL_FOUND, "发现上次中断的采集："},
        {JOURNAL_FOUND_ROWS, "，已完成的宝贝："},
        {LINE_JOURNAL_RECOVERED, "  已恢复上次中断的采集结果："},
        {LINE_JOURNAL_ITEMS, " 个宝贝"},
        {LINE_JOURNAL_FAILED, "  采集记录文件不能写入，中断后这次采集的结果不能恢复："},
        {LINE_JOURNAL_KEPT_PACKAGE, "  原有的数据包已改名保存为："},
        {MESSAGE_JOURNAL_NOT_RECOVERED, "上次中断的采集结果没有恢复，采集记录文件仍然保留："},
        // the options
        {TEXT_TRUE, "真"},
        {TEXT_FALSE, "假"},
        {CHOICE_KEEP, "保持不变"},
        {CHOICE_DELETE, "删除图片"},
        {CHOICE_RETRY, "重新下载 仍失败删除"},
        {MESSAGE_SET_FAILURE_POLICY, "请设置图片下载失败处理方式"},
        {MESSAGE_FILL_REPLACEMENT_LINK, "请填写待替换链接！"},
        {MESSAGE_SAVED, "已经保存！"},
        {CAPTION_NOTICE, "提示"},
        {CAPTION_INFO, "信息："},
        {DEFAULT_OPTIONS_TEXT,
         "[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\nqcl=1\r\nqcllr=\r\n"
         "zly=2\r\nxsby=2\r\n[SAVE]\r\ntype=5"},
        // an item's pages
        {MALL_MARKER, "天猫Tmall"},
        {TITLE_RIGHT, "-淘宝网</title>"},
        {MIDDLE_DOT, "·"},
        {RIGHT_SINGLE_QUOTE, "’"},
        {EM_DASH, "—"},
        {LEFT_SINGLE_QUOTE, "‘"},
        {HEILONGJIANG, "黑龙江"},
        {NEI_MONGGOL, "内蒙古"},
        {LINE_START_BASICS, "  开始获取 第："},
        {LINE_BASICS_DONE, "  获取成功 第："},
        {LINE_BASICS_TAIL, " 个宝贝   基本信息！\r\n"},
        {FULL_WIDTH_COMMA, "，"},
        {joined({FOOD_CONTACT, FOOD_DESIGN_CODE, FOOD_FACTORY, FOOD_FACTORY_SITE, FOOD_ADDITIVE,
                 FOOD_MIX, FOOD_PERIOD, FOOD_PLAN_STORAGE, FOOD_LICENSE, FOOD_FRUIT_KIND}),
         "厂家联系方式:产品标准号:厂名:厂址:食品添加剂:配料表:保质期:储藏方法:生产许可证编号:水果种类:"},
        {PRODUCTION_DATE, "生产日期: "},
        {DATE_TO, " 至 "},
        {joined({NAME_SIZE, NAME_COLOUR, NAME_COLOUR_CLASS, NAME_WEIGHT_G, NAME_NET_CONTENT,
                 NAME_BOOK_TITLE, NAME_MODEL, NAME_SERIES}),
         "尺码颜色颜色分类重量\\(g\\)净含量书名型号系列"},
        // the listing
        {lt::MODE_SINGLE, "单品"},
        {lt::MODE_LIST, "列表"},
        {lt::MODE_SHOP, "店铺"},
        {lt::LINE_ADDRESS_WRONG, "  地址输入不正确，未识别到宝贝！\r\n"},
        {lt::LINE_SHOP_ADDRESS_WRONG, "  店铺地址输入不正确，未识别到宝贝！\r\n"},
        {lt::LINE_CATEGORY_ADDRESS_WRONG, "  分类地址输入不正确，未识别到宝贝！\r\n"},
        {lt::LINE_ANALYSING, "  正在分析地址……\r\n"},
        {lt::LINE_FOUND_PREFIX, "  共搜索到："},
        {lt::LINE_FOUND_SUFFIX, " 个商品\r\n"},
        {lt::LINE_SHOP_NO_ITEMS, "  该店铺未识别到宝贝！\r\n"},
        {lt::LINE_CATEGORY_NO_ITEMS, "  该分类未识别到宝贝！\r\n"},
        {lt::LINE_PAGES_PREFIX, "  宝贝页码从第 1 页到第  "},
        {lt::LINE_PAGES_MIDDLE, "  页下载，总页码数是 "},
        {lt::LINE_PAGES_SUFFIX, " 页！\r\n"},
        {lt::LINE_THREAD, "  线程："},
        {lt::LINE_READING, "  正在读取宝贝列表 第：  "},
        {lt::LINE_PAGE_OF, " /"},
        {lt::LINE_PAGE_SUFFIX, " 页\r\n"},
        {lt::LINE_READ_OK, "  读取成功，成功提取了：  "},
        {lt::LINE_ITEMS_SUFFIX, "  个宝贝\r\n"},
        {lt::LINE_DONE_PREFIX, "  宝贝下载完成 【共提取了：  "},
        {lt::LINE_DONE_SUFFIX, "  个宝贝】\r\n"},
        {lt::FOUND_LEFT, "共搜索到<span>"},
        {lt::FOUND_RIGHT, "</span>个符合条件的商品。"},
        {lt::AREA_END, "到第"},
        {lt::AREA_BEGIN, "排序"},
        {lt::TEMPLATE_ORDINARY, "普通"},
        {lt::TEMPLATE_WANGPU, "旺铺"},
        {lt::TEMPLATE_STREET, "店铺街"},
        {lt::TEMPLATE_NEW_MALL, "新天猫"},
        {lt::PRICE_YUAN_PATTERN, "<strong>(.*?) 元</strong>"},
        {lt::RANGE_CAPTION, "待列出宝贝数量太多！"},
        {lt::RANGE_TEXT,
         "一次性列出宝贝太多有可能引起淘宝锁定IP！请输入本次列出的宝贝的起始和结尾页码！"
         "建议间隔不超过35页！"},
        {lt::RANGE_FROM, "从"},
        {lt::RANGE_TO, "至"},
        {lt::RANGE_OK, "确定"},
        {lt::RANGE_BAD_PAGE, "起始页或结束页输入有误！请修改！"},
        {lt::RANGE_BAD_SPAN, "超始页大于结束页或间隔大于35页！请修改！"},
        {lt::LIST_FILE_FILTER, "宝贝列表文件(*.txt)|*.txt"},
        {lt::LIST_EXPORTED, "宝贝列表已经成功导出！"},
        {lt::LIST_IMPORTED, "已经成功导入宝贝列表！"},
    };
    // The comparison is byte for byte, so leading spaces, trailing spaces and CRLF pairs all
    // count. The readable text is streamed on a failure so the failing row is named.
    for (const TextCase& c : cases) EXPECT_EQ(c.constant, utf8_to_gbk(c.utf8)) << c.utf8;
}

}  // namespace
}  // namespace shelf
