#pragma once

// The per-item stages of a collection job, behind small interfaces so that the job can be run
// with stand-in stages and the real ones plug in without touching the job.
//
// For every claimed row the job runs, on the worker's own `ItemWork` and in this order:
// `acquire_basics`, `apply_copy_rules`, `acquire_description`, `apply_text_rules`,
// `localize_description_pictures` (only when
// description pictures are to be downloaded), `download_main_pictures`,
// `download_sales_value_pictures`, `map_sales_properties`, then appends the package row when
// the title is not empty. Every stage runs even when an earlier one produced nothing; the job
// only leaves the item when it is halted, or when the copy rules skipped it (nothing after
// that stage runs, so its pictures are never downloaded).

#include <functional>
#include <memory>
#include <mutex>

#include "config/options.h"
#include "engine/item_record.h"
#include "maker/credential.h"
#include "net/cancel_token.h"
#include "net/failing_hosts.h"
#include "text/gbk_text.h"
#include "text/time_text.h"

namespace shelf {

/// Where the data package goes. Texts as shown in the save path box.
struct SaveTarget {
    Text csv_path;        ///< the save path box's text
    Text package_folder;  ///< csv_path up to and including its last separator
    Text base_name;       ///< the file name without extension

    /// The picture folder: package_folder + base_name + separator.
    Text picture_folder() const;
    bool operator==(const SaveTarget&) const = default;
};

/// One item in the hands of a worker.
struct ItemWork {
    ItemRecord record;
    Text listed_name;     ///< the name of the item's list row, for the lines that name it
    Text failure_reason;  ///< why no title was obtained, when none was (the logged reason)
    Text item_source;     ///< the item source text, searched again by the later stages
    Text property_pairs;  ///< name:value; pairs, consumed by the property conversion
    /// Set by `apply_copy_rules` or `apply_text_rules` when the rules leave the item out: the
    /// rule (GBK).
    Text skipped_rule;
    /// Words, links, contacts and names the copy rules changed in this item's texts.
    int rule_hits = 0;
};

/// What a stage may use of the job while it works on one item. Belongs to one worker thread.
class StageContext {
public:
    virtual ~StageContext() = default;

    virtual int worker_number() const = 0;
    virtual int item_number() const = 0;  ///< k, from 1
    virtual int total_count() const = 0;  ///< N
    virtual const ApiCredential& credential() const = 0;
    /// The settings as they stood when the item was claimed.
    virtual const LiveOptions& options() const = 0;
    virtual const SaveTarget& save_target() const = 0;
    virtual const Clock& clock() const = 0;

    /// Appends a progress line (the caller writes the time text). Waits while the job is
    /// paused; dropped once the job is halted.
    virtual void log_line(const Text& line) = 0;
    /// Call before every request: waits while the job is paused; false once the job is halted,
    /// and the stage should then return at once.
    virtual bool checkpoint() = 0;
    virtual bool halted() const = 0;
    /// Cancelled when the job is halted; hand it to every request so that none outlives a stop.
    virtual const CancelToken& cancel_token() const = 0;
    /// Orders the category-cache work between the workers of the job.
    virtual std::mutex& category_cache_lock() = 0;
    /// Counts one picture that was not kept (not downloaded, not a picture, not written); the
    /// job's summary reports the count.
    virtual void count_failed_picture() {}
    /// Counts one description picture left out for being smaller than the settings' least
    /// side (spacers, icons, trackers); the job's summary reports the count.
    virtual void count_left_out_picture() {}
    /// The one file of the package that holds a picture's content: `key` names the content
    /// (kind and digest), `value` the file the caller has just written. Returns the value
    /// recorded first for `key` in this package (the caller then removes its own file and
    /// points at that one), or `value` when it is the first. Thread-safe; without a package
    /// to share in, every picture is its own.
    virtual Text store_picture_once(const Text& /*key*/, const Text& value) { return value; }
    /// The value recorded for `key`, or empty: lets a caller skip writing a known picture.
    virtual Text stored_picture(const Text& /*key*/) const { return {}; }
    /// The job's retry budget, shared by its workers (see net/failing_hosts.h); null: none.
    virtual FailingHosts* failing_hosts() { return nullptr; }
};

/// The stages of one worker. Created on the worker's thread (so it can hold per-thread
/// objects) and used by that thread only.
class ItemStages {
public:
    virtual ~ItemStages() = default;
    /// Item source, basic fields, property conversion (first phase) and the "获取成功" line.
    virtual void acquire_basics(StageContext& context, ItemWork& work) = 0;
    /// The job's copy rules on price, SKU prices, title and quantity, or the item skipped
    /// (`ItemWork::skipped_rule`). Stages without rules leave the item as it is.
    virtual void apply_copy_rules(StageContext& /*context*/, ItemWork& /*work*/) {}
    virtual void acquire_description(StageContext& context, ItemWork& work) = 0;
    /// The copy rules on the description, mobile description and selling point, or the item
    /// skipped (`ItemWork::skipped_rule`). Stages without rules leave the item as it is.
    virtual void apply_text_rules(StageContext& /*context*/, ItemWork& /*work*/) {}
    virtual void localize_description_pictures(StageContext& context, ItemWork& work) = 0;
    virtual void download_main_pictures(StageContext& context, ItemWork& work) = 0;
    virtual void download_sales_value_pictures(StageContext& context, ItemWork& work) = 0;
    /// Custom-to-standard mapping, alias and input-value clean-up (second phase).
    virtual void map_sales_properties(StageContext& context, ItemWork& work) = 0;
};

/// What a whole-package pass may use.
struct PassContext {
    const Clock& clock;
    std::function<void(const Text&)> log_line;
};

/// The job-wide side: makes every worker's stages and runs the passes over the whole package
/// text when a job ends (by the last worker, or by a stop with 是 on the stopping thread).
class JobStages {
public:
    virtual ~JobStages() = default;
    /// Called on each worker's own thread as it starts (the five may call at the same time);
    /// this is the place for per-thread set-up the stages need.
    virtual std::unique_ptr<ItemStages> make_item_stages(int worker_number) = 0;
    virtual void strip_promotion_tables(Text& package_text, const PassContext& context) = 0;
    virtual void apply_link_handling(Text& package_text, LinkHandling handling,
                                     const Text& replacement_link, const PassContext& context) = 0;
};

}  // namespace shelf
