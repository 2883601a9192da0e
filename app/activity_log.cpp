/*
 * Collects log lines from any thread under a mutex and appends them to a read-only text box in
 * batches. append_line queues a line and posts a queued flush only when none is already waiting.
 * flush runs on the widget's thread, takes every pending line, converts the joined GBK text, turns
 * all line ends into LF and inserts it at the end of the document.
 */
#include "app/activity_log.h"

#include <QMetaObject>
#include <QScrollBar>
#include <QTextCursor>

#include "app/qt_text.h"
#include "app/ui_texts.h"

namespace shelf {

ActivityLog::ActivityLog(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    QString intro = ui(ui_texts::LOG_INTRO);
    // Line ends become LF here too, so the intro matches the text that flush appends.
    intro.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(intro);
}

void ActivityLog::append_line(const Text& line) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(line);
        ++received_;
        // Only the caller that finds no flush scheduled posts one; later callers before it runs
        // just add to pending_ and are covered by that same flush.
        schedule = !flush_scheduled_;
        flush_scheduled_ = true;
    }
    if (schedule) QMetaObject::invokeMethod(this, &ActivityLog::flush, Qt::QueuedConnection);
}

void ActivityLog::flush() {
    std::vector<Text> lines;
    {
        std::lock_guard lock(mutex_);
        lines.swap(pending_);
        flush_scheduled_ = false;
    }
    if (lines.empty()) return;
    ++flushes_;
    Text joined;
    for (const Text& line : lines) joined += line;
    QString text = qt_from_gbk(joined);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    // New progress shows at once, as appending at the caret of an edit box does.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

std::size_t ActivityLog::lines_received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

}  // namespace shelf
