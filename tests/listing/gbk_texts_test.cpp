// The builder's texts are the system's own: every constant holds exactly the GBK bytes of its
// readable form.

#include "listing/listing_texts.h"

#include <gtest/gtest.h>

#include <string_view>

#include "text/gbk_text.h"

namespace shelf {
namespace {

namespace lt = listing_texts;

struct TextCase {
    std::string_view constant;
    const char* utf8;
};

TEST(ListingTexts, EveryConstantIsTheGbkFormOfItsText) {
    const TextCase cases[] = {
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
    for (const TextCase& c : cases) {
        EXPECT_EQ(c.constant, utf8_to_gbk(c.utf8)) << c.utf8;
    }
}

}  // namespace
}  // namespace shelf
