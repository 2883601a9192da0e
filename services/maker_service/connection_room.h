#pragma once

// The service's connections as a whole: how many may be open at once, and which to let go.
// Two things end a connection from outside its event loop: a request head not complete
// within the head timeout of the connect, and a new connection that finds every place taken,
// which cuts the oldest unfinished head to make room for itself.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace shelf {

/// Descriptors the process keeps for itself: standard streams, the listening socket, each
/// event loop's poll and wake-up descriptors, the report database with its journal files,
/// data files being read.
inline constexpr std::size_t RESERVED_DESCRIPTORS = 64;
/// Connections cut to make room stay open until their event loop notices; the HTTP library
/// may hold this many more than the limit meanwhile.
inline constexpr std::size_t CUT_CONNECTIONS_SLACK = 32;

/// How many connections may be open at once: the file limit `file_limit` less the reserve,
/// the room of cut connections and `serving_threads` descriptors per event loop, lowered to
/// `configured` when that is set (above 0) and lower. At least 1.
std::size_t connection_limit_for(std::size_t file_limit, int serving_threads,
                                 std::size_t configured);
/// The process's soft limit of open files (RLIMIT_NOFILE), capped to what fits a size_t.
std::size_t process_file_limit();

class ConnectionRoom {
public:
    using Clock = std::chrono::steady_clock;
    /// Told (outside the room's lock) how many unfinished heads were cut to make room since it
    /// was told last; at most once per report interval.
    using CutReport = std::function<void(std::size_t cut, std::size_t limit)>;

    ConnectionRoom(std::chrono::seconds head_timeout, std::size_t limit, CutReport report = {});
    ~ConnectionRoom();
    ConnectionRoom(const ConnectionRoom&) = delete;
    ConnectionRoom& operator=(const ConnectionRoom&) = delete;

    /// Starts and stops the thread that cuts heads past their time.
    void start();
    void stop();

    /// A new connection on descriptor `fd`. When this makes one more than the limit, the
    /// connection with the oldest unfinished head (this one when it is the only one) is cut.
    void opened(const void* connection, int fd);
    /// Its head arrived: neither the head timeout nor a newcomer will cut it.
    void head_done(const void* connection);
    /// It ended (whoever ended it).
    void closed(const void* connection);

    std::size_t limit() const { return limit_; }
    /// Heads cut to make room since the start.
    std::size_t cut_for_room() const;

private:
    struct Entry {
        int fd;
        Clock::time_point connected;
        bool head_pending = true;
        bool cut = false;
    };
    using HeadKey = std::pair<Clock::time_point, const void*>;

    void run();
    /// Shuts the connection's socket down; its event loop then sees the end of the stream and
    /// drops it. Called with the lock held.
    void cut(const void* connection, Entry& entry);

    const std::chrono::seconds head_timeout_;
    const std::size_t limit_;
    CutReport report_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unordered_map<const void*, Entry> open_;
    std::set<HeadKey> pending_heads_;  ///< by connect time, oldest first
    std::size_t live_ = 0;             ///< open and not cut
    std::size_t cut_for_room_ = 0;
    std::size_t cut_reported_ = 0;
    std::thread sweeper_;
};

}  // namespace shelf
