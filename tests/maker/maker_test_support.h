#pragma once

// Shared pieces of the maker tests: credential pools, files, ZIP reading and a running
// maker service in a temporary folder.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "maker/credential.h"
#include "services/maker_service/maker_server.h"
#include "tests/support/temp_dir.h"
#include "text/time_text.h"

namespace shelf::testing {

/// `count` valid credentials; every key carries release "356" in characters 4 to 6.
CredentialPool sample_pool(std::size_t count);
/// The credentials file form of `pool`.
std::string credentials_file_text(const CredentialPool& pool);
/// Every member of a ZIP archive given as bytes, read with minizip's unzip; empty when the
/// bytes are not an archive.
std::map<std::string, std::string> unzip_members(const std::string& archive,
                                                 const std::filesystem::path& scratch_folder);

/// Rows of the report table, read straight from the SQLite file ("item|category|time|client").
std::vector<std::string> report_rows(const std::filesystem::path& db_file);

/// A loopback port on which nothing listens (free a moment ago).
int unused_loopback_port();

/// A plain connection to the service on `port` from the loopback address `from`.
class RawConnection {
public:
    explicit RawConnection(int port, const char* from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    /// Whether the service has sent something or closed the connection, within `wait`.
    bool answered_within(std::chrono::milliseconds wait);
    /// Everything the service sends until it closes, waiting at most `wait` for each piece.
    std::string read_all(std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

private:
    int fd_ = -1;
};

/// The status of an HTTP answer, 0 when there is none.
int status_of(const std::string& answer);

/// A maker service on a free loopback port, with its own folder, pool and clock.
class RunningMakerService {
public:
    explicit RunningMakerService(const CredentialPool& pool,
                                 LocalTime now = {2024, 5, 17, 10, 0, 0},
                                 const ConnectionLimits& limits = {});
    ~RunningMakerService();

    const std::filesystem::path& data_dir() const { return data_dir_; }
    const std::filesystem::path& db_file() const { return db_file_; }
    int port() const { return port_; }
    /// "http://127.0.0.1:PORT/cvtk_api/"
    std::string service_base() const;
    FixedClock& clock() { return clock_; }
    MakerServer& server() { return *server_; }
    /// The log so far; complete once the server is stopped.
    std::vector<std::string> log_lines() const;

private:
    TempDir folder_;
    std::filesystem::path data_dir_;
    std::filesystem::path db_file_;
    FixedClock clock_;
    mutable std::mutex log_mutex_;
    std::vector<std::string> log_;
    std::unique_ptr<MakerServer> server_;
    int port_ = -1;
};

}  // namespace shelf::testing
