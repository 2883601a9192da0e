/*
 * Keeps the rows under one mutex and the listeners under another. Each method reads or edits the
 * rows as one locked step. Only when something changed does it tell the listeners, after that lock
 * is released. Row identities come from a counter that only grows, and selection is a flag on each
 * row.
 */
#include "engine/item_list.h"

#include <algorithm>
#include <unordered_set>

namespace shelf {

std::size_t ItemList::size() const {
    std::lock_guard lock(mutex_);
    return rows_.size();
}

std::vector<ItemRow> ItemList::rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

std::optional<ItemRow> ItemList::row_at(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= rows_.size()) return std::nullopt;
    return rows_[index];
}

std::optional<std::size_t> ItemList::index_of(RowId row_id) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].row_id == row_id) return i;
    }
    return std::nullopt;
}

RowId ItemList::append(ItemEntry entry) {
    RowId row_id;
    {
        std::lock_guard lock(mutex_);
        // Post-increment: the first row ever made gets 1, the next 2, so the default identity 0 is
        // never handed out.
        row_id = next_row_id_++;
        rows_.push_back(ItemRow{row_id, std::move(entry), false});
    }
    notify(ItemListChange::Kind::rows);
    return row_id;
}

void ItemList::assign(std::vector<ItemEntry> entries) {
    {
        std::lock_guard lock(mutex_);
        // next_row_id_ is not reset, so the imported rows never get an identity that a replaced
        // row had.
        rows_.clear();
        rows_.reserve(entries.size());
        for (ItemEntry& entry : entries) {
            rows_.push_back(ItemRow{next_row_id_++, std::move(entry), false});
        }
    }
    notify(ItemListChange::Kind::rows);
}

void ItemList::clear() {
    {
        std::lock_guard lock(mutex_);
        rows_.clear();
    }
    notify(ItemListChange::Kind::rows);
}

std::size_t ItemList::remove_rows_without_id() {
    std::size_t removed;
    {
        std::lock_guard lock(mutex_);
        removed = std::erase_if(rows_, [](const ItemRow& row) { return row.entry.id.empty(); });
    }
    // Notifies only when a row actually went, so a list with no empty id stays silent.
    if (removed > 0) notify(ItemListChange::Kind::rows);
    return removed;
}

std::size_t ItemList::remove_rows(const std::vector<RowId>& row_ids) {
    // A hash set makes each row's test constant time, so removing k identities from n rows costs
    // about n + k rather than n × k; duplicate identities collapse.
    const std::unordered_set<RowId> doomed(row_ids.begin(), row_ids.end());
    std::size_t removed;
    {
        std::lock_guard lock(mutex_);
        removed =
            std::erase_if(rows_, [&](const ItemRow& row) { return doomed.contains(row.row_id); });
    }
    if (removed > 0) notify(ItemListChange::Kind::rows);
    return removed;
}

void ItemList::set_selected(RowId row_id, bool selected) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        for (ItemRow& row : rows_) {
            if (row.row_id != row_id) continue;
            // The old mark is compared before it is overwritten, so setting a row to the mark it
            // already has notifies nobody.
            changed = row.selected != selected;
            row.selected = selected;
            break;
        }
    }
    if (changed) notify(ItemListChange::Kind::selection);
}

void ItemList::clear_selection() {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        for (ItemRow& row : rows_) {
            // changed gathers over every row, and every mark is cleared even after changed has
            // turned true.
            changed = changed || row.selected;
            row.selected = false;
        }
    }
    if (changed) notify(ItemListChange::Kind::selection);
}

std::vector<RowId> ItemList::selected_rows() const {
    std::lock_guard lock(mutex_);
    std::vector<RowId> selected;
    for (const ItemRow& row : rows_) {
        if (row.selected) selected.push_back(row.row_id);
    }
    return selected;
}

std::size_t ItemList::delete_selected_rows() {
    std::size_t removed;
    {
        std::lock_guard lock(mutex_);
        removed = std::erase_if(rows_, [](const ItemRow& row) { return row.selected; });
    }
    if (removed > 0) notify(ItemListChange::Kind::rows);
    return removed;
}

int ItemList::add_listener(Listener listener) {
    std::lock_guard lock(listeners_mutex_);
    const int handle = next_listener_++;
    listeners_.emplace(handle, std::make_shared<Listener>(std::move(listener)));
    return handle;
}

void ItemList::remove_listener(int handle) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.erase(handle);
}

void ItemList::notify(ItemListChange::Kind kind) {
    std::vector<std::shared_ptr<Listener>> targets;
    {
        std::lock_guard lock(listeners_mutex_);
        // The shared pointers are copied under the listener lock and called without it, so a
        // listener may add or remove listeners; one removed meanwhile may still get this change.
        for (const auto& [handle, listener] : listeners_) targets.push_back(listener);
    }
    const ItemListChange change{kind};
    for (const auto& listener : targets) (*listener)(change);
}

}  // namespace shelf
