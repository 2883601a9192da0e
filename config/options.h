#pragma once

// The collection settings: the shared `Options` record, the state of the configuration
// page's controls, and the thread-safe holder through which workers see both.
//
// Saved fields (`download_description_pictures`, `picture_failure_policy`, `package_format`)
// change only when the options file is loaded or saved. Live fields follow the page's
// controls as they stand, saved or not: a worker takes one `LiveOptions` snapshot per item,
// so a change on the page applies from the next item on.

#include <mutex>
#include <optional>

#include "config/copy_rules.h"
#include "config/picture_settings.h"
#include "text/gbk_text.h"

namespace shelf {

/// Dialect of the data package: the seller tool's version 4.X or 5.X.
enum class PackageFormat { v4 = 4, v5 = 5 };

/// What happens to a description picture whose download failed.
enum class PictureFailurePolicy {
    none = 0,            ///< no policy set
    keep = 1,            ///< 保持不变: leave the reference unchanged
    delete_picture = 2,  ///< 删除图片: remove the picture from the description
    retry_then_delete = 3,  ///< 重新下载 仍失败删除: download again, remove it if that fails too
};

/// Hyperlinks in the description.
enum class LinkHandling { keep = 1, remove = 2, replace = 3 };

struct Options {
    // Saved fields.
    bool download_description_pictures = true;
    PictureFailurePolicy picture_failure_policy = PictureFailurePolicy::none;
    PackageFormat package_format = PackageFormat::v5;
    CopyRules copy_rules;  ///< [RULES]; inactive when the file has none
    PictureSettings pictures;  ///< [PICTURES]; inactive when the file has none
    // Live fields.
    LinkHandling link_handling = LinkHandling::remove;
    Text replacement_link;
    bool drop_long_custom_names = false;
    bool remove_sales_properties = false;
    bool remove_property_aliases = false;
    bool remove_promotion_tables = false;
    bool mall_custom_to_standard = false;

    bool operator==(const Options&) const = default;
};

/// What a worker reads for one item: the saved fields as last loaded or saved, the live
/// fields as the page stood at the moment of reading.
struct LiveOptions : Options {
    /// The 4.X/5.X radio buttons as they stand (read live by the sales-value picture entries),
    /// besides the saved `package_format`.
    PackageFormat selected_format = PackageFormat::v5;
};

/// The configuration page's controls, as plain values. The page binds to this; nothing here
/// knows about widgets.
struct OptionsPageState {
    bool download_description_pictures = false;  ///< check box "下载描述图片("
    Text failure_choice;  ///< text of the failure drop-down list; empty when nothing is selected
    std::optional<LinkHandling> link_choice;  ///< the checked link radio button, if any
    Text replacement_link;                 ///< text box beside "将描述中超链接替换为："
    bool mall_custom_to_standard = false;  ///< check box of key zdyzbb
    bool remove_promotion_tables = false;  ///< check box of key qccx
    bool drop_long_custom_names = false;   ///< check box of key zly
    bool remove_sales_properties = false;  ///< check box of key xsby
    bool remove_property_aliases = false;  ///< check box of key bmby
    PackageFormat format_choice = PackageFormat::v5;  ///< the checked format radio button
    CopyRulesText rules;  ///< the boxes of the copy-rules group, as typed
    PictureSettingsText pictures;  ///< the boxes of the picture group, as typed

    bool operator==(const OptionsPageState&) const = default;
};

/// The live fields as a given page state shows them. A page where no link radio button is
/// checked reads as `replace`, as saving would take it.
LiveOptions live_options_of(const Options& saved, const OptionsPageState& page);

/// The one shared copy of the page state and the saved fields. Every method is thread-safe;
/// each returns or replaces a whole, consistent value.
class OptionsHolder {
public:
    OptionsPageState page() const;
    /// Called by the page on every control change.
    void set_page(const OptionsPageState& page);
    /// The saved fields (the live fields of the returned record are not meaningful).
    Options saved() const;
    void set_saved(const Options& saved);
    /// Replaces both at once (after a load).
    void set(const OptionsPageState& page, const Options& saved);
    /// A consistent snapshot for one item.
    LiveOptions snapshot() const;

private:
    mutable std::mutex mutex_;
    OptionsPageState page_;
    Options saved_;
};

}  // namespace shelf
