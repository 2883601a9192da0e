#include "cli/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace shelf::cli {

std::string display_text(const Text& gbk_line) {
    std::string text = gbk_to_utf8(gbk_line);
    text = replace_all(text, "\r\n", "\n");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

Console::Console(bool interactive, std::FILE* err) : interactive_(interactive), err_(err) {}

bool Console::open_log(const std::filesystem::path& file, std::string& reason) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) {
        reason = std::strerror(errno);
        return false;
    }
    std::lock_guard lock(mutex_);
    log_ = std::move(out);
    log_path_ = file;
    return true;
}

std::filesystem::path Console::log_path() const {
    std::lock_guard lock(mutex_);
    return log_path_;
}

void Console::clear_status_locked() {
    if (!interactive_ || status_.empty()) return;
    std::fputs("\r\033[K", err_);
    status_.clear();
}

void Console::progress(const Text& gbk_line) {
    const std::string text = display_text(gbk_line) + "\n";
    std::lock_guard lock(mutex_);
    if (log_.is_open()) {
        log_ << text;
        log_.flush();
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
    std::fputs((utf8_line + "\n").c_str(), err_);
    if (!saved.empty()) {
        std::fputs(saved.c_str(), err_);
        status_ = saved;
    }
    std::fflush(err_);
}

void Console::say_gbk(const Text& gbk_line) { say(display_text(gbk_line)); }

void Console::status(const std::string& utf8_line) {
    if (!interactive_) return;
    std::lock_guard lock(mutex_);
    std::fputs("\r\033[K", err_);
    std::fputs(utf8_line.c_str(), err_);
    std::fflush(err_);
    status_ = utf8_line.empty() ? std::string() : utf8_line;
}

void Console::clear_status() {
    std::lock_guard lock(mutex_);
    clear_status_locked();
    std::fflush(err_);
}

int Console::width() const {
    winsize size{};
    if (ioctl(fileno(err_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace shelf::cli
