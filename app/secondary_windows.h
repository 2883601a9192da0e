#pragma once

// The small windows around the main window: the start-up splash, the exit confirmation, the
// completion summary and the page-range dialog. Each holds layout and texts only; the rules
// they apply live in the core (`apply_page_range_entry`) or in the main window's commands.

#include <QDialog>
#include <QWidget>
#include <functional>

#include "engine/job_host.h"
#include "listing/listing_target.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace shelf {

class DesktopShell;

/// `SplashWindow` (460 × 334, no caption): picture, progress text and progress bar.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);
    void set_text(const QString& text);
    void set_progress(int value);
    QString text() const;
    int progress() const;

private:
    QLabel* picture_ = nullptr;
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

/// `ExitConfirmDialog` ("退出程序？", 273 × 163): accepted by "确 定", rejected by "取 消".
class ExitConfirmDialog : public QDialog {
    Q_OBJECT
public:
    /// `note`: a further line below the question (what ending now does to a running job);
    /// empty: the question alone.
    explicit ExitConfirmDialog(QWidget* parent = nullptr, const QString& note = {});
    QPushButton* ok_button() const { return ok_; }
    /// The further line; null without one.
    QLabel* note_label() const { return note_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* note_ = nullptr;
};

/// `CompletionSummaryDialog` ("复制完成！", 390 × 182; taller when it offers to finish the
/// package).
class CompletionSummaryDialog : public QDialog {
    Q_OBJECT
public:
    /// `open_help` shows the help page (the upload tutorial); `failure_address` is the page
    /// behind "点击查看为什么会失败！".
    /// `finish`: collects the items the job left (failed, not reached, unfinished) into its
    /// package; when given and there are such items, the dialog offers it as one button.
    CompletionSummaryDialog(const CompletionSummary& summary, DesktopShell& shell,
                            std::function<void()> open_help, QString failure_address,
                            QWidget* parent = nullptr, std::function<void()> finish = {});
    QLabel* total_label() const { return total_; }
    QLabel* success_label() const { return success_; }
    QLabel* failure_label() const { return failure_; }
    /// "图片下载失败： N"; null when every picture was kept.
    QLabel* failed_pictures_label() const { return failed_pictures_; }
    QLabel* left_out_pictures_label() const { return left_out_pictures_; }
    /// "没有轮到： N"; null when the job reached every item.
    QLabel* not_reached_label() const { return not_reached_; }
    /// "规则跳过：" S, only when the copy rules left items out.
    QLabel* skipped_label() const { return skipped_; }
    QPushButton* why_button() const { return why_; }
    QPushButton* folder_button() const { return folder_; }
    QPushButton* upload_help_button() const { return upload_help_; }
    /// "把剩下的 N 个宝贝采集到这个数据包"; null when nothing is left or nothing to call.
    QPushButton* finish_button() const { return finish_; }

private:
    QLabel* total_ = nullptr;
    QLabel* success_ = nullptr;
    QLabel* failure_ = nullptr;
    QLabel* failed_pictures_ = nullptr;
    QLabel* left_out_pictures_ = nullptr;
    QLabel* not_reached_ = nullptr;
    QLabel* skipped_ = nullptr;
    QPushButton* why_ = nullptr;
    QPushButton* folder_ = nullptr;
    QPushButton* upload_help_ = nullptr;
    QPushButton* finish_ = nullptr;
};

/// The items a job left for another run into its package: failed, not reached and
/// unfinished, each once.
std::vector<ItemEntry> items_left(const CompletionSummary& summary);

/// The items of a job that were not written: each failed item with the reason its log line
/// gave, then how many the job never reached; a button opens the page of further reasons.
class FailedItemsDialog : public QDialog {
    Q_OBJECT
public:
    FailedItemsDialog(const CompletionSummary& summary, DesktopShell& shell,
                      QString failure_address, QWidget* parent = nullptr);
    QString listed_text() const;
    QPushButton* more_help_button() const { return more_help_; }

private:
    QPlainTextEdit* list_ = nullptr;
    QPushButton* more_help_ = nullptr;
};

/// `PageRangeDialog` ("待列出宝贝数量太多！", 361 × 169). "确定" applies the entry to the
/// range; the dialog closes only when the entry is accepted, never through its close box or
/// Escape.
class PageRangeDialog : public QDialog {
    Q_OBJECT
public:
    PageRangeDialog(const PageRange& full, QWidget* parent = nullptr);
    const PageRange& range() const { return range_; }
    QLineEdit* first_box() const { return first_; }
    QLineEdit* last_box() const { return last_; }
    QLabel* error_label() const { return error_; }
    QPushButton* ok_button() const { return ok_; }
    /// The "确定" click.
    void confirm();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PageRange range_;
    bool accepted_ = false;
    QLineEdit* first_ = nullptr;
    QLineEdit* last_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace shelf
