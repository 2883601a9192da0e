#pragma once

// Where the headless front end writes. Texts of the core are GBK and become UTF-8 here, at the
// edge. On a terminal the progress lines of the activity log go to a log file and standard
// error shows one status line that is redrawn in place; otherwise the progress lines go to
// standard error (and to the log file when one is open). Whatever is written, to the terminal
// or the log file, is first cleaned of terminal controls (cli/terminal_text.h).
//
// Thread-safe: worker threads write progress lines while the main thread redraws the status.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "text/gbk_text.h"

namespace shelf::cli {

/// How the log file is kept from growing without end: past `max_bytes` it becomes
/// "<log>.1" (the older ones "<log>.2" … up to `keep`) and a new one starts.
struct LogRotation {
    std::uintmax_t max_bytes = 5u * 1024u * 1024u;
    int keep = 3;
};

/// Moves `file` to "<file>.1" (and each older one a number up, the oldest past `keep` gone).
void rotate_log_files(const std::filesystem::path& file, int keep);

class Console {
public:
    /// `interactive`: standard error is a terminal that shows the status line.
    explicit Console(bool interactive, std::FILE* err = stderr);

    bool interactive() const { return interactive_; }

    /// Appends the progress lines to `file` from now on (creating its folder). False, with
    /// `reason`, when it cannot be opened.
    bool open_log(const std::filesystem::path& file, std::string& reason,
                  LogRotation rotation = {});
    std::filesystem::path log_path() const;

    /// One line of the activity log (GBK, ended by CR LF).
    void progress(const Text& gbk_line);
    /// A line for the person at the terminal (UTF-8, without line end); always shown.
    void say(const std::string& utf8_line);
    /// A GBK line for the person at the terminal.
    void say_gbk(const Text& gbk_line);
    /// Redraws the status line (interactive only; otherwise nothing).
    void status(const std::string& utf8_line);
    /// Removes the status line.
    void clear_status();

    /// Columns of the terminal (80 when unknown).
    int width() const;

private:
    void clear_status_locked();

    const bool interactive_;
    std::FILE* err_;
    mutable std::mutex mutex_;
    void rotate_if_full_locked();

    std::ofstream log_;
    std::filesystem::path log_path_;
    LogRotation rotation_;
    std::uintmax_t log_bytes_ = 0;  ///< size of the open log file
    std::string status_;  ///< the status line on screen ("" when none)
};

/// GBK line with CR LF ends into UTF-8 with LF ends, without the final line end.
std::string display_text(const Text& gbk_line);

}  // namespace shelf::cli
