#include "services/maker_service/connection_room.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <limits>

namespace shelf {

namespace {

constexpr auto SWEEP_INTERVAL = std::chrono::milliseconds(200);
// A crowd that keeps the room full cuts heads all the time: it is reported once a minute.
constexpr auto CUT_REPORT_INTERVAL = std::chrono::seconds(60);

}  // namespace

std::size_t connection_limit_for(std::size_t file_limit, int serving_threads,
                                 std::size_t configured) {
    const std::size_t kept = RESERVED_DESCRIPTORS + CUT_CONNECTIONS_SLACK +
                             static_cast<std::size_t>(std::max(serving_threads, 0)) * 2;
    std::size_t limit = file_limit > kept ? file_limit - kept : 1;
    if (configured > 0) limit = std::min(limit, configured);
    return std::max<std::size_t>(limit, 1);
}

std::size_t process_file_limit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 1024;  // the usual soft limit
    if (files.rlim_cur == RLIM_INFINITY ||
        files.rlim_cur > std::numeric_limits<std::size_t>::max() / 2)
        return std::numeric_limits<std::size_t>::max() / 2;
    return static_cast<std::size_t>(files.rlim_cur);
}

ConnectionRoom::ConnectionRoom(std::chrono::seconds head_timeout, std::size_t limit,
                               CutReport report)
    : head_timeout_(head_timeout),
      limit_(std::max<std::size_t>(limit, 1)),
      report_(std::move(report)) {}

ConnectionRoom::~ConnectionRoom() { stop(); }

void ConnectionRoom::start() {
    std::lock_guard lock(mutex_);
    if (sweeper_.joinable()) return;
    stopping_ = false;
    sweeper_ = std::thread([this] { run(); });
}

void ConnectionRoom::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
    std::lock_guard lock(mutex_);
    open_.clear();
    pending_heads_.clear();
    live_ = 0;
}

void ConnectionRoom::cut(const void* connection, Entry& entry) {
    // The HTTP library closes the descriptor only after reporting the connection closed,
    // which waits for this lock: the descriptor is still this connection's.
    ::shutdown(entry.fd, SHUT_RDWR);
    if (entry.head_pending) pending_heads_.erase({entry.connected, connection});
    entry.head_pending = false;
    entry.cut = true;
    --live_;
}

void ConnectionRoom::opened(const void* connection, int fd) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    const auto [at, added] = open_.try_emplace(connection, Entry{fd, now});
    if (!added) return;
    pending_heads_.emplace(now, connection);
    ++live_;
    if (live_ <= limit_) return;
    // Every place is taken: the head that has taken longest so far goes. A client that sends
    // its request at once is answered before it could be the oldest.
    const void* oldest = pending_heads_.begin()->second;
    cut(oldest, open_.at(oldest));
    if (oldest != connection) ++cut_for_room_;
}

void ConnectionRoom::head_done(const void* connection) {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(connection);
    if (found == open_.end() || !found->second.head_pending) return;
    pending_heads_.erase({found->second.connected, connection});
    found->second.head_pending = false;
}

void ConnectionRoom::closed(const void* connection) {
    std::lock_guard lock(mutex_);
    const auto found = open_.find(connection);
    if (found == open_.end()) return;
    if (!found->second.cut) {
        if (found->second.head_pending) pending_heads_.erase({found->second.connected, connection});
        --live_;
    }
    open_.erase(found);
}

std::size_t ConnectionRoom::cut_for_room() const {
    std::lock_guard lock(mutex_);
    return cut_for_room_;
}

void ConnectionRoom::run() {
    std::unique_lock lock(mutex_);
    auto next_report = Clock::now();
    while (!stopping_) {
        wake_.wait_for(lock, SWEEP_INTERVAL);
        const auto now = Clock::now();
        // The whole head must be there within its time of the connect, however it trickles
        // in: the library's own timeout restarts with every byte.
        while (!pending_heads_.empty() && pending_heads_.begin()->first + head_timeout_ <= now) {
            const void* connection = pending_heads_.begin()->second;
            cut(connection, open_.at(connection));
        }
        if (report_ && cut_for_room_ > cut_reported_ && now >= next_report) {
            const std::size_t cut = cut_for_room_ - cut_reported_;
            cut_reported_ = cut_for_room_;
            next_report = now + CUT_REPORT_INTERVAL;
            lock.unlock();
            report_(cut, limit_);
            lock.lock();
        }
    }
}

}  // namespace shelf
