#pragma once

// The item list as the window shows it: a table model over a snapshot of the shared
// `ItemList`, refreshed on the user-interface thread whenever the list reports a change
// (changes made by workers are coalesced into one refresh), and the view's selection kept in
// step with the list's selection set in both directions.

#include <QAbstractTableModel>
#include <QTreeView>
#include <atomic>
#include <vector>

#include "config/copy_rules.h"
#include "engine/item_list.h"

namespace shelf {

/// A name as the list shows it: HTML character references (named ones such as "&lt;", and
/// numeric ones) decoded once. The stored name keeps its bytes.
QString decode_html_entities(const QString& text);

class ItemListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ItemListModel(ItemList& items, QObject* parent = nullptr);
    ~ItemListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /// The row shown at `row`, or null.
    const ItemRow* row(int row) const;
    const std::vector<ItemRow>& snapshot() const { return snapshot_; }
    ItemList& items() { return items_; }

    /// Re-reads the list now (the listener schedules this by itself).
    void refresh();

    /// The saved copy rules: while they are set, a fifth column shows each row's price as
    /// the job will write it (or that the rules leave the row out).
    void set_copy_rules(const CopyRules& rules);

signals:
    /// The selection set of the list may have changed.
    void selectionRefreshed();

private:
    ItemList& items_;
    int listener_ = 0;
    std::atomic<bool> refresh_pending_{false};
    std::vector<ItemRow> snapshot_;
    CopyRules rules_;
};

/// The `ItemList` view: four columns, several rows selectable, a current row.
class ItemListView : public QTreeView {
    Q_OBJECT
public:
    ItemListView(ItemListModel& model, QWidget* parent = nullptr);

    /// The current row's entry, if there is one.
    const ItemRow* current_row() const;

private:
    void place_columns();
    void sync_from_list();
    void push_to_list(const QItemSelection& selected, const QItemSelection& deselected);

    ItemListModel& model_;
    bool syncing_ = false;
};

}  // namespace shelf
