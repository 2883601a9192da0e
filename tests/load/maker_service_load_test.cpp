// What the maker service needs to hold a burst of clients: a long listening queue (each
// request is a fresh connection) and reports that do not sync the disk one by one while an
// event loop waits.

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/maker_service/report_store.h"
#include "tests/maker/maker_test_support.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

/// The queue length the kernel granted the IPv4 TCP socket listening on `port` (asked through
/// sock_diag, which reports it for listeners); nullopt when the kernel does not answer.
std::optional<unsigned> listen_queue_length(int port) {
    const int sock = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (sock < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = 1u << TCP_LISTEN;
    std::optional<unsigned> found;
    if (::send(sock, &message, sizeof message, 0) == static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char buffer[16384];
        bool done = false;
        while (!done) {
            const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            auto left = static_cast<unsigned>(got);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
                 h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                    done = true;
                    break;
                }
                const auto* entry = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                if (ntohs(entry->id.idiag_sport) == port) found = entry->idiag_wqueue;
            }
        }
    }
    ::close(sock);
    return found;
}

unsigned somaxconn() {
    std::ifstream in("/proc/sys/net/core/somaxconn");
    unsigned value = 4096;
    in >> value;
    return value;
}

TEST(MakerServiceUnderLoad, ListeningQueueHoldsABurstOfConnects) {
    testing::RunningMakerService service(testing::sample_pool(3));
    ASSERT_GT(service.port(), 0);
    const auto queue = listen_queue_length(service.port());
    if (!queue) GTEST_SKIP() << "the kernel does not report listening sockets here";
    EXPECT_EQ(*queue, std::min(static_cast<unsigned>(LISTEN_BACKLOG), somaxconn()));
    EXPECT_GE(*queue, 64u);  // the burst the load test sends
}

int connect_silently(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock >= 0 && ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

// The bound sits above the service's idle limit and below the 5 s the simulator's harness
// grants a stopping maker-service.
constexpr auto SILENCE_BOUND = std::chrono::milliseconds(4500);

TEST(MakerServiceUnderLoad, SilentConnectionsAreDroppedSoonAndDoNotHoldUpTheStop) {
    static_assert(std::chrono::seconds(ConnectionLimits{}.idle_timeout_s) < SILENCE_BOUND);
    testing::RunningMakerService service(testing::sample_pool(3));
    ASSERT_GT(service.port(), 0);
    // More silent clients than serving threads (and than the per-peer limit lets in).
    std::vector<int> silent;
    for (int n = 0; n < 16; ++n) silent.push_back(connect_silently(service.port()));
    ASSERT_TRUE(std::none_of(silent.begin(), silent.end(), [](int s) { return s < 0; }));

    const auto start = std::chrono::steady_clock::now();
    timeval limit{5, 0};
    ::setsockopt(silent.front(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte = 0;
    EXPECT_EQ(::recv(silent.front(), &byte, 1, 0), 0) << "the service never closed it";
    EXPECT_LT(std::chrono::steady_clock::now() - start, SILENCE_BOUND);

    // A stop asked while every serving thread waits on a silent client.
    for (int n = 0; n < 8; ++n) silent.push_back(connect_silently(service.port()));
    const auto stopping = std::chrono::steady_clock::now();
    service.server().stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, SILENCE_BOUND);
    for (int s : silent) ::close(s);
}

std::string query_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return text;
}

TEST(MakerServiceUnderLoad, ConcurrentReportsAllLandAndReadersSeeThemAtOnce) {
    testing::TempDir folder;
    const auto path = folder / "reports.sqlite";
    ReportStore::Open opened = ReportStore::open(path);
    ASSERT_TRUE(opened.store) << opened.error;

    constexpr int THREADS = 8, EACH = 25;
    std::vector<int> stored(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < EACH; ++n)
                if (opened.store->add({std::to_string(t * 1000 + n), "50008055",
                                       "2024-05-17 10:00:00", "127.0.0.1"}))
                    ++stored[t];
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(stored[t], EACH);

    // Another process reading the file while the service runs sees every committed report;
    // the file keeps its write-ahead log, which commits without a sync per report.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(query_text(reader, "SELECT count(*) FROM missing_category_reports"),
              std::to_string(THREADS * EACH));
    EXPECT_EQ(query_text(reader, "PRAGMA journal_mode"), "wal");
    sqlite3_close(reader);

    opened.store.reset();
    ReportStore::Open again = ReportStore::open(path);
    ASSERT_TRUE(again.store) << again.error;
    EXPECT_EQ(again.store->all().size(), static_cast<std::size_t>(THREADS * EACH));
}

}  // namespace
}  // namespace shelf
