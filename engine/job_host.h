#pragma once

// The collection engine's view of its front end. The desktop application and the headless
// front end implement it; nothing here knows about widgets.
//
// Every method except `save_path_text` may be called from any thread (worker threads
// included). Implementations must not wait for the user-interface thread inside a call: queue
// or post the change instead, and keep calls from one thread in the order they were made.
// The engine never calls the host while it holds the job's lock.
//
// The item list itself (rows, and the selection that marks written rows) is not part of this
// interface: it is the shared `ItemList` model, which both the engine and the front end hold.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/item_list.h"
#include "text/gbk_text.h"

namespace shelf {

/// Enabled state of the main window's job-related controls. "导出列表" is not among them: a job
/// never touches it.
struct JobControls {
    bool generate = true;     ///< "生成数据包" (control "开始")
    bool add_to_list = true;  ///< "添加到列表"
    bool import_list = true;  ///< "导入列表"
    bool change_path = true;  ///< "更改"
    bool item_list = true;    ///< the item list itself
    bool delete_rows = true;  ///< "删除"
    bool clear_list = true;   ///< "清空"
    bool pause = false;       ///< "暂停" ("暂停按钮")
    bool stop = false;        ///< "停止" ("停止按钮")

    /// No job: everything enabled except "暂停" and "停止".
    static JobControls idle() { return {}; }
    /// A job runs: only "暂停" and "停止" enabled.
    static JobControls running() {
        return {false, false, false, false, false, false, false, true, true};
    }
    bool operator==(const JobControls&) const = default;
};

enum class StopAnswer { yes, no, cancel };

/// The Yes/No/Cancel question of the "停止" command, with the question icon. The front end
/// shows it without blocking the workers and hands the answer back through
/// `CollectionEngine::answer_stop` with the same `job_ticket`.
struct StopQuestion {
    std::uint64_t job_ticket = 0;
    Text caption;
    Text text;
};

/// An item that was worked on and not written, with the reason its log line gave.
struct FailedItem {
    ItemEntry entry;
    Text reason;  ///< GBK, such as 请求超时
    bool operator==(const FailedItem&) const = default;
};

/// An item the copy rules left out, with the rule that did (GBK, such as "skip_words=二手").
struct SkippedItem {
    ItemEntry entry;
    Text rule;
    bool operator==(const SkippedItem&) const = default;
};

/// What the completion summary ("复制完成！") shows.
struct CompletionSummary {
    int total_count = 0;
    int success_count = 0;
    int failure_count = 0;  ///< total − success − skipped: failed and not reached together
    Text package_folder;  ///< opened by "打开生成数据包的文件夹"
    int failed_pictures = 0;  ///< pictures of written items that were not kept
    /// Words, links, contacts and names the copy rules changed in the written items' texts.
    int rule_hits = 0;
    /// Small description pictures (spacers, icons) left out by the picture settings.
    int left_out_pictures = 0;
    /// The items that were worked on and not written, in list order.
    std::vector<FailedItem> failed_items;
    /// The items the job never reached (stopped first), in list order.
    std::vector<ItemEntry> not_reached_items;
    /// The items the copy rules left out (neither written nor failed), in list order.
    std::vector<SkippedItem> skipped_items;
    /// The written items whose rows lack pictures (a picture could not be fetched or kept), in
    /// list order: unfinished, to be collected again into the same package.
    std::vector<ItemEntry> unfinished_items;
    /// The package the job wrote (or was to write), GBK: where the items left can be added.
    Text csv_path;

    bool operator==(const CompletionSummary&) const = default;
};

class JobHost {
public:
    virtual ~JobHost() = default;

    /// Appends one line (already ended by CR LF) to the activity log.
    virtual void append_log(const Text& line) = 0;
    /// The count label beside "宝贝数：".
    virtual void show_count(std::size_t rows) = 0;
    virtual void set_controls(const JobControls& controls) = 0;
    /// The caption of "暂停按钮": "暂停" or "继续".
    virtual void set_pause_caption(const Text& caption) = 0;
    /// The save path box ("编辑框3"). Read on the user-interface thread only.
    virtual Text save_path_text() = 0;
    virtual void set_save_path_text(const Text& text) = 0;
    /// A message box: modal to the user, one OK button; must not block the caller.
    virtual void show_message(const Text& text, const Text& caption) = 0;
    /// Opens the completion summary without blocking, on the user-interface thread.
    virtual void show_summary(const CompletionSummary& summary) = 0;
    /// Shows the stop question; the answer comes back through `CollectionEngine::answer_stop`
    /// (it may come back at once, from inside this call).
    virtual void ask_stop_question(const StopQuestion& question) = 0;
};

}  // namespace shelf
