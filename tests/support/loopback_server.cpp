/*
 * Implements the loopback test servers and the /proc probes. LoopbackServer wraps a cpp-httplib
 * Server or SSLServer. Each route registered through add wraps its handler, so the request is
 * copied into requests_ under mutex_ before the handler runs, and the accessors return copies
 * under the same lock. start binds first, then runs listen_after_bind on thread_ and waits until
 * the worker pool exists and the server reports running; stop, and so the destructor, join that
 * thread. SilentServer runs its own poll loop on a thread, counts accepts and client closes for
 * waiters on changed_, and is woken for shutdown through a pipe.
 */
#include "tests/support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

namespace shelf::testing {

namespace {

// Compares bytes through tolower on unsigned char, so header names match in any ASCII case; names
// of different lengths never match.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Scans linearly and returns the first match in the order of headers. A present header with an
// empty value also returns empty, so has_header is what tells the two apart.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
    }
    return {};
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

// The plain server; configure applies the same connection settings as the TLS constructor.
LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) { configure(); }

// An idle keep-alive connection holds up stop() for the keep-alive time-out: keep it short.
void LoopbackServer::configure() {
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_timeout(1);
    server_->set_keep_alive_max_count(100000);  // the library's default closes after 5
}

// The certificate and key paths go to SSLServer here; start checks is_valid() before binding, so a
// server that cannot use them reports false there.
LoopbackServer::LoopbackServer(const TestCaFiles& tls)
    : server_(
          std::make_unique<httplib::SSLServer>(tls.server_cert.c_str(), tls.server_key.c_str())),
      tls_(true) {
    configure();
}

// Stopping joins the server thread before server_ and the recorded requests are destroyed, since
// that thread runs handlers that use this object.
LoopbackServer::~LoopbackServer() { stop(); }

// Copies the request fields outside the lock and takes mutex_ only for the push, so handlers on
// different pool threads do not wait on each other while copying.
void LoopbackServer::record(const httplib::Request& request) {
    RecordedRequest r;
    r.method = request.method;
    r.path = request.path;
    r.target = request.target;
    r.body = request.body;
    for (const auto& [name, value] : request.headers) {
        // cpp-httplib adds these itself; they did not come from the client.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
            continue;
        }
        r.headers.emplace_back(name, value);
    }
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
}

// The wrapper captures this, so the routes record into this object for as long as the server runs.
// A method name other than the six listed registers nothing.
void LoopbackServer::add(const std::string& method, const std::string& pattern, Handler handler) {
    auto wrapped = [this, handler = std::move(handler)](const httplib::Request& request,
                                                        httplib::Response& response) {
        record(request);
        handler(request, response);
    };
    if (method == "GET") server_->Get(pattern, wrapped);
    if (method == "POST") server_->Post(pattern, wrapped);
    if (method == "PUT") server_->Put(pattern, wrapped);
    if (method == "DELETE") server_->Delete(pattern, wrapped);
    if (method == "PATCH") server_->Patch(pattern, wrapped);
    if (method == "OPTIONS") server_->Options(pattern, wrapped);
}

void LoopbackServer::get(const std::string& pattern, Handler handler) {
    add("GET", pattern, std::move(handler));
}
void LoopbackServer::post(const std::string& pattern, Handler handler) {
    add("POST", pattern, std::move(handler));
}
// The handler is copied rather than moved, because each of the six registrations needs its own
// copy.
void LoopbackServer::any(const std::string& pattern, Handler handler) {
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        add(method, pattern, handler);
    }
}

bool LoopbackServer::start() {
    // A second start on a running server does nothing and reports success.
    if (thread_.joinable()) return true;
    if (!server_->is_valid()) return false;
    port_ = server_->bind_to_any_port("127.0.0.1");
    // A non-positive result from bind_to_any_port means no port was bound; port_ keeps that value.
    if (port_ <= 0) return false;
    // The worker pool is made after the server reports running; signal when it exists so that
    // start() returns with every server thread in place (tests count threads).
    auto pool_ready = std::make_shared<std::promise<void>>();
    auto pool_made = pool_ready->get_future();
    // The factory replaces the library's default task queue so that it can fulfil the promise. The
    // promise is held by shared_ptr because the factory is stored in server_ and outlives this
    // call.
    server_->new_task_queue = [pool_ready]() -> httplib::TaskQueue* {
        auto* pool = new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT);
        pool_ready->set_value();
        return pool;
    };
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Blocks until listen_after_bind, running on thread_, has made the pool.
    pool_made.wait();
    // stop() is only effective once the server runs.
    while (!server_->is_running()) std::this_thread::yield();
    return true;
}

// Does nothing when the server never started or has already been joined, so the destructor may
// follow an explicit stop.
void LoopbackServer::stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

std::string LoopbackServer::base_url() const {
    // port_ is 0 before a successful start, giving port 0 in the URL.
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

RecordedRequest LoopbackServer::last_request() const {
    std::lock_guard lock(mutex_);
    // An empty RecordedRequest stands for no request yet.
    return requests_.empty() ? RecordedRequest{} : requests_.back();
}

std::size_t LoopbackServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LoopbackServer::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// ---------------------------------------------------------------------------------------------

SilentServer::SilentServer() {
    // Any failure below leaves listen_fd_ at -1, so ok() reports false and no thread is started.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back into address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_fds_, O_CLOEXEC) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

// One byte written to the pipe makes poll in run report fds[0], so the loop breaks and the join
// returns. The descriptors are closed only after the join, while nothing else polls them.
SilentServer::~SilentServer() {
    if (thread_.joinable()) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(wake_fds_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : {listen_fd_, wake_fds_[0], wake_fds_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void SilentServer::run() {
    std::vector<int> clients;
    for (;;) {
        // The poll set is rebuilt each round, with the wake pipe at index 0, the listener at 1 and
        // the clients from 2 on.
        std::vector<pollfd> fds{{wake_fds_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (int fd : clients) fds.push_back({fd, POLLIN, 0});
        // A failed poll, for example one interrupted by a signal, is simply retried.
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        // Any event on the wake pipe ends the loop, even when accepts or reads are still pending.
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                clients.push_back(fd);
                std::lock_guard lock(mutex_);
                ++accepted_;
                changed_.notify_all();
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof(buffer));
            // Data is discarded. A read of 0 (the client closed) or an error closes the socket and
            // counts toward closed_by_client.
            if (got > 0) continue;
            ::close(fds[i].fd);
            // The loop walks fds, not clients, so removing the descriptor from clients does not
            // shift the indices being visited.
            clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
            std::lock_guard lock(mutex_);
            ++closed_;
            changed_.notify_all();
        }
    }
    for (int fd : clients) ::close(fd);
}

std::size_t SilentServer::accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

std::size_t SilentServer::closed_by_client() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// wait_for with a predicate rechecks accepted_ under mutex_ and returns the predicate's final
// value. A count already reached returns true at once; a time-out returns false.
bool SilentServer::wait_accepted(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return accepted_ >= count; });
}

bool SilentServer::wait_closed(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return closed_ >= count; });
}

// ---------------------------------------------------------------------------------------------

std::size_t count_open_descriptors() {
    // Errors opening or stepping through /proc/self/fd end the count instead of throwing; without
    // /proc the result is 0.
    std::error_code ec;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++count;
    }
    return count;
}

// Each entry of /proc/self/task is one thread, so the count includes the caller's thread.
std::size_t count_threads() {
    std::error_code ec;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++count;
    }
    return count;
}

std::size_t count_client_sockets_to(int port) {
    std::set<std::string> own_inodes;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code link_error;
        const std::string target = std::filesystem::read_symlink(it->path(), link_error).string();
        if (target.rfind("socket:[", 0) == 0) {
            // A link target of socket:[12345] yields 12345: the 8-character prefix is skipped and
            // the closing bracket dropped.
            own_inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    char remote[32];
    // The remote address must match the table's hex text exactly, with the port as four uppercase
    // hex digits; port 8080 gives 0100007F:1F90.
    std::snprintf(remote, sizeof(remote), "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // column titles
    std::size_t count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote_address, state, queues, timer, retransmits, uid, timeout,
            inode;
        fields >> slot >> local >> remote_address >> state >> queues >> timer >> retransmits >>
            uid >> timeout >> inode;
        // 0A is LISTEN, 07 is CLOSE.
        if (remote_address == remote && state != "0A" && state != "07" && own_inodes.count(inode)) {
            ++count;
        }
    }
    return count;
}

// The probe binds a free port and is stopped and destroyed on return, leaving that port unbound;
// the result is 0 when it could not start.
int unused_loopback_port() {
    LoopbackServer probe;
    return probe.start() ? probe.port() : 0;
}

}  // namespace shelf::testing
