/*
 * Exercises ItemList's row identity, selection and listeners: rows are appended, marked by RowId
 * and removed, and each test checks what remains through names() and the list's lookups. Rows that
 * share a name are kept apart by id, stale RowIds are ignored, and each listener records the size
 * of the list at the moment of each change.
 */
#include "engine/item_list.h"

#include <gtest/gtest.h>

namespace shelf {
namespace {

// Builds an entry whose id also ends its address, with a fixed "1.00" as the second field.
ItemEntry entry(std::string name, std::string id) { return {name, "1.00", "http://a/" + id, id}; }

// Renders each row as "name/id" in list order, so rows that share a name stay distinguishable.
std::vector<Text> names(const ItemList& list) {
    std::vector<Text> out;
    for (const ItemRow& row : list.rows()) out.push_back(row.entry.name + "/" + row.entry.id);
    return out;
}

TEST(ItemList, DeleteRemovesExactlyTheSelectedRowsWhateverTheirNames) {
    ItemList list;
    list.append(entry("a", "1"));
    // Rows 2 and 3 share the name "A", so deleting row 2 must not take row 3 with it.
    const RowId second = list.append(entry("A", "2"));
    list.append(entry("A", "3"));
    const RowId fourth = list.append(entry("b", "4"));
    list.set_selected(second, true);
    list.set_selected(fourth, true);
    // Selection by the user and marks by a job are one set.
    EXPECT_EQ(list.selected_rows(), (std::vector<RowId>{second, fourth}));
    EXPECT_EQ(list.delete_selected_rows(), 2u);
    EXPECT_EQ(names(list), (std::vector<Text>{"a/1", "A/3"}));
    EXPECT_TRUE(list.selected_rows().empty());
}

TEST(ItemList, RemovesRowsWithoutIdAndRowsByIdentity) {
    ItemList list;
    list.append(entry("x", ""));
    const RowId keep = list.append(entry("y", "2"));
    list.append(entry("z", ""));
    list.append(entry("w", ""));
    const RowId last = list.append(entry("v", "5"));
    // Three of the five rows have an empty id and go, leaving "y/2" at index 0 and "v/5" at index
    // 1.
    EXPECT_EQ(list.remove_rows_without_id(), 3u);
    EXPECT_EQ(names(list), (std::vector<Text>{"y/2", "v/5"}));
    EXPECT_EQ(list.index_of(last), 1u);
    // 12345 names no row, so only one row is removed and counted.
    EXPECT_EQ(list.remove_rows({last, 12345}), 1u);
    EXPECT_EQ(list.row_at(0)->row_id, keep);
    EXPECT_FALSE(list.row_at(1));
    // A row that is gone can no longer be marked.
    list.set_selected(last, true);
    EXPECT_TRUE(list.selected_rows().empty());
}

TEST(ItemList, ListenersHearChangesAndMayReadTheList) {
    ItemList list;
    std::vector<std::pair<ItemListChange::Kind, std::size_t>> heard;
    const int handle = list.add_listener([&](const ItemListChange& change) {
        // Records the kind of each change and the list's size as seen from inside the callback.
        heard.emplace_back(change.kind, list.size());  // reading inside must not deadlock
    });
    const RowId row = list.append(entry("a", "1"));
    list.set_selected(row, true);
    list.set_selected(row, true);  // no change, no call
    list.delete_selected_rows();
    list.remove_listener(handle);
    list.append(entry("b", "2"));
    using K = ItemListChange::Kind;
    // Three calls: the append, the first selection, and the delete. The repeated selection makes
    // no call, and nothing after remove_listener is heard.
    EXPECT_EQ(heard, (std::vector<std::pair<K, std::size_t>>{
                         {K::rows, 1}, {K::selection, 1}, {K::rows, 0}}));
}

}  // namespace
}  // namespace shelf
