// Address analysis of the three modes, as tables of addresses and what they give.

#include "listing/address_analysis.h"

#include <gtest/gtest.h>

#include <string>

#include "listing/collect_mode.h"
#include "text/gbk_text.h"

namespace shelf {
namespace {

constexpr const char* ITEM_HOST = "item.shop.example";
constexpr const char* MALL_HOST = "detail.shop.example";

TEST(CollectModeText, ModesAreComparedByTheirTexts) {
    for (CollectMode mode : {CollectMode::single, CollectMode::list, CollectMode::shop}) {
        EXPECT_EQ(collect_mode_from_text(collect_mode_text(mode)), mode);
    }
    EXPECT_EQ(collect_mode_text(CollectMode::shop), utf8_to_gbk("店铺"));
    EXPECT_EQ(collect_mode_from_text(utf8_to_gbk("列表")), CollectMode::list);
    EXPECT_EQ(collect_mode_from_text(utf8_to_gbk("单品 ")), std::nullopt);
    EXPECT_EQ(collect_mode_from_text(""), std::nullopt);
}

struct ShopCase {
    const char* address;
    const char* host;
    bool accepted;
};

TEST(ShopAddressAnalysis, TakesTheHostAndRefusesItemPages) {
    const ShopCase cases[] = {
        {"https://shop1001.shop.example/", "shop1001.shop.example", true},
        {"http://shop1001.shop.example/index.htm?spm=a1", "shop1001.shop.example", true},
        // The https host wins over an http one later in the address.
        {"https://a.shop.example/x?back=http://b.shop.example/", "a.shop.example", true},
        // Markers are found without regard to case; the host keeps its letters.
        {"HTTPS://Shop7.Shop.Example/", "Shop7.Shop.Example", true},
        {"https: //shop1001.shop.example/", "", false},
        // No "/" after the host: no host.
        {"https://shop1001.shop.example", "", false},
        {"shop1001.shop.example/", "", false},
        // Item pages of the marketplace and the mall are refused; the host is kept.
        {"https://item.shop.example/item.htm?id=5", ITEM_HOST, false},
        {"http://detail.shop.example/item.htm?id=5", MALL_HOST, false},
        // Exact comparison: another case is not the item host.
        {"https://ITEM.shop.example/item.htm?id=5", "ITEM.shop.example", true},
        {"https://  shop1001.shop.example /", "shop1001.shop.example", true},
    };
    for (const ShopCase& c : cases) {
        const ShopAddressAnalysis a = analyse_shop_address_text(c.address, ITEM_HOST, MALL_HOST);
        EXPECT_EQ(a.shop_host, c.host) << c.address;
        EXPECT_EQ(a.accepted, c.accepted) << c.address;
        if (c.accepted) {
            const std::string h = c.host;
            EXPECT_EQ(a.first_page, "https://" + h + "/" + h + "/search.htm?search=y") << c.address;
        } else {
            EXPECT_EQ(a.first_page, "") << c.address;
        }
    }
}

struct CategoryCase {
    const char* address;
    ListingForm form;
    const char* key;
    const char* first_page;  ///< empty when refused
};

TEST(CategoryAddressAnalysis, LaterTestsOverrideEarlierOnes) {
    const char* H = "https://s.shop.example/s.shop.example";
    const CategoryCase cases[] = {
        {"https://s.shop.example/search.htm?search=y&scid=900011&viewType=grid",
         ListingForm::by_scid, "900011",
         "https://s.shop.example/s.shop.example/search.htm?&search=y&scid=900011"
         "&viewType=grid&orderType=_hotsell&pageNum=1"},
        // "scid=" right after the question mark: no "&scid=", refused.
        {"https://s.shop.example/search.htm?scid=900011&x=1", ListingForm::by_scid, "", ""},
        // "&scid=" at the end: no "&" after it, refused.
        {"https://s.shop.example/search.htm?a=1&scid=900011", ListingForm::by_scid, "", ""},
        // "scid=" is tested in exact case.
        {"https://s.shop.example/search.htm?a=1&SCID=5&b=2", ListingForm::no_form, "", ""},
        {"https://s.shop.example/search.htm?a=1&catId=77&b=2", ListingForm::by_cat_id, "77",
         "https://s.shop.example/s.shop.example/search.htm?&search=y&catId=77"
         "&viewType=grid&orderType=_hotsell&pageNum=1"},
        // catId overrides scid.
        {"https://s.shop.example/search.htm?a=1&scid=5&catId=77&b=2", ListingForm::by_cat_id, "77",
         "https://s.shop.example/s.shop.example/search.htm?&search=y&catId=77"
         "&viewType=grid&orderType=_hotsell&pageNum=1"},
        // category-1234-5.htm: the number before the "-".
        {"https://s.shop.example/category-1234-5.htm", ListingForm::by_cat_id, "1234",
         "https://s.shop.example/s.shop.example/search.htm?&search=y&catId=1234"
         "&viewType=grid&orderType=_hotsell&pageNum=1"},
        {"https://s.shop.example/category-88.htm?spm=1", ListingForm::by_cat_id, "88",
         "https://s.shop.example/s.shop.example/search.htm?&search=y&catId=88"
         "&viewType=grid&orderType=_hotsell&pageNum=1"},
        // category- overrides catId.
        {"https://s.shop.example/category-88.htm?a=1&catId=77&b=2", ListingForm::by_cat_id, "88",
         nullptr},
        // searcy_type / categoryp: the whole address after its last "/", on the shop's path.
        {"https://s.shop.example/search.htm?search=y&searcy_type=item&orderType=price",
         ListingForm::by_address, "/search.htm?search=y&searcy_type=item&orderType=price",
         "/search.htm?search=y&searcy_type=item&orderType=price&pageNum=1"},
        {"http://s.shop.example/x/categoryp-5.htm?a=1 ", ListingForm::by_address,
         "/categoryp-5.htm?a=1", "/categoryp-5.htm?a=1&pageNum=1"},
        // category- and, later, scid=: the whole-address form, "#bd" removed.
        {"https://s.shop.example/category-1234.htm?a=1&scid=55#bd", ListingForm::by_address,
         "/category-1234.htm?a=1&scid=55", "/category-1234.htm?a=1&scid=55&pageNum=1"},
        {"https://s.shop.example/category-1234.htm#bd?x&scid=55&#bd", ListingForm::by_address,
         "/category-1234.htm?x&scid=55&", nullptr},
        // No host is needed in this mode; the key is built with the empty host.
        {"s.shop.example/search.htm?a&catId=9&b", ListingForm::by_cat_id, "9",
         "https:////search.htm?&search=y&catId=9&viewType=grid&orderType=_hotsell&pageNum=1"},
        {"https://s.shop.example/index.htm", ListingForm::no_form, "", ""},
    };
    for (const CategoryCase& c : cases) {
        const CategoryAddressAnalysis a = analyse_category_address_text(c.address);
        std::string key = c.key;
        if (c.form == ListingForm::by_address) key = H + key;
        EXPECT_EQ(a.target.listing_form, c.form) << c.address;
        EXPECT_EQ(a.target.category_key, key) << c.address;
        EXPECT_EQ(a.accepted, !key.empty()) << c.address;
        if (c.first_page != nullptr) {
            std::string first = c.first_page;
            if (c.form == ListingForm::by_address) first = H + first;
            EXPECT_EQ(a.first_page, first) << c.address;
        }
    }
    EXPECT_EQ(analyse_category_address_text("https://s.shop.example/a?&scid=1&").target.shop_host,
              "s.shop.example");
}

TEST(ListingPageAddress, FollowsTheModeAndTheForm) {
    ListingTarget t{"s.shop.example", ListingForm::no_form, ""};
    EXPECT_EQ(listing_page_address(CollectMode::shop, t, 7),
              "https://s.shop.example/s.shop.example/search.htm?search=y&pageNum=7");
    EXPECT_EQ(listing_page_address(CollectMode::list, t, 7), "");
    EXPECT_EQ(listing_page_address(CollectMode::single, t, 7), "");
    t.listing_form = ListingForm::by_scid;
    t.category_key = "12";
    EXPECT_EQ(listing_page_address(CollectMode::list, t, 2),
              "https://s.shop.example/s.shop.example/search.htm?&search=y&scid=12"
              "&viewType=grid&orderType=_hotsell&pageNum=2");
    t.listing_form = ListingForm::by_cat_id;
    EXPECT_EQ(listing_page_address(CollectMode::list, t, 10),
              "https://s.shop.example/s.shop.example/search.htm?&search=y&catId=12"
              "&viewType=grid&orderType=_hotsell&pageNum=10");
    t.listing_form = ListingForm::by_address;
    t.category_key = "https://s/s/category-1.htm?a=1";
    EXPECT_EQ(listing_page_address(CollectMode::list, t, 3),
              "https://s/s/category-1.htm?a=1&pageNum=3");
}

}  // namespace
}  // namespace shelf
