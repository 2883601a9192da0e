#pragma once

// The "采集" page: address and save path rows, the item list with its buttons, the job
// buttons, the count label and the activity log. Layout only; the main window wires the
// commands.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace shelf {

class ActivityLog;
class ItemListModel;
class ItemListView;

class CollectPage : public QWidget {
    Q_OBJECT
public:
    CollectPage(ItemListModel& model, QWidget* parent = nullptr);

    QLabel* address_label = nullptr;
    QLineEdit* address_box = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* login_button = nullptr;
    QLineEdit* save_path_box = nullptr;
    QPushButton* change_button = nullptr;
    ItemListView* list_view = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* generate_button = nullptr;
    QPushButton* pause_button = nullptr;
    QPushButton* stop_button = nullptr;
    QLabel* count_label = nullptr;
    ActivityLog* log = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QTabWidget* record_ = nullptr;
};

}  // namespace shelf
