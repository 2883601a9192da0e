#pragma once

// The maker service: "353logo.php" hands out the credential pool, "down.php" a category
// archive, "mem.php" stores a missing-category report. `MakerServiceCore` answers the three
// files without HTTP; `MakerServer` puts them on a socket (libmicrohttpd, event-driven, with
// the limits of `ConnectionLimits` enforced while the request is read).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "maker/credential.h"
#include "services/maker_service/peer_rate_limit.h"
#include "services/maker_service/report_store.h"
#include "services/maker_service/service_options.h"
#include "text/gbk_text.h"
#include "text/time_text.h"

namespace shelf {

/// Longest `un` accepted (hexadecimal characters); the real ones are far shorter.
inline constexpr std::size_t MAX_UN_LENGTH = 256;
/// Longest request target (path and query) accepted.
inline constexpr std::size_t MAX_TARGET_LENGTH = 2048;
/// Largest category data file served.
inline constexpr std::uintmax_t MAX_DATA_FILE_BYTES = 64u * 1024u * 1024u;
/// Connections the kernel may queue before the service accepts them. Every request comes on a
/// fresh connection, so a burst of clients arrives as a burst of connects; a connect dropped
/// on a full queue costs its client a retry one second later. The kernel caps this at
/// net.core.somaxconn.
inline constexpr int LISTEN_BACKLOG = 1024;
/// A file "<category>.raw" in the data folder is answered verbatim instead of the archive of
/// "<category>.txt": a test knob for clients that must survive a reply that is not a ZIP.
inline constexpr std::string_view RAW_REPLY_EXTENSION = ".raw";

struct ServiceReply {
    int status = 200;
    Bytes body;
    std::string content_type = "text/plain";
    int retry_after_s = 0;  ///< sent as Retry-After when above 0
};

/// The answers of the three files. Const and safe to call from several threads at once.
class MakerServiceCore {
public:
    /// `report_rate`, when given, bounds the reports each peer may store.
    MakerServiceCore(CredentialPool pool, std::filesystem::path data_dir, ReportStore& reports,
                     const Clock& clock, PeerRateLimit* report_rate = nullptr);

    /// `un` absent (nullopt), over-long, not hexadecimal or not a client identifier under an
    /// accepted date key: 4xx. Otherwise 200 and the pool's entries joined by ",".
    ServiceReply credential_pool(std::optional<std::string_view> un) const;
    /// `un` must decipher to "<digits>.txt.zip"; 404 when the category has no data file.
    ServiceReply category_archive(std::optional<std::string_view> un) const;
    /// Both ids must be decimal numbers; stores the report with the time and `client`. A peer
    /// over its report rate gets 429 with the seconds until its next report in Retry-After.
    ServiceReply missing_category(std::optional<std::string_view> item_id,
                                  std::optional<std::string_view> category_id,
                                  std::string_view client) const;

private:
    CredentialPool pool_;
    std::filesystem::path data_dir_;
    ReportStore& reports_;
    const Clock& clock_;
    PeerRateLimit* report_rate_;
};

/// One GET request as the server sees it once HTTP has parsed it.
struct ServiceRequest {
    std::string target;  ///< path and query as sent (only its length is judged)
    std::string path;    ///< the decoded path
    std::multimap<std::string, std::string> params;  ///< decoded query parameters
    std::string client;  ///< the peer's address
};

/// `target` (path and query as sent) split the way the server reads it: a fragment dropped,
/// "%XX" decoded in the path, the query split at "&" and at the first "=" of each part, "+"
/// and "%XX" decoded in names and values.
ServiceRequest parse_request_target(std::string_view target, std::string_view client);

/// The server's answer to `request`, without a socket: 414 for an over-long target, the three
/// files by path (the first value of a repeated parameter counts), 404 for any other path.
ServiceReply answer_request(const MakerServiceCore& core, const ServiceRequest& request);

/// "YYYY-MM-DD HH:MM:SS".
std::string timestamp_text(const LocalTime& time);

/// One log line per request; never holds a secret or a query value.
using ServiceLog = std::function<void(const std::string& line)>;

class MakerServer {
public:
    struct Open {
        std::unique_ptr<MakerServer> server;
        std::string error;
    };
    /// Loads the credentials file, checks the data folder and opens the report database.
    static Open open(const MakerServiceOptions& options, const Clock& clock = system_clock(),
                     ServiceLog log = {});

    ~MakerServer();
    MakerServer(const MakerServer&) = delete;
    MakerServer& operator=(const MakerServer&) = delete;

    /// Binds to the options' address and port and serves on threads of its own. Returns the
    /// port in use (the chosen one for port 0), or -1 when binding failed.
    int start();
    /// Stops serving, closes every connection and waits for the serving threads; idempotent.
    void stop();

    const MakerServiceCore& core() const;
    ReportStore& reports();
    std::size_t pool_size() const;
    /// Connections open at once at most (known once started).
    std::size_t connection_limit() const;

private:
    struct Impl;
    explicit MakerServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace shelf
