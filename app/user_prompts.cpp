/*
 * Puts the program's questions and notices to the user through Qt dialogs, using the desktop texts
 * for captions and buttons. Some calls block in exec() and return the answer directly: file
 * choices, page range, journal, existing package and exit. Others open a box or dialog, return at
 * once and delete it on close: messages, the stop question and the summary. The stop question is
 * answered through a callback, and the box is remembered so close_stop_question can dismiss it
 * without calling back. prepare_file_dialog sets up both file choices the same way, differing only
 * in save versus open.
 */
#include "app/user_prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/desktop_shell.h"
#include "app/login_browser_window.h"
#include "app/qt_text.h"
#include "app/secondary_windows.h"
#include "app/ui_texts.h"

namespace shelf {

namespace {

// Only warning and question get their own icons; information, and any value the switch does not
// list, fall through to Information.
QMessageBox::Icon box_icon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::warning:
            return QMessageBox::Warning;
        case MessageIcon::question:
            return QMessageBox::Question;
        case MessageIcon::information:
            break;
    }
    return QMessageBox::Information;
}

QString dialog_filter(const FileRequest& request) {
    // For a list-file request this yields "宝贝列表文件(*.txt);;所有文件(*)", so the user can always switch
    // to all files.
    return request.filter + QStringLiteral(";;") + ui("所有文件(*)");
}

}  // namespace

void prepare_file_dialog(QFileDialog& dialog, const FileRequest& request, bool save) {
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!save) {
        // File mode is set only for opening; must_exist decides whether a name that does not exist
        // yet is accepted.
        dialog.setFileMode(request.must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    dialog.setNameFilter(dialog_filter(request));
    dialog.setDefaultSuffix(request.default_suffix);
    // The overwrite question is turned off only for a save whose request does not ask for it; for
    // opening the option is always false.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, save && !request.confirm_overwrite);
    // An empty start folder leaves the dialog in its own default folder.
    if (!request.start_folder.isEmpty()) dialog.setDirectory(request.start_folder);
}

DialogPrompts::DialogPrompts(QWidget* parent, DesktopShell& shell, std::function<void()> open_help,
                             QString failure_address, QString login_address,
                             std::function<void(const CompletionSummary&)> finish_package)
    : parent_(parent),
      shell_(shell),
      open_help_(std::move(open_help)),
      failure_address_(std::move(failure_address)),
      login_address_(std::move(login_address)),
      finish_package_(std::move(finish_package)) {}

void DialogPrompts::show_message(const QString& text, const QString& caption, MessageIcon icon) {
    // The box is parented to the window and deleted when closed; open() returns at once, so
    // show_message never waits for the user.
    auto* box = new QMessageBox(box_icon(icon), caption, text, QMessageBox::Ok, parent_);
    box->button(QMessageBox::Ok)->setText(ui(ui_texts::ANSWER_OK));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->open();
}

std::optional<QString> DialogPrompts::choose_save_file(const FileRequest& request) {
    QFileDialog dialog(parent_);
    prepare_file_dialog(dialog, request, true);
    // A cancelled dialog, or one with no selection, gives nullopt; otherwise only the first
    // selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

std::optional<QString> DialogPrompts::choose_open_file(const FileRequest& request) {
    QFileDialog dialog(parent_);
    prepare_file_dialog(dialog, request, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

void DialogPrompts::ask_stop(const StopQuestion& question, std::function<void(StopAnswer)> answer) {
    auto* box = new QMessageBox(QMessageBox::Question, qt_from_gbk(question.caption),
                                qt_from_gbk(question.text),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent_);
    box->button(QMessageBox::Yes)->setText(ui(ui_texts::ANSWER_YES));
    box->button(QMessageBox::No)->setText(ui(ui_texts::ANSWER_NO));
    box->button(QMessageBox::Cancel)->setText(ui(ui_texts::ANSWER_CANCEL));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal and asynchronous: the workers go on while the question is open.
    QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)](int) {
        const QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
        answer(pressed == QMessageBox::Yes  ? StopAnswer::yes
               : pressed == QMessageBox::No ? StopAnswer::no
                                            : StopAnswer::cancel);
    });
    // Remembering the box lets close_stop_question dismiss it later; a second ask_stop replaces
    // the remembered box.
    stop_box_ = box;
    box->open();
}

void DialogPrompts::close_stop_question() {
    if (stop_box_.isNull()) return;
    // The job is over: the box goes without answering, so nothing reaches the engine.
    QObject::disconnect(stop_box_, &QMessageBox::finished, nullptr, nullptr);
    stop_box_->done(QMessageBox::Cancel);
    // Deletion is deferred and the pointer cleared, so a second call returns at the null check.
    stop_box_->deleteLater();
    stop_box_ = nullptr;
}

std::optional<PageRange> DialogPrompts::choose_page_range(const PageRange& full) {
    PageRangeDialog dialog(full, parent_);
    // The exec() result is not used; what range() reports is the answer.
    dialog.exec();
    return dialog.range();
}

JournalAnswer DialogPrompts::ask_about_journal(const QString& text) {
    QMessageBox box(QMessageBox::Question, ui(ui_texts::CAPTION_WARM), text, QMessageBox::NoButton,
                    parent_);
    QPushButton* recover = box.addButton(ui(ui_texts::ANSWER_RECOVER), QMessageBox::AcceptRole);
    QPushButton* later = box.addButton(ui(ui_texts::ANSWER_LATER), QMessageBox::RejectRole);
    QPushButton* discard =
        box.addButton(ui(ui_texts::ANSWER_DISCARD_JOURNAL), QMessageBox::DestructiveRole);
    box.setDefaultButton(recover);
    // Esc presses the later button; any result other than recover or discard, including closing
    // the box, is treated as keep.
    box.setEscapeButton(later);
    box.exec();
    if (box.clickedButton() == recover) return JournalAnswer::recover;
    if (box.clickedButton() == discard) return JournalAnswer::discard;
    return JournalAnswer::keep;
}

ExistingPackageAnswer DialogPrompts::ask_about_existing_package(const QString& text) {
    QMessageBox box(QMessageBox::Question, ui(ui_texts::CAPTION_WARM), text, QMessageBox::NoButton,
                    parent_);
    QPushButton* append = box.addButton(ui(ui_texts::ANSWER_APPEND), QMessageBox::AcceptRole);
    // ActionRole keeps the rename button among the action buttons; only append and cancel have a
    // default or escape role.
    QPushButton* rename = box.addButton(ui(ui_texts::ANSWER_NEW_NAME), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(ui(ui_texts::ANSWER_CANCEL), QMessageBox::RejectRole);
    box.setDefaultButton(append);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == append) return ExistingPackageAnswer::append;
    if (box.clickedButton() == rename) return ExistingPackageAnswer::new_name;
    // Cancel, Esc and closing the box all give cancel.
    return ExistingPackageAnswer::cancel;
}

bool DialogPrompts::confirm_exit(const QString& note) {
    ExitConfirmDialog dialog(parent_, note);
    // Only an accepted dialog confirms the exit.
    return dialog.exec() == QDialog::Accepted;
}

void DialogPrompts::show_summary(const CompletionSummary& summary) {
    std::function<void()> finish;
    // The summary is copied into the callback, but `this` is captured too, so these prompts must
    // outlive the summary dialog. Without a finish_package_ function the dialog gets an empty
    // callback.
    if (finish_package_) finish = [this, summary] { finish_package_(summary); };
    // The dialog is shown without waiting and deletes itself when closed.
    auto* dialog = new CompletionSummaryDialog(summary, shell_, open_help_, failure_address_,
                                               parent_, std::move(finish));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

// The login browser opens on the address given at construction, with the prompts' parent window as
// its parent.
void DialogPrompts::open_login_browser() { run_login_browser(parent_, login_address_); }

}  // namespace shelf
