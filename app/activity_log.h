#pragma once

// The `ActivityLog`: the multi-line box of the "操作记录" tab. Lines may come from any
// thread; they are collected under a lock and appended in one piece by a single queued
// flush, so a job of a thousand items costs the user-interface thread a handful of appends
// per event-loop turn rather than one event per line.

#include <QPlainTextEdit>
#include <mutex>
#include <vector>

#include "text/gbk_text.h"

namespace shelf {

class ActivityLog : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ActivityLog(QWidget* parent = nullptr);

    /// Appends one GBK line (ended by CR LF); callable from any thread, never waits for the
    /// user-interface thread.
    void append_line(const Text& line);
    /// Appends what is pending now (runs queued on the user-interface thread).
    void flush();
    /// Lines handed in so far, flushed or not (for tests and the screenshot script).
    std::size_t lines_received() const;
    /// Appends made to the box so far (each carries every line pending at that moment).
    std::size_t flushes() const { return flushes_; }

private:
    mutable std::mutex mutex_;
    std::vector<Text> pending_;
    bool flush_scheduled_ = false;
    std::size_t received_ = 0;
    std::size_t flushes_ = 0;
};

}  // namespace shelf
