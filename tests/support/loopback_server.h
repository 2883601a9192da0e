#pragma once

// Loopback servers for network tests (library shelf_test_server, no GoogleTest inside):
// - LoopbackServer: cpp-httplib over HTTP or HTTPS on 127.0.0.1 and a free port, recording
//   every request that reaches a route (method, target, headers, body) before its handler runs;
// - SilentServer: accepts connections and never answers, counting connections the client
//   closed, for deadline and cancellation tests;
// - probes of the process's open descriptors and threads.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_ca.h"

namespace shelf::testing {

struct RecordedRequest {
    std::string method;
    std::string path;    ///< without the query
    std::string target;  ///< path and query as sent
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  ///< in name order

    /// First value of a header (name in any case); empty when absent.
    std::string header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
    bool has_header(std::string_view name) const { return header_count(name) > 0; }
};

class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    /// A plain HTTP server.
    LoopbackServer();
    /// An HTTPS server presenting the test CA's server certificate.
    explicit LoopbackServer(const TestCaFiles& tls);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    /// Routes (register before `start`); the pattern is a cpp-httplib regular expression.
    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    /// Any method (GET, POST, PUT, DELETE, PATCH, OPTIONS) on the pattern.
    void any(const std::string& pattern, Handler handler);

    /// Binds 127.0.0.1 on a free port and serves on a thread of its own. False on failure.
    /// Idle keep-alive connections are closed after a second; a client that keeps
    /// connections for reuse should drop them before `stop` so that it returns at once.
    bool start();
    void stop();
    int port() const { return port_; }
    bool is_tls() const { return tls_; }
    /// "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
    std::string base_url() const;

    std::vector<RecordedRequest> requests() const;
    RecordedRequest last_request() const;
    std::size_t request_count() const;
    void clear_requests();

    httplib::Server& server() { return *server_; }

private:
    void configure();
    void add(const std::string& method, const std::string& pattern, Handler handler);
    void record(const httplib::Request& request);

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

/// Accepts on 127.0.0.1 and a free port, reads and discards what arrives, never answers.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool ok() const { return listen_fd_ >= 0; }
    int port() const { return port_; }
    std::size_t accepted() const;
    /// Connections whose client end has been closed.
    std::size_t closed_by_client() const;
    /// Waits (bounded) until at least `count` connections were accepted / closed by the client.
    bool wait_accepted(std::size_t count, std::chrono::milliseconds limit) const;
    bool wait_closed(std::size_t count, std::chrono::milliseconds limit) const;

private:
    void run();

    int listen_fd_ = -1;
    int wake_fds_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::size_t accepted_ = 0;
    std::size_t closed_ = 0;
};

/// A loopback port with nothing listening on it (bound and released at once): a proxy or a
/// server that is not there.
int unused_loopback_port();

/// Open file descriptors of this process (sockets included).
std::size_t count_open_descriptors();
/// Threads of this process.
std::size_t count_threads();
/// Sockets of this process in the TCP table connected to 127.0.0.1:`port` (any state but
/// listening and closed).
std::size_t count_client_sockets_to(int port);

}  // namespace shelf::testing
