/*
 * Builds the program's small windows: the start-up splash, the exit confirmation, the completion
 * summary with its list of failed items, and the page-range dialog. Each constructor places its
 * child widgets at fixed pixel positions and keeps pointers to them for the accessors; Qt's parent
 * ownership deletes the children with their window. The summary dialog connects its buttons to the
 * DesktopShell, to the help callback and to the optional finish callback, and `items_left`
 * supplies the number shown on the finish button. The page-range dialog passes both boxes to
 * `apply_page_range_entry` and stays open until that rule accepts them.
 */
#include "app/secondary_windows.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/desktop_shell.h"
#include "app/qt_text.h"
#include "app/skin.h"
#include "app/ui_texts.h"
#include "engine/job_texts.h"
#include "listing/page_range.h"

namespace shelf {

namespace {

/// The splash picture: the skin's gradient with the program's name.
QPixmap splash_picture() {
    // The picture is 460 × 280, the same as the label that shows it. Its colours come from the
    // skin current when the splash is built; it is painted once, so a later `apply_skin` does not
    // change it.
    QPixmap pixmap(460, 280);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const SkinColors colors = current_skin();
    QLinearGradient gradient(0, 0, 460, 280);
    gradient.setColorAt(0, colors.accent_light);
    gradient.setColorAt(1, colors.accent_dark);
    p.fillRect(pixmap.rect(), gradient);
    // A translucent white ring (alpha 70, pen 18 px wide) centred near the top-right corner, so
    // part of it falls outside the picture.
    p.setPen(QPen(QColor(255, 255, 255, 70), 18));
    p.drawEllipse(QPointF(380, 60), 110, 110);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(40);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 80, 460, 60), Qt::AlignCenter, ui("青岚货架镜"));
    font.setPixelSize(18);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRectF(0, 145, 460, 30), Qt::AlignCenter, QStringLiteral("V3.56"));
    return pixmap;
}

// The label belongs to `parent`, which deletes it, so callers may ignore the returned pointer. The
// icon is the parent style's standard icon drawn at 40 × 40.
QLabel* icon_label(QWidget* parent, QStyle::StandardPixmap which, int x, int y) {
    auto* label = new QLabel(parent);
    label->setPixmap(parent->style()->standardIcon(which).pixmap(40, 40));
    label->setGeometry(x, y, 40, 40);
    return label;
}

}  // namespace

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("SplashWindow"));
    // 334 = the 280 px picture plus the text row at y 285 and the bar from y 304 to 328.
    setFixedSize(460, 334);
    picture_ = new QLabel(this);
    picture_->setGeometry(0, 0, 460, 280);
    picture_->setPixmap(splash_picture());
    text_ = new QLabel(this);
    text_->setGeometry(70, 285, 320, 16);
    text_->setAlignment(Qt::AlignCenter);
    bar_ = new QProgressBar(this);
    bar_->setGeometry(16, 304, 427, 24);
    bar_->setRange(0, 100);
    bar_->setValue(0);
}

void SplashWindow::set_text(const QString& text) { text_->setText(text); }
void SplashWindow::set_progress(int value) { bar_->setValue(value); }
QString SplashWindow::text() const { return text_->text(); }
int SplashWindow::progress() const { return bar_->value(); }

ExitConfirmDialog::ExitConfirmDialog(QWidget* parent, const QString& note) : QDialog(parent) {
    setObjectName(QStringLiteral("ExitConfirmDialog"));
    setWindowTitle(ui(ui_texts::EXIT_CAPTION));
    icon_label(this, QStyle::SP_MessageBoxQuestion, 16, 27);
    auto* text = new QLabel(ui(ui_texts::EXIT_TEXT), this);
    text->setGeometry(68, 20, 168, 40);
    // The note goes between the question and the buttons, which move down to make room.
    int shift = 0;
    // With word wrap on, `heightForWidth(241)` gives the height the note needs at that width. For
    // example, if it returns 34, then shift is 42, the dialog becomes 273 × 205 and "确 定" moves to
    // y 131.
    if (!note.isEmpty()) {
        note_ = new QLabel(note, this);
        note_->setObjectName(QStringLiteral("exitNote"));
        note_->setWordWrap(true);
        // A width of 241 from x 16 leaves a 16 px margin on each side of the 273 px dialog.
        note_->setGeometry(16, 68, 241, 0);
        note_->setFixedHeight(note_->heightForWidth(241));
        shift = note_->height() + 8;
    }
    setFixedSize(273, 163 + shift);
    ok_ = new QPushButton(ui(ui_texts::EXIT_OK), this);
    ok_->setGeometry(88, 89 + shift, 72, 26);
    cancel_ = new QPushButton(ui(ui_texts::EXIT_CANCEL), this);
    cancel_->setGeometry(168, 90 + shift, 72, 26);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

CompletionSummaryDialog::CompletionSummaryDialog(const CompletionSummary& summary,
                                                 DesktopShell& shell,
                                                 std::function<void()> open_help,
                                                 QString failure_address, QWidget* parent,
                                                 std::function<void()> finish)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CompletionSummaryDialog"));
    setWindowTitle(ui(ui_texts::SUMMARY_CAPTION));
    setFixedSize(390, 182);
    auto* done = new QLabel(ui(ui_texts::SUMMARY_DONE), this);
    done->setGeometry(8, 8, 120, 24);
    total_ = new QLabel(ui(ui_texts::SUMMARY_TOTAL) + QString::number(summary.total_count), this);
    total_->setGeometry(40, 32, 160, 20);
    success_ =
        new QLabel(ui(ui_texts::SUMMARY_SUCCESS) + QString::number(summary.success_count), this);
    success_->setGeometry(40, 56, 160, 20);
    failure_ =
        new QLabel(ui(ui_texts::SUMMARY_FAILURE) + QString::number(summary.failure_count), this);
    failure_->setGeometry(40, 80, 160, 20);
    // Each optional label is created only when its count is non-zero, so its accessor returns null
    // otherwise. The right-hand column steps down by 18 px: failed pictures at y 22, not reached
    // at 40, skipped at 58.
    if (summary.failed_pictures > 0) {
        // With the other counts beside the first ones, above the buttons.
        failed_pictures_ = new QLabel(
            ui(ui_texts::SUMMARY_FAILED_PICTURES) + QString::number(summary.failed_pictures), this);
        failed_pictures_->setGeometry(212, 22, 160, 18);
    }
    if (summary.left_out_pictures > 0) {
        // Below the buttons too, and below the failed pictures when there are both.
        const int top = failed_pictures_ ? 176 : 152;
        setFixedSize(390, top + 30);
        left_out_pictures_ = new QLabel(ui(ui_texts::SUMMARY_LEFT_OUT_PICTURES) +
                                            QString::number(summary.left_out_pictures),
                                        this);
        left_out_pictures_->setGeometry(40, top, 300, 20);
    }

    if (!summary.not_reached_items.empty()) {
        not_reached_ = new QLabel(ui(ui_texts::SUMMARY_NOT_REACHED) +
                                      QString::number(summary.not_reached_items.size()),
                                  this);
        not_reached_->setGeometry(212, 40, 160, 18);
    }

    if (!summary.skipped_items.empty()) {
        skipped_ = new QLabel(
            ui(ui_texts::SUMMARY_SKIPPED) + QString::number(summary.skipped_items.size()), this);
        skipped_->setGeometry(212, 58, 160, 18);
    }

    why_ = new QPushButton(ui(ui_texts::SUMMARY_WHY), this);
    why_->setGeometry(212, 77, 140, 30);
    // The button is always created and connected; with no failures it is only hidden.
    why_->setVisible(summary.failure_count != 0);
    folder_ = new QPushButton(ui(ui_texts::SUMMARY_OPEN_FOLDER), this);
    folder_->setGeometry(36, 113, 140, 30);
    upload_help_ = new QPushButton(ui(ui_texts::SUMMARY_UPLOAD_HELP), this);
    upload_help_->setGeometry(200, 113, 182, 30);
    // Long captions on narrow buttons: a smaller face and no padding keep them whole.
    for (QPushButton* b : {why_, folder_}) {
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 12px; padding: 0px; }"));
    }
    upload_help_->setStyleSheet(QStringLiteral("QPushButton { font-size: 11px; padding: 0px; }"));
    const std::size_t left = items_left(summary).size();
    // All three conditions must hold: a callback was given, `items_left` is non-empty, and the
    // summary has a CSV path. The button spans y 150 to 180.
    if (finish && left > 0 && !summary.csv_path.empty()) {
        // One click finishes the package: the rest goes into it with the same settings.
        setFixedSize(390, 188);
        finish_ = new QPushButton(ui(ui_texts::SUMMARY_FINISH_BEFORE) + QString::number(left) +
                                      ui(ui_texts::SUMMARY_FINISH_AFTER),
                                  this);
        finish_->setObjectName(QStringLiteral("finishPackage"));
        finish_->setGeometry(36, 150, 346, 30);
        // `finish` is moved into the closure, so the parameter is empty from here on. `accept()`
        // hides the dialog and sets its result before `finish` starts the collection.
        connect(finish_, &QPushButton::clicked, this, [this, finish = std::move(finish)] {
            accept();
            finish();
        });
    }

    // What the shell cannot open is named, so that it can be opened by hand.
    const QString folder = qt_from_gbk(summary.package_folder);
    // The job's own reasons first, when it has them; the page of general reasons is then one
    // click further.
    connect(why_, &QPushButton::clicked, this, [this, &shell, failure_address, summary] {
        // The summary was captured by value, so the child dialog reads a copy that outlives the
        // constructor's argument. `shell` is captured by reference, so it must outlive this
        // dialog. The general failure page opens directly only when there are no failed and no
        // not-reached items.
        if (!summary.failed_items.empty() || !summary.not_reached_items.empty()) {
            // Each click makes a new child of this dialog; `WA_DeleteOnClose` frees it when
            // closed, and parenting frees any still open when the summary goes.
            auto* failed = new FailedItemsDialog(summary, shell, failure_address, this);
            failed->setAttribute(Qt::WA_DeleteOnClose);
            failed->show();
            return;
        }
        if (!shell.open_address(failure_address))
            tell_open_failed(this, ui(ui_texts::MESSAGE_OPEN_ADDRESS_FAILED) + failure_address);
    });
    connect(folder_, &QPushButton::clicked, this, [this, &shell, folder] {
        if (!shell.open_path(folder))
            tell_open_failed(this, ui(ui_texts::MESSAGE_OPEN_FOLDER_FAILED) + folder);
    });
    connect(upload_help_, &QPushButton::clicked, this, [open_help = std::move(open_help)] {
        // An empty `std::function` is skipped here, because calling one would throw
        // `bad_function_call`.
        if (open_help) open_help();
    });
}

// Order is failed items, then not reached, then unfinished. An id already taken is dropped, so the
// first occurrence wins. For example, failed {A}, not reached {B, A}, unfinished {C} gives A, B,
// C. The duplicate check scans the whole result for every item.
std::vector<ItemEntry> items_left(const CompletionSummary& summary) {
    std::vector<ItemEntry> left;
    const auto add = [&left](const ItemEntry& item) {
        for (const ItemEntry& e : left)
            if (e.id == item.id) return;
        left.push_back(item);
    };
    for (const FailedItem& item : summary.failed_items) add(item.entry);
    for (const ItemEntry& item : summary.not_reached_items) add(item);
    for (const ItemEntry& item : summary.unfinished_items) add(item);
    return left;
}

FailedItemsDialog::FailedItemsDialog(const CompletionSummary& summary, DesktopShell& shell,
                                     QString failure_address, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FailedItemsDialog"));
    setWindowTitle(ui(ui_texts::FAILED_ITEMS_CAPTION));
    resize(560, 320);
    list_ = new QPlainTextEdit(this);
    list_->setReadOnly(true);
    QStringList lines;
    // Each line is the name, the id between the job's opening and closing marks, a full-width
    // colon, and the reason. An empty summary leaves the box empty.
    for (const FailedItem& item : summary.failed_items) {
        lines << qt_from_gbk(item.entry.name) + qt_from_gbk(job_texts::ITEM_ID_OPEN) +
                     qt_from_gbk(item.entry.id) + qt_from_gbk(job_texts::ITEM_ID_CLOSE) +
                     QStringLiteral("：") + qt_from_gbk(item.reason);
    }
    // Items never reached are given only as a count on the last line, not one line each.
    if (!summary.not_reached_items.empty()) {
        lines << ui(ui_texts::FAILED_ITEMS_NOT_REACHED) +
                     QString::number(summary.not_reached_items.size());
    }
    list_->setPlainText(lines.join(QLatin1Char('\n')));
    more_help_ = new QPushButton(ui(ui_texts::FAILED_ITEMS_MORE_HELP), this);
    auto* close = new QPushButton(ui(ui_texts::FAILED_ITEMS_CLOSE), this);
    connect(more_help_, &QPushButton::clicked, this, [this, &shell, failure_address] {
        if (!shell.open_address(failure_address))
            tell_open_failed(this, ui(ui_texts::MESSAGE_OPEN_ADDRESS_FAILED) + failure_address);
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(more_help_);
    buttons->addWidget(close);
    // Unlike the other windows, this one uses a layout, so the list grows with the dialog from its
    // starting size of 560 × 320.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
}

QString FailedItemsDialog::listed_text() const { return list_->toPlainText(); }

// `range_` starts as a copy of `full` and is what `confirm` hands to `apply_page_range_entry`.
// `range()` reports it afterwards.
PageRangeDialog::PageRangeDialog(const PageRange& full, QWidget* parent)
    : QDialog(parent), range_(full) {
    setObjectName(QStringLiteral("PageRangeDialog"));
    setWindowTitle(ui(ui_texts::RANGE_CAPTION));
    setFixedSize(361, 169);
    icon_label(this, QStyle::SP_MessageBoxWarning, 8, 11);
    auto* text = new QLabel(ui(ui_texts::RANGE_TEXT), this);
    text->setWordWrap(true);
    text->setGeometry(52, 7, 284, 60);
    auto* from = new QLabel(ui(ui_texts::RANGE_FROM), this);
    from->setGeometry(52, 72, 30, 24);
    first_ = new QLineEdit(this);
    first_->setGeometry(93, 72, 41, 24);
    auto* to = new QLabel(ui(ui_texts::RANGE_TO), this);
    to->setGeometry(152, 72, 24, 24);
    last_ = new QLineEdit(this);
    last_->setGeometry(181, 72, 41, 24);
    error_ = new QLabel(this);
    error_->setGeometry(56, 104, 160, 32);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    error_->hide();
    ok_ = new QPushButton(ui(ui_texts::ANSWER_OK), this);
    ok_->setGeometry(231, 102, 80, 30);
    // As the default button, Enter pressed in either box triggers `confirm`.
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &PageRangeDialog::confirm);
}

void PageRangeDialog::confirm() {
    // Both boxes are converted to GBK before the core rule sees them. Any verdict other than
    // accepted shows its text and leaves the dialog open for another try.
    const PageRangeVerdict verdict =
        apply_page_range_entry(range_, gbk_from_qt(first_->text()), gbk_from_qt(last_->text()));
    if (verdict != PageRangeVerdict::accepted) {
        error_->setText(qt_from_gbk(page_range_error_text(verdict)));
        error_->show();
        return;
    }
    // A correct entry that follows a rejected one clears the old message.
    error_->hide();
    // `closeEvent` checks this flag, so close requests stop being ignored once it is set.
    accepted_ = true;
    accept();
}

void PageRangeDialog::reject() {
    // Escape and the close box do nothing: only an accepted range closes the dialog.
}

void PageRangeDialog::closeEvent(QCloseEvent* event) {
    // A close event is accepted unless ignored, so after acceptance the window closes normally.
    if (!accepted_) event->ignore();
}

}  // namespace shelf
