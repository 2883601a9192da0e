/*
 * Shows the shared ItemList in a tree view through a table model that keeps its own copy of the
 * rows. List changes from any thread post one queued refresh, which copies the rows again and
 * resets the model only when the row count or the row ids changed. The view mirrors selection both
 * ways: sync_from_list copies each row's selected flag into the selection model, and push_to_list
 * writes the user's selection changes back by row id. A fifth column appears while copy rules are
 * active, showing the price after the rules or the rule that skips the row.
 */
#include "app/item_list_model.h"

#include <QHeaderView>
#include <QMetaObject>
#include <utility>

#include "app/qt_text.h"
#include "app/ui_texts.h"
#include "engine/stages/copy_rule_stage.h"

namespace shelf {

// Decodes HTML character references in text: decimal and hex numeric ones and the small table of
// names below; anything else is copied unchanged.
QString decode_html_entities(const QString& text) {
    static const std::pair<const char*, char16_t> NAMED[] = {
        {"lt", u'<'},   {"gt", u'>'},     {"amp", u'&'},    {"quot", u'"'},
        {"apos", u'\''}, {"nbsp", u'\u00a0'}, {"middot", u'\u00b7'}, {"times", u'\u00d7'},
        {"ldquo", u'\u201c'}, {"rdquo", u'\u201d'}, {"hellip", u'\u2026'}, {"yen", u'\u00a5'},
    };
    QString out;
    out.reserve(text.size());
    qsizetype k = 0;
    while (k < text.size()) {
        // end is the first ';' after an '&', or -1 when the current character is not '&' or no ';'
        // follows.
        const qsizetype end = text.at(k) == u'&' ? text.indexOf(u';', k + 1) : -1;
        // References are short; a lone "&" or an unknown name stays as it is.
        if (end < 0 || end - k > 10) {
            out += text.at(k++);
            continue;
        }
        const QString name = text.mid(k + 1, end - k - 1);
        bool decoded = false;
        // Numeric form: "&#x41;" parses 41 in base 16 to 65, the letter A, and "&#65;" gives the
        // same in base 10.
        if (name.startsWith(u'#') && name.size() > 1) {
            const bool hex = name.at(1) == u'x' || name.at(1) == u'X';
            bool ok = false;
            const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
            // Unparseable digits, zero, values above 0x10FFFF and surrogate halves are left
            // undecoded.
            if (ok && code > 0 && code <= 0x10FFFF && !surrogate) {
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
                decoded = true;
            }
        } else {
            for (const auto& [entity, c] : NAMED) {
                if (name == QLatin1String(entity)) {
                    out += QChar(c);
                    decoded = true;
                    break;
                }
            }
        }
        if (decoded) {
            k = end + 1;
        } else {
            // On failure only the '&' is consumed, so the rest of the would-be reference is copied
            // character by character on later turns.
            out += text.at(k++);
        }
    }
    return out;
}

ItemListModel::ItemListModel(ItemList& items, QObject* parent)
    : QAbstractTableModel(parent), items_(items) {
    // The view reads only this copy, never the live list, so rows cannot change under it between
    // refreshes.
    snapshot_ = items_.rows();
    // Changes arrive on whatever thread made them; one queued refresh covers all that arrive
    // before it runs, so a job marking a thousand rows does not post a thousand refreshes.
    listener_ = items_.add_listener([this](const ItemListChange&) {
        // exchange(true) returns the old flag, so only the first change after a refresh posts one;
        // the queued call runs refresh on the model's thread.
        if (!refresh_pending_.exchange(true)) {
            QMetaObject::invokeMethod(this, &ItemListModel::refresh, Qt::QueuedConnection);
        }
    });
}

// Unregisters the listener so later list changes no longer reach this model.
ItemListModel::~ItemListModel() { items_.remove_listener(listener_); }

int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(snapshot_.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children; there are 5 columns while rules are active,
    // else 4.
    return parent.isValid() ? 0 : rules_.active ? 5 : 4;
}

void ItemListModel::set_copy_rules(const CopyRules& rules) {
    // Equal rules change nothing; otherwise the model is reset because the column count may
    // change, and selectionRefreshed lets the view reselect the rows the reset cleared.
    if (rules == rules_) return;
    beginResetModel();
    rules_ = rules;
    endResetModel();
    emit selectionRefreshed();
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    const ItemRow* r = row(index.row());
    // Display and tooltip share the same text, so a narrow cell shows its full text on hover.
    if (r == nullptr || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    switch (index.column()) {
        case 0:
            // The name is converted from GBK first, then its HTML references are decoded.
            return decode_html_entities(qt_from_gbk(r->entry.name));
        case 1:
            return qt_from_gbk(r->entry.price);
        case 2:
            return qt_from_gbk(r->entry.address);
        case 3:
            return qt_from_gbk(r->entry.id);
        case 4: {
            if (!rules_.active) return {};
            // The rules are applied to the row's entry each time the cell is asked for; a
            // non-empty skip_rule shows the skipped prefix and that rule instead of a price.
            const RuledListRow ruled = ruled_list_row(r->entry, rules_);
            return ruled.skip_rule.empty()
                       ? qt_from_gbk(ruled.price)
                       : ui(ui_texts::RULED_SKIPPED) + qt_from_gbk(ruled.skip_rule);
        }
        default:
            return {};
    }
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const HEADERS[] = {ui_texts::COLUMN_NAME, ui_texts::COLUMN_PRICE,
                                          ui_texts::COLUMN_ADDRESS, ui_texts::COLUMN_ID,
                                          ui_texts::COLUMN_RULED_PRICE};
    // Bounded by the current column count, so the ruled-price header exists only while rules are
    // active.
    return section >= 0 && section < columnCount() ? ui(HEADERS[section]) : QVariant();
}

const ItemRow* ItemListModel::row(int r) const {
    // Gives nullptr outside 0 to size-1.
    return r >= 0 && r < static_cast<int>(snapshot_.size())
               ? &snapshot_[static_cast<std::size_t>(r)]
               : nullptr;
}

void ItemListModel::refresh() {
    // The flag is cleared before the rows are read, so a change arriving during this refresh posts
    // another refresh instead of being lost.
    refresh_pending_.store(false);
    std::vector<ItemRow> rows = items_.rows();
    // The same count with the same row_id at each position means only row contents changed, and
    // the snapshot is replaced without a reset, keeping the view's current row and scroll
    // position.
    bool same_rows = rows.size() == snapshot_.size();
    for (std::size_t k = 0; same_rows && k < rows.size(); ++k) {
        same_rows = rows[k].row_id == snapshot_[k].row_id;
    }
    if (same_rows) {
        snapshot_ = std::move(rows);
    } else {
        beginResetModel();
        snapshot_ = std::move(rows);
        endResetModel();
    }
    // Emitted in both cases so the view copies the selected flags again.
    emit selectionRefreshed();
}

ItemListView::ItemListView(ItemListModel& model, QWidget* parent)
    : QTreeView(parent), model_(model) {
    setModel(&model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setStretchLastSection(false);
    place_columns();
    // A reset (the rules column coming or going) lays the columns out anew.
    connect(&model_, &QAbstractItemModel::modelReset, this, &ItemListView::place_columns);
    connect(&model_, &ItemListModel::selectionRefreshed, this, &ItemListView::sync_from_list);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ItemListView::push_to_list);
    sync_from_list();
}

void ItemListView::place_columns() {
    // Widths by column: name 500, price 100, address 50, id 100, ruled price 100.
    const int widths[] = {500, 100, 50, 100, 100};
    for (int c = 0; c < model_.columnCount() && c < 5; ++c) setColumnWidth(c, widths[c]);
    // The price after the rules leads, so that it shows beside the 500-pixel names without
    // scrolling; the other columns keep their order and widths.
    if (model_.columnCount() > 4) header()->moveSection(header()->visualIndex(4), 0);
}

const ItemRow* ItemListView::current_row() const {
    const QModelIndex index = currentIndex();
    return index.isValid() ? model_.row(index.row()) : nullptr;
}

void ItemListView::sync_from_list() {
    // syncing_ makes push_to_list ignore the selectionChanged this select causes, so copying the
    // list's flags does not echo back into the list.
    syncing_ = true;
    QItemSelection selection;
    const auto& rows = model_.snapshot();
    const int last_column = model_.columnCount() - 1;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!rows[k].selected) continue;
        const int r = static_cast<int>(k);
        // Each selected row is covered from column 0 to the last column, so whole rows are
        // selected.
        selection.select(model_.index(r, 0), model_.index(r, last_column));
    }
    // ClearAndSelect unselects every row whose flag is false.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void ItemListView::push_to_list(const QItemSelection& selected, const QItemSelection& deselected) {
    if (syncing_) return;
    for (const QModelIndex& index : deselected.indexes()) {
        // A changed row has one index per column; only column 0 counts, so each row's flag is
        // written once.
        if (index.column() != 0) continue;
        // Rows are identified by row_id from the snapshot, not by position, when written back to
        // the list.
        if (const ItemRow* r = model_.row(index.row()))
            model_.items().set_selected(r->row_id, false);
    }
    for (const QModelIndex& index : selected.indexes()) {
        if (index.column() != 0) continue;
        if (const ItemRow* r = model_.row(index.row()))
            model_.items().set_selected(r->row_id, true);
    }
}

}  // namespace shelf
