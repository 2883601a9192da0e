#pragma once

// Real proxies from the system's packages on loopback for the proxy tests: tinyproxy (HTTP,
// with CONNECT) and dante's danted (SOCKS5), each with its own configuration and log in a
// temporary folder, on a free port, stopped when the object goes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_server.h"
#include "text/file_io.h"

extern char** environ;

namespace shelf::testing {

class ProxyProcess {
public:
    enum class Kind { http, socks5 };

    /// Starts the proxy; on failure `problem()` says why (the program is missing, it did not
    /// listen).
    ProxyProcess(Kind kind, const std::filesystem::path& folder) : kind_(kind) {
        const std::string program = kind == Kind::http ? "/usr/bin/tinyproxy" : "/usr/sbin/danted";
        if (!std::filesystem::exists(program)) {
            problem_ = program + " is not installed (scripts/install-deps installs it)";
            return;
        }
        port_ = free_port();
        log_ = folder / (kind == Kind::http ? "tinyproxy.log" : "danted.log");
        const auto config = folder / (kind == Kind::http ? "tinyproxy.conf" : "danted.conf");
        std::ofstream out(config);
        std::vector<std::string> args;
        if (kind == Kind::http) {
            out << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\n"
                << "LogFile \"" << log_.string() << "\"\nMaxClients 64\nAllow 127.0.0.1\n";
            args = {program, "-d", "-c", config.string()};
        } else {
            out << "logoutput: " << log_.string() << "\ninternal: 127.0.0.1 port = " << port_
                << "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n";
            // Only root may switch users; unprivileged, the server runs as the caller.
            if (geteuid() == 0) out << "user.privileged: root\nuser.unprivileged: nobody\n";
            out << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: connect }\n"
                << "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 log: connect }\n";
            args = {program, "-f", config.string(), "-N", "1",
                    "-p", (folder / "danted.pid").string()};
        }
        out.close();
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string console = (folder / "proxy-console.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // Its own process group, so that stopping it also stops the workers it forks.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (pid_ <= 0 || !wait_for_listener()) {
            problem_ = program + " did not start on 127.0.0.1:" + std::to_string(port_) + ": " +
                       read_whole_file(console).value_or("");
            stop();
        }
    }
    ~ProxyProcess() { stop(); }
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    const std::string& problem() const { return problem_; }
    int port() const { return port_; }
    /// The proxy in curl's syntax.
    std::string address() const {
        return (kind_ == Kind::http ? "http://127.0.0.1:" : "socks5h://127.0.0.1:") +
               std::to_string(port_);
    }
    std::string log() const { return read_whole_file(log_).value_or(""); }

    static int free_port() {
        LoopbackServer probe;
        return probe.start() ? probe.port() : 0;
    }

private:
    bool wait_for_listener() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            httplib::Client probe("127.0.0.1", port_);
            probe.set_connection_timeout(std::chrono::milliseconds(200));
            // Any answer, even an error page or a dropped line after connecting, means it listens.
            auto result = probe.Get("/");
            if (result || result.error() != httplib::Error::Connection) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // The proxy's own children of the same group may hold its port a moment longer: a
        // stopped proxy is one whose port refuses.
        for (int tries = 0; tries < 100 && port_accepts(); ++tries) usleep(50 * 1000);
    }

    bool port_accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool accepted =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return accepted;
    }

    Kind kind_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::filesystem::path log_;
    std::string problem_;
};

}  // namespace shelf::testing
