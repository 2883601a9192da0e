/*
 * Builds the collection page with fixed pixel geometry: address and save-path rows, an item list
 * view bound to the shared model, a count label, list and job buttons, and a tab widget holding
 * the activity log. Many widgets carry object names. The page connects no commands itself, and
 * resizeEvent only stretches the log's tab widget to the page's height.
 */
#include "app/collect_page.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <algorithm>

#include "app/activity_log.h"
#include "app/item_list_model.h"
#include "app/qt_text.h"
#include "app/ui_texts.h"
#include "engine/job_texts.h"

namespace shelf {

namespace {

// Creates a push button child of parent with its UI text, a Latin-1 object name and a fixed
// geometry; the parent owns it.
QPushButton* button(QWidget* parent, const char* text, const char* name, int x, int y, int w,
                    int h) {
    auto* b = new QPushButton(ui(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, w, h);
    return b;
}

// Places a 116 by 30 frame and a 90-wide label on the same row, the label's x chosen by the caller
// to sit inside the frame. Only the label is returned, so the frame stays unnamed.
QLabel* framed_label(QWidget* parent, const char* text, int frame_x, int frame_y, int label_x) {
    auto* frame = new QFrame(parent);
    frame->setGeometry(frame_x, frame_y, 116, 30);
    auto* label = new QLabel(ui(text), parent);
    label->setGeometry(label_x, frame_y, 90, 30);
    return label;
}

}  // namespace

CollectPage::CollectPage(ItemListModel& model, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CollectPage"));
    address_label = framed_label(this, ui_texts::LABEL_ADDRESS, 7, 2, 28);
    address_label->setObjectName(QStringLiteral("addressLabel"));
    address_box = new QLineEdit(ui(ui_texts::HINT_ITEM), this);
    address_box->setObjectName(QStringLiteral("addressBox"));
    address_box->setGeometry(122, 2, 448, 30);
    add_button = button(this, ui_texts::BUTTON_ADD, "addButton", 577, 2, 76, 30);
    login_button = button(this, ui_texts::BUTTON_LOGIN, "loginButton", 662, 2, 32, 30);

    framed_label(this, ui_texts::LABEL_SAVE, 7, 37, 31);
    // The save-path hint comes from the job texts as GBK, not from the UI texts.
    save_path_box = new QLineEdit(qt_from_gbk(job_texts::SAVE_PATH_HINT), this);
    save_path_box->setObjectName(QStringLiteral("savePathBox"));
    save_path_box->setGeometry(122, 37, 449, 30);
    change_button = button(this, ui_texts::BUTTON_CHANGE, "changeButton", 578, 37, 76, 30);

    list_view = new ItemListView(model, this);
    list_view->setObjectName(QStringLiteral("itemList"));
    list_view->setGeometry(6, 72, 564, 230);

    auto* count_caption = new QLabel(ui(ui_texts::LABEL_COUNT), this);
    count_caption->setGeometry(587, 71, 56, 20);
    count_label = new QLabel(QStringLiteral("0"), this);
    count_label->setObjectName(QStringLiteral("countLabel"));
    count_label->setGeometry(640, 71, 50, 20);
    delete_button = button(this, ui_texts::BUTTON_DELETE, "deleteButton", 597, 93, 72, 24);
    clear_button = button(this, ui_texts::BUTTON_CLEAR, "clearButton", 597, 120, 72, 24);
    import_button = button(this, ui_texts::BUTTON_IMPORT, "importButton", 597, 147, 72, 24);
    export_button = button(this, ui_texts::BUTTON_EXPORT, "exportButton", 597, 175, 72, 24);
    generate_button = button(this, ui_texts::BUTTON_GENERATE, "generateButton", 586, 212, 91, 30);
    pause_button = button(this, ui_texts::BUTTON_PAUSE, "pauseButton", 586, 248, 91, 30);
    stop_button = button(this, ui_texts::BUTTON_STOP, "stopButton", 586, 284, 91, 30);
    // Pause and stop start disabled; nothing on this page enables them, that is left to whoever
    // connects the commands.
    pause_button->setEnabled(false);
    stop_button->setEnabled(false);

    record_ = new QTabWidget(this);
    record_->setGeometry(7, 306, 687, 130);
    // The log is parented to the tab widget and added as its only tab.
    log = new ActivityLog(record_);
    log->setObjectName(QStringLiteral("activityLog"));
    record_->addTab(log, ui(ui_texts::TAB_LOG));
}

void CollectPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The operation record takes the rest of the page's height.
    record_->setGeometry(7, 306, 687, std::max(100, height() - 306 - 4));
}

}  // namespace shelf
