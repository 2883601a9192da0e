/*
 * Console serialises everything it writes behind one mutex. Progress lines go to an optional log
 * file, whose byte count is tracked so it can be rotated, and reach standard error only when it is
 * not a terminal. say and status share one redrawn status line, which say clears and puts back
 * around each message. Nothing is logged until open_log succeeds.
 */
#include "cli/console.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "cli/terminal_text.h"
#include "text/platform.h"

namespace shelf::cli {

// For example GBK "a\r\nb\r\n" becomes "a\nb": line ends are normalised first, then every trailing
// LF or CR is dropped.
std::string display_text(const Text& gbk_line) {
    std::string text = gbk_to_utf8(gbk_line);
    text = replace_all(text, "\r\n", "\n");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

Console::Console(bool interactive, std::FILE* err) : interactive_(interactive), err_(err) {}

void rotate_log_files(const std::filesystem::path& file, int keep) {
    std::error_code ec;
    auto numbered = [&](int n) {
        std::filesystem::path p = file;
        p += "." + std::to_string(n);
        return p;
    };
    // With keep below 1 no numbered copies are kept, so the log itself is just removed.
    if (keep < 1) {
        std::filesystem::remove(file, ec);
        return;
    }
    // Shifting from the oldest down, keep 3 removes .3, renames .2 to .3 and .1 to .2, then the
    // file to .1; errors land in ec, so missing numbers are simply skipped.
    std::filesystem::remove(numbered(keep), ec);
    for (int n = keep - 1; n >= 1; --n) std::filesystem::rename(numbered(n), numbered(n + 1), ec);
    std::filesystem::rename(file, numbered(1), ec);
}

bool Console::open_log(const std::filesystem::path& file, std::string& reason,
                       LogRotation rotation) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // A missing file sets ec, so it is not rotated and log_bytes_ later starts from the real size.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size >= rotation.max_bytes) rotate_log_files(file, rotation.keep);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) {
        reason = std::strerror(errno);
        return false;
    }
    // The file is opened before the lock is taken; only the swap into the members happens under
    // the mutex.
    std::lock_guard lock(mutex_);
    log_ = std::move(out);
    log_path_ = file;
    rotation_ = rotation;
    log_bytes_ = std::filesystem::file_size(file, ec);
    if (ec) log_bytes_ = 0;
    return true;
}

void Console::rotate_if_full_locked() {
    if (log_bytes_ < rotation_.max_bytes) return;
    log_.close();
    rotate_log_files(log_path_, rotation_.keep);
    log_.open(log_path_, std::ios::binary | std::ios::app);
    log_bytes_ = 0;
}

std::filesystem::path Console::log_path() const {
    std::lock_guard lock(mutex_);
    return log_path_;
}

// A carriage return followed by erase-to-end-of-line wipes the status line in place; callers must
// already hold mutex_.
void Console::clear_status_locked() {
    if (!interactive_ || status_.empty()) return;
    std::fputs("\r\033[K", err_);
    status_.clear();
}

void Console::progress(const Text& gbk_line) {
    const std::string text = strip_terminal_controls(display_text(gbk_line)) + "\n";
    std::lock_guard lock(mutex_);
    if (log_.is_open()) {
        log_ << text;
        log_.flush();
        // Rotation is checked after the write, so the file can pass max_bytes by up to one line.
        log_bytes_ += text.size();
        rotate_if_full_locked();
    }
    if (!interactive_) {
        std::fputs(text.c_str(), err_);
        std::fflush(err_);
    }
}

void Console::say(const std::string& utf8_line) {
    std::lock_guard lock(mutex_);
    const std::string saved = status_;
    clear_status_locked();
    std::fputs((strip_terminal_controls(utf8_line) + "\n").c_str(), err_);
    // The status is redrawn without a line end, so it stays on the line where the cursor sits.
    if (!saved.empty()) {
        std::fputs(saved.c_str(), err_);
        status_ = saved;
    }
    std::fflush(err_);
}

void Console::say_gbk(const Text& gbk_line) { say(display_text(gbk_line)); }

void Console::status(const std::string& utf8_line) {
    if (!interactive_) return;
    // A line end would break the redraw in place as surely as an escape would.
    std::string line = strip_terminal_controls(utf8_line);
    std::erase(line, '\n');
    std::lock_guard lock(mutex_);
    std::fputs("\r\033[K", err_);
    std::fputs(line.c_str(), err_);
    std::fflush(err_);
    status_ = line;
}

void Console::clear_status() {
    std::lock_guard lock(mutex_);
    clear_status_locked();
    std::fflush(err_);
}

int Console::width() const {
    const int columns = platform::terminal_columns(err_);
    return columns > 0 ? columns : 80;
}

}  // namespace shelf::cli
