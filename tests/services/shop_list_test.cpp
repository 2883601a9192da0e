// market-sim --list-shops: the addresses a person picks from name exactly the manifest's
// shops, categories and listed items.

#include <gtest/gtest.h>

#include "services/market_sim/manifest.h"
#include "services/market_sim/world.h"

namespace shelf::sim {
namespace {

TEST(ShopList, NamesEveryShopCategoryAndListedItemOfTheManifest) {
    SimConfig config;
    config.item_count = 60;
    config.fixtures_dir = "-";
    const nlohmann::json manifest = build_manifest(World::build(config), config);
    // With a line break in front, every line can be found by its start.
    const std::string text = "\n" + shop_list_text(manifest);

    std::size_t item_lines = 0;
    for (std::size_t at = text.find("\n  item  "); at != std::string::npos;
         at = text.find("\n  item  ", at + 1))
        ++item_lines;
    std::size_t listed = 0;
    for (const auto& shop : manifest["shops"]) {
        const std::string label = shop["label"].get<std::string>();
        SCOPED_TRACE(label);
        // A shop line begins its block and can be cut into label and address.
        const std::string head = label + "  " + shop["address"].get<std::string>() + "  (" +
                                 std::to_string(shop["rows"].size()) + " items, ";
        EXPECT_NE(text.find("\n" + head), std::string::npos) << text.substr(0, 400);
        const std::size_t line_end = text.find('\n', text.find("\n" + head) + 1);
        EXPECT_EQ(text.substr(0, line_end).ends_with(", login needed)"),
                  shop["login_required"].get<bool>());
        for (const auto& category : shop["categories"])
            EXPECT_NE(text.find("  category  https://" + shop["host"].get<std::string>() +
                                "/category-" + category["scid"].get<std::string>() + ".htm"),
                      std::string::npos);
        for (const auto& row : shop["rows"])
            EXPECT_NE(text.find("  item  " + row["address"].get<std::string>() + "  " +
                                row["name"].get<std::string>() + "\n"),
                      std::string::npos);
        listed += shop["rows"].size();
    }
    EXPECT_EQ(item_lines, listed);
    EXPECT_TRUE(text.starts_with("\n" + manifest["shops"][0]["label"].get<std::string>() + "  "));
}

}  // namespace
}  // namespace shelf::sim
