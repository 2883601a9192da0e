#pragma once

// Everything the windows ask of the user goes through `UserPrompts`: message boxes, file
// dialogs, the stop question, the page range, the exit confirmation and the windows that
// open beside the main window. The application uses `DialogPrompts`; tests install a
// provider that answers from a script, so no test ever runs a real modal loop.

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "engine/job_host.h"
#include "engine/row_journal.h"
#include "listing/listing_target.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace shelf {

enum class MessageIcon { information, warning, question };

/// The answer when 生成数据包 would write where a package already is.
enum class ExistingPackageAnswer {
    append,    ///< add this job's items to it
    new_name,  ///< choose another file name first
    cancel,    ///< start nothing
};

/// What a file dialog asks for.
struct FileRequest {
    QString filter;           ///< e.g. "宝贝列表文件(*.txt)"
    QString default_suffix;   ///< without the point, e.g. "txt"
    bool must_exist = false;  ///< an open dialog: the file must exist
    QString start_folder;     ///< where the dialog opens; empty: the dialog's own choice
    /// A save dialog asks before an existing file is chosen. Off where the caller asks its own
    /// question about that file (a package may be added to rather than replaced).
    bool confirm_overwrite = true;
};

/// Sets up a file dialog for `request` (filters, suffix, mode, start folder); the real
/// prompts and the screenshot tour share it.
void prepare_file_dialog(QFileDialog& dialog, const FileRequest& request, bool save);

class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    /// A message with one OK button. Never blocks the caller's thread on a nested loop of the
    /// caller's making: the real provider opens the box window-modal and returns at once.
    virtual void show_message(const QString& text, const QString& caption, MessageIcon icon) = 0;
    /// A save-file dialog; nothing when cancelled.
    virtual std::optional<QString> choose_save_file(const FileRequest& request) = 0;
    /// An open-file dialog; nothing when cancelled.
    virtual std::optional<QString> choose_open_file(const FileRequest& request) = 0;
    /// The Yes/No/Cancel stop question; `answer` is called once, on the user-interface thread.
    virtual void ask_stop(const StopQuestion& question, std::function<void(StopAnswer)> answer) = 0;
    /// Closes a stop question still open, without an answer (its job has ended).
    virtual void close_stop_question() = 0;
    /// The page-range dialog (modal): the accepted range, or nothing to abandon the listing.
    virtual std::optional<PageRange> choose_page_range(const PageRange& full) = 0;
    /// The exit confirmation: true for "确 定". `note`: a further line (a job runs), or empty.
    virtual bool confirm_exit(const QString& note) = 0;
    /// The completion summary, without blocking.
    virtual void show_summary(const CompletionSummary& summary) = 0;
    /// The login browser (modal).
    virtual void open_login_browser() = 0;
    /// The question about an interrupted collection's journal (modal): "恢复" recovers,
    /// "删除记录" discards, "以后再说" (or closing the box) keeps it.
    virtual JournalAnswer ask_about_journal(const QString& text) = 0;
    /// The question before a job that would write where a package already is (modal); closing
    /// the box cancels.
    virtual ExistingPackageAnswer ask_about_existing_package(const QString& text) = 0;
};

/// The real dialogs, parented to `parent`.
class DesktopShell;
class DialogPrompts : public UserPrompts {
public:
    /// `finish_package`: the summary's offer to collect the items a job left into its package.
    DialogPrompts(QWidget* parent, DesktopShell& shell, std::function<void()> open_help,
                  QString failure_address, QString login_address,
                  std::function<void(const CompletionSummary&)> finish_package = {});

    void show_message(const QString& text, const QString& caption, MessageIcon icon) override;
    std::optional<QString> choose_save_file(const FileRequest& request) override;
    std::optional<QString> choose_open_file(const FileRequest& request) override;
    void ask_stop(const StopQuestion& question, std::function<void(StopAnswer)> answer) override;
    void close_stop_question() override;
    std::optional<PageRange> choose_page_range(const PageRange& full) override;
    bool confirm_exit(const QString& note) override;
    void show_summary(const CompletionSummary& summary) override;
    void open_login_browser() override;
    JournalAnswer ask_about_journal(const QString& text) override;
    ExistingPackageAnswer ask_about_existing_package(const QString& text) override;

private:
    QPointer<QMessageBox> stop_box_;
    QWidget* parent_;
    DesktopShell& shell_;
    std::function<void()> open_help_;
    QString failure_address_;
    QString login_address_;
    std::function<void(const CompletionSummary&)> finish_package_;
};

}  // namespace shelf
