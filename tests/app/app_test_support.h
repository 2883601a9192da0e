#pragma once

// Support for driving the real windows offscreen: a QApplication for the whole run, a prompt
// provider that answers from a script (no modal loop ever runs), a shell that records what
// would have been opened, and a wait that pumps events until a condition holds.

#include <QApplication>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop_shell.h"
#include "app/main_window.h"
#include "app/user_prompts.h"
#include "config/platform_paths.h"
#include "tests/support/temp_dir.h"

namespace shelf::app_testing {

struct ShownMessage {
    QString text;
    QString caption;
};

class ScriptedPrompts : public UserPrompts {
public:
    // Scripts: each call takes the next answer; an empty script answers "cancel".
    std::deque<std::optional<QString>> save_files;
    std::deque<std::optional<QString>> open_files;
    std::deque<StopAnswer> stop_answers;
    /// Leaves stop questions open (unanswered) until answered through `held_stop` or closed.
    bool hold_stop_questions = false;
    std::function<void(StopAnswer)> held_stop;
    /// Texts typed into the page-range boxes, tried in order until one is accepted.
    std::deque<std::pair<QString, QString>> page_range_entries;
    std::deque<bool> exit_answers;
    /// Answers to the interrupted-collection question; an empty script keeps the journal.
    std::deque<JournalAnswer> journal_answers;
    /// Answers to the question about a package already there; an empty script cancels.
    std::deque<ExistingPackageAnswer> existing_package_answers;

    // Records.
    std::vector<ShownMessage> messages;
    std::vector<FileRequest> file_requests;
    std::vector<StopQuestion> stop_questions;
    std::vector<QString> page_range_errors;
    std::vector<CompletionSummary> summaries;
    std::vector<QString> journal_questions;
    std::vector<QString> existing_package_questions;
    int exit_questions = 0;
    std::vector<QString> exit_notes;
    int login_browsers = 0;
    int stop_questions_closed = 0;
    /// Summaries shown while a stop question was still open.
    int summaries_over_open_question = 0;

    void show_message(const QString& text, const QString& caption, MessageIcon) override;
    std::optional<QString> choose_save_file(const FileRequest& request) override;
    std::optional<QString> choose_open_file(const FileRequest& request) override;
    void ask_stop(const StopQuestion& question, std::function<void(StopAnswer)> answer) override;
    void close_stop_question() override;
    std::optional<PageRange> choose_page_range(const PageRange& full) override;
    bool confirm_exit(const QString& note) override;
    void show_summary(const CompletionSummary& summary) override;
    void open_login_browser() override { ++login_browsers; }
    JournalAnswer ask_about_journal(const QString& text) override {
        journal_questions.push_back(text);
        if (journal_answers.empty()) return JournalAnswer::keep;
        const JournalAnswer answer = journal_answers.front();
        journal_answers.pop_front();
        return answer;
    }
    ExistingPackageAnswer ask_about_existing_package(const QString& text) override {
        existing_package_questions.push_back(text);
        if (existing_package_answers.empty()) return ExistingPackageAnswer::cancel;
        const ExistingPackageAnswer answer = existing_package_answers.front();
        existing_package_answers.pop_front();
        return answer;
    }

    /// Texts of the messages shown so far.
    std::vector<QString> message_texts() const;
};

class RecordingShell : public DesktopShell {
public:
    std::vector<QString> addresses;
    std::vector<QString> paths;
    QString clipboard;
    /// A system with no program for addresses, files or folders.
    bool nothing_opens = false;

    bool open_address(const QString& address) override {
        addresses.push_back(address);
        return !nothing_opens;
    }
    bool open_path(const QString& path) override {
        paths.push_back(path);
        return !nothing_opens;
    }
    void set_clipboard_text(const QString& text) override { clipboard = text; }
};

/// Pumps events until `condition` holds or `timeout` passes; returns the condition.
bool wait_for(const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = std::chrono::seconds(60));

/// A main window over a fresh options folder, with scripted prompts and a recording shell.
/// `stages` null: the marketplace stages over `network`.
struct WindowRig {
    WindowRig(const std::filesystem::path& root, NetworkSettings network = {},
              CredentialPool credentials = {}, JobStages* stages = nullptr);
    ~WindowRig();

    FixedPlatformPaths paths;
    ScriptedPrompts prompts;
    RecordingShell shell;
    std::unique_ptr<MainWindow> window;
};

/// UTF-8 literal as QString.
inline QString q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace shelf::app_testing
