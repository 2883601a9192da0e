/*
 * Builds the per-item `LiveOptions` from the saved fields and the page state, and keeps both
 * behind one mutex. Each `OptionsHolder` accessor holds the lock for its whole copy, so `snapshot`
 * combines page and saved fields taken at the same moment, and `set` replaces both together.
 */
#include "config/options.h"

namespace shelf {

// Copy rules and picture settings come from `saved`, not from the page's typed texts, so edits in
// the rules boxes take effect only once saved or loaded; links and the check boxes follow the page
// directly.
LiveOptions live_options_of(const Options& saved, const OptionsPageState& page) {
    LiveOptions live;
    live.download_description_pictures = saved.download_description_pictures;
    live.picture_failure_policy = saved.picture_failure_policy;
    live.package_format = saved.package_format;
    live.copy_rules = saved.copy_rules;
    live.pictures = saved.pictures;
    // No checked link radio button reads as `replace`, the branch `save_options` writes as "3".
    live.link_handling = page.link_choice.value_or(LinkHandling::replace);
    live.replacement_link = page.replacement_link;
    live.drop_long_custom_names = page.drop_long_custom_names;
    live.remove_sales_properties = page.remove_sales_properties;
    live.remove_property_aliases = page.remove_property_aliases;
    live.remove_promotion_tables = page.remove_promotion_tables;
    live.mall_custom_to_standard = page.mall_custom_to_standard;
    live.selected_format = page.format_choice;
    return live;
}

OptionsPageState OptionsHolder::page() const {
    std::lock_guard lock(mutex_);
    return page_;
}

void OptionsHolder::set_page(const OptionsPageState& page) {
    std::lock_guard lock(mutex_);
    page_ = page;
}

Options OptionsHolder::saved() const {
    std::lock_guard lock(mutex_);
    return saved_;
}

void OptionsHolder::set_saved(const Options& saved) {
    std::lock_guard lock(mutex_);
    saved_ = saved;
}

void OptionsHolder::set(const OptionsPageState& page, const Options& saved) {
    std::lock_guard lock(mutex_);
    page_ = page;
    saved_ = saved;
}

LiveOptions OptionsHolder::snapshot() const {
    std::lock_guard lock(mutex_);
    return live_options_of(saved_, page_);
}

}  // namespace shelf
