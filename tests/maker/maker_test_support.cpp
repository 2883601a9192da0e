/*
 * Helpers for the maker tests. They build sample credential pools and their file text, list ZIP
 * members by writing the bytes to a scratch file for minizip, read report rows straight from the
 * SQLite file, find a free loopback port and open raw sockets for hand-made requests.
 * RunningMakerService sets up a temporary folder with a credentials file, a data folder and a
 * database, then starts a MakerServer on a system-chosen port with a fixed clock. It gathers the
 * server's log lines under a mutex and stops the server when it is destroyed.
 */
#include "tests/maker/maker_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace shelf::testing {

// Worked example: n = 0 gives number "10", key "12335610" and secret "Sec10" followed by 27 'a',
// which is 32 characters. Keys use only the last two digits, so they stay distinct for up to 100
// entries (n = 90 gives "100", so key suffix "00"). The secret stays 32 characters long.
CredentialPool sample_pool(std::size_t count) {
    CredentialPool pool;
    for (std::size_t n = 0; n < count; ++n) {
        const std::string number = std::to_string(10 + n);
        ApiCredential credential;
        credential.key = "123356" + number.substr(number.size() - 2);
        credential.secret =
            "Sec" + number + std::string(32 - 3 - number.size(), static_cast<char>('a' + n % 26));
        pool.push_back(credential);
    }
    return pool;
}

std::string credentials_file_text(const CredentialPool& pool) {
    // Starts with a comment line and a blank line, so the service's reader sees both before the
    // key and secret lines.
    std::string text = "# key secret\n\n";
    for (const ApiCredential& c : pool) text += c.key + "  " + c.secret + "\n";
    return text;
}

std::map<std::string, std::string> unzip_members(const std::string& archive,
                                                 const std::filesystem::path& scratch_folder) {
    // A static counter gives each call its own file name, so repeated or concurrent calls sharing
    // a folder do not overwrite each other.
    static std::atomic<int> counter{0};
    const auto path = scratch_folder / ("archive-" + std::to_string(counter++) + ".zip");
    write_file_bytes(path, archive);
    std::map<std::string, std::string> members;
    unzFile zip = unzOpen64(path.c_str());
    // Bytes that minizip cannot open as an archive give an empty map.
    if (!zip) return members;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            break;
        if (unzOpenCurrentFile(zip) != UNZ_OK) break;
        // Sized from the member header. The string is then cut to what was actually read.
        std::string content(static_cast<std::size_t>(info.uncompressed_size), '\0');
        // Zero-length members skip the read and stay empty strings.
        const int read =
            content.empty()
                ? 0
                : unzReadCurrentFile(zip, content.data(), static_cast<unsigned>(content.size()));
        unzCloseCurrentFile(zip);
        // A read error stops the walk and keeps the members read before it.
        if (read < 0) break;
        content.resize(static_cast<std::size_t>(read));
        members[name] = content;
    }
    unzClose(zip);
    return members;
}

std::vector<std::string> report_rows(const std::filesystem::path& db_file) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    // Opened read-only without the create flag, so a missing file fails instead of creating an
    // empty database.
    if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // The handle is closed even on failure, because sqlite3_open_v2 can hand one back when it
        // fails.
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << db_file;
        return rows;
    }
    sqlite3_stmt* statement = nullptr;
    // Joins the four columns with '|' into one text per row. Ordering by id gives insertion order.
    if (sqlite3_prepare_v2(
            db,
            "SELECT item_id || '|' || category_id || '|' || reported_at || '|' || client"
            " FROM missing_category_reports ORDER BY id",
            -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    } else {
        ADD_FAILURE() << "report table unreadable: " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Binds port 0 on loopback, reads the port the system assigned and closes the socket. The port is
// only known to be free at that moment.
int unused_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Binds the socket to `from` before connecting, so the service sees that source address. On any
// failure the socket is closed and fd_ set to -1, so ok() reports false.
RawConnection::RawConnection(int port, const char* from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &address.sin_addr);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. Returns true only when the whole buffer
// went out in one call.
bool RawConnection::send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

bool RawConnection::answered_within(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

// Reads until no data arrives within `wait`, or until recv reports a close (0) or an error.
std::string RawConnection::read_all(std::chrono::milliseconds wait) {
    std::string answer;
    char buffer[4096];
    while (answered_within(wait)) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer;
}

// The three status digits start at offset 9. For example, "HTTP/1.1 404 Not Found" gives 404.
int status_of(const std::string& answer) {
    if (!answer.starts_with("HTTP/1.") || answer.size() < 12) return 0;
    return std::atoi(answer.c_str() + 9);
}

// folder_ is declared before data_dir_ and db_file_, so it exists when their initializers use it.
RunningMakerService::RunningMakerService(const CredentialPool& pool, LocalTime now,
                                         const ConnectionLimits& limits)
    : data_dir_(folder_ / "data"), db_file_(folder_ / "reports.sqlite"), clock_(now) {
    std::filesystem::create_directories(data_dir_);
    write_file_bytes(folder_ / "credentials.txt", credentials_file_text(pool));
    MakerServiceOptions options;
    // Port 0 lets the system choose a port, and start returns the port actually bound.
    options.port = 0;
    options.credentials_file = folder_ / "credentials.txt";
    options.data_dir = data_dir_;
    options.db_file = db_file_;
    options.limits = limits;
    // Server threads call the log callback, hence the mutex shared with log_lines.
    MakerServer::Open opened = MakerServer::open(options, clock_, [this](const std::string& line) {
        std::lock_guard lock(log_mutex_);
        log_.push_back(line);
    });
    // On failure the test is marked failed, server_ stays null and port_ stays -1.
    if (!opened.server) {
        ADD_FAILURE() << opened.error;
        return;
    }
    server_ = std::move(opened.server);
    port_ = server_->start();
    EXPECT_GT(port_, 0);
}

RunningMakerService::~RunningMakerService() {
    if (server_) server_->stop();
}

std::vector<std::string> RunningMakerService::log_lines() const {
    std::lock_guard lock(log_mutex_);
    return log_;
}

std::string RunningMakerService::service_base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/cvtk_api/";
}

}  // namespace shelf::testing
