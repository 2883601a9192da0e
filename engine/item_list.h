#pragma once

// The item list: the rows a collection job works through, shared by the front ends (which
// show and edit it) and the job's workers (which read rows and mark the written ones).
// Every row carries an identity of its own, so removing "the marked rows" removes exactly
// those rows, whatever names the others share with them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "text/gbk_text.h"

namespace shelf {

/// One row: the columns 0 "名称", 1 "价格", 2 "宝贝地址", 3 "ID".
struct ItemEntry {
    Text name;
    Text price;
    Text address;
    Text id;

    bool operator==(const ItemEntry&) const = default;
};

/// Identity of a row, unique for the lifetime of its list; never reused.
using RowId = std::uint64_t;

struct ItemRow {
    RowId row_id = 0;
    ItemEntry entry;
    bool selected = false;  ///< selected by the user or marked as written by a job

    bool operator==(const ItemRow&) const = default;
};

/// What changed; listeners re-read what they need.
struct ItemListChange {
    enum class Kind {
        rows,       ///< rows were added or removed
        selection,  ///< the selection (the marks) changed
    };
    Kind kind = Kind::rows;
};

/// Thread-safe: every method may be called from any thread and acts as one unit.
/// Listeners run on the thread that made the change, after the list's lock is released;
/// they must not wait for another thread that may itself be changing the list.
class ItemList {
public:
    using Listener = std::function<void(const ItemListChange&)>;

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    std::vector<ItemRow> rows() const;
    std::optional<ItemRow> row_at(std::size_t index) const;
    std::optional<std::size_t> index_of(RowId row_id) const;

    RowId append(ItemEntry entry);
    /// Replaces every row (an imported list).
    void assign(std::vector<ItemEntry> entries);
    void clear();
    /// Removes every row whose id (column 3) is empty; returns how many went.
    std::size_t remove_rows_without_id();
    /// Removes the given rows (unknown identities are ignored); returns how many went.
    std::size_t remove_rows(const std::vector<RowId>& row_ids);

    /// Selects or deselects one row; unknown identities are ignored.
    void set_selected(RowId row_id, bool selected);
    void clear_selection();
    /// The selected rows, in list order.
    std::vector<RowId> selected_rows() const;
    /// The "删除" command: removes exactly the selected rows; returns how many went.
    std::size_t delete_selected_rows();

    /// Returns a handle for `remove_listener`.
    int add_listener(Listener listener);
    void remove_listener(int handle);

private:
    void notify(ItemListChange::Kind kind);

    mutable std::mutex mutex_;
    std::vector<ItemRow> rows_;
    RowId next_row_id_ = 1;

    std::mutex listeners_mutex_;
    std::map<int, std::shared_ptr<Listener>> listeners_;
    int next_listener_ = 1;
};

}  // namespace shelf
