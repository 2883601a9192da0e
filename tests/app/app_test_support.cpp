#include "tests/app/app_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "app/qt_text.h"
#include "config/options_file.h"
#include "listing/page_range.h"

namespace shelf::app_testing {

namespace {

/// The next scripted file answer; an empty script or an empty entry is a cancel.
std::optional<QString> take_answer(std::deque<std::optional<QString>>& script) {
    if (script.empty()) return std::nullopt;
    const QString value = script.front().value_or(QString());
    const bool chosen = script.front().has_value();
    script.pop_front();
    if (!chosen) return std::nullopt;
    return std::optional<QString>(std::in_place, value);
}

}  // namespace

void ScriptedPrompts::show_message(const QString& text, const QString& caption, MessageIcon) {
    messages.push_back({text, caption});
}

std::optional<QString> ScriptedPrompts::choose_save_file(const FileRequest& request) {
    file_requests.push_back(request);
    return take_answer(save_files);
}

std::optional<QString> ScriptedPrompts::choose_open_file(const FileRequest& request) {
    file_requests.push_back(request);
    return take_answer(open_files);
}

void ScriptedPrompts::ask_stop(const StopQuestion& question,
                               std::function<void(StopAnswer)> answer) {
    stop_questions.push_back(question);
    if (hold_stop_questions) {
        held_stop = std::move(answer);
        return;
    }
    StopAnswer a = StopAnswer::cancel;
    if (!stop_answers.empty()) {
        a = stop_answers.front();
        stop_answers.pop_front();
    }
    answer(a);
}

void ScriptedPrompts::close_stop_question() {
    if (!held_stop) return;
    held_stop = nullptr;
    ++stop_questions_closed;
}

std::optional<PageRange> ScriptedPrompts::choose_page_range(const PageRange& full) {
    // The dialog's own rule decides, as "确定" would; a script that runs out abandons.
    PageRange range = full;
    while (!page_range_entries.empty()) {
        const auto [first, last] = page_range_entries.front();
        page_range_entries.pop_front();
        const PageRangeVerdict verdict =
            apply_page_range_entry(range, gbk_from_qt(first), gbk_from_qt(last));
        if (verdict == PageRangeVerdict::accepted) return range;
        page_range_errors.push_back(qt_from_gbk(page_range_error_text(verdict)));
    }
    return std::nullopt;
}

bool ScriptedPrompts::confirm_exit(const QString& note) {
    ++exit_questions;
    exit_notes.push_back(note);
    if (exit_answers.empty()) return false;
    const bool answer = exit_answers.front();
    exit_answers.pop_front();
    return answer;
}

void ScriptedPrompts::show_summary(const CompletionSummary& summary) {
    if (held_stop) ++summaries_over_open_question;
    summaries.push_back(summary);
}

std::vector<QString> ScriptedPrompts::message_texts() const {
    std::vector<QString> texts;
    for (const auto& m : messages) texts.push_back(m.text);
    return texts;
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

WindowRig::WindowRig(const std::filesystem::path& root, NetworkSettings network,
                     CredentialPool credentials, JobStages* stages)
    : paths(root, root / "desktop", root / "config") {
    MainWindowSetup setup;
    setup.paths = &paths;
    setup.options = ensure_options_file(paths);
    setup.credentials = std::move(credentials);
    setup.network = std::move(network);
    setup.prompts = &prompts;
    setup.shell = &shell;
    setup.stages = stages;
    window = std::make_unique<MainWindow>(std::move(setup));
}

WindowRig::~WindowRig() { window.reset(); }

}  // namespace shelf::app_testing
