#pragma once

// The marketplace stages of a collection job: `MarketJobStages` makes one `MarketItemStages`
// per worker. The basics stage fetches the item source, scrapes the basic fields, loads the
// category catalogue and converts the properties (first phase); the sales-property stage maps
// custom sales values and cleans up aliases (second phase); the description and picture stages
// and the whole-package passes come from description_stage.h and picture_stage.h.

#include <filesystem>
#include <memory>

#include "engine/item_stages.h"
#include "engine/stages/category_data.h"
#include "engine/stages/item_source.h"
#include "engine/stages/picture_stage.h"
#include "engine/stages/property_conversion.h"
#include "maker/maker_service.h"
#include "net/network_settings.h"

namespace shelf {

struct MarketStagesSetup {
    /// Host names and service addresses (usually the installed network settings).
    NetworkSettings hosts;
    /// Category archives and missing-category reports; may be null. Must outlive the stages.
    const MakerService* maker = nullptr;
    /// The options folder (`OptionsLocation::folder` of config/options_file.h): home of the
    /// category cache.
    std::filesystem::path options_folder;
    /// The private provider's enciphered prefix (see item_source.h).
    Text private_source_cipher;
    /// Random property ids; empty: each worker draws from a generator of its own. A draw
    /// given here is called from every worker thread.
    RandomDraw random;
    /// The time the cache's freshness is measured against; empty: the real clock.
    CacheNow cache_now;
    /// The category sources; empty: the remote ones of `hosts` and `maker`.
    std::shared_ptr<CategorySources> category_sources;
    /// Deadline of every request the stages make, in seconds; 0 keeps each runner's own
    /// default (90 or 60 seconds). Short deadlines serve slow-link tests and fault drills.
    int request_timeout_seconds = 0;
};

class MarketJobStages;

/// The stages of one worker; used by that worker's thread only.
class MarketItemStages : public ItemStages {
public:
    MarketItemStages(MarketJobStages& job, int worker_number);

    void acquire_basics(StageContext& context, ItemWork& work) override;
    void apply_copy_rules(StageContext& context, ItemWork& work) override;
    void acquire_description(StageContext& context, ItemWork& work) override;
    void apply_text_rules(StageContext& context, ItemWork& work) override;
    void localize_description_pictures(StageContext& context, ItemWork& work) override;
    void download_main_pictures(StageContext& context, ItemWork& work) override;
    void download_sales_value_pictures(StageContext& context, ItemWork& work) override;
    void map_sales_properties(StageContext& context, ItemWork& work) override;

private:
    MarketJobStages& job_;
    RandomDraw random_;
    /// The catalogue of the item in hand, from the first phase to the second.
    Text catalogue_;
    PictureWorkshop pictures_;
};

class MarketJobStages : public JobStages {
public:
    explicit MarketJobStages(MarketStagesSetup setup);

    std::unique_ptr<ItemStages> make_item_stages(int worker_number) override;
    void strip_promotion_tables(Text& package_text, const PassContext& context) override;
    void apply_link_handling(Text& package_text, LinkHandling handling,
                             const Text& replacement_link, const PassContext& context) override;

    const MarketStagesSetup& setup() const { return setup_; }
    const ItemApiClient& item_client() const { return item_client_; }
    const CategoryDataCache& category_cache() const { return category_cache_; }
    CategorySources& category_sources() const { return *setup_.category_sources; }

private:
    MarketStagesSetup setup_;
    ItemApiClient item_client_;
    CategoryDataCache category_cache_;
};

}  // namespace shelf
