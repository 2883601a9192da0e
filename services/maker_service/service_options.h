#pragma once

// Settings of the maker-service program: an options file (INI, section [maker_service]) and
// command-line flags, the flags winning.

#include <filesystem>
#include <string>
#include <vector>

namespace shelf {

inline constexpr int DEFAULT_MAKER_SERVICE_PORT = 8356;
inline constexpr std::string_view MAKER_SERVICE_SECTION = "maker_service";

/// What one connection may cost the service. The defaults are those of servers that face the
/// internet; every request of the protocol is a short GET.
struct ConnectionLimits {
    int max_head_bytes = 16 * 1024;  ///< request line and header lines together
    int max_header_lines = 100;
    int head_timeout_s = 10;            ///< the whole head, counted from the connect
    int idle_timeout_s = 2;             ///< silence allowed at any point of a connection
    int max_body_bytes = 0;             ///< no route of the protocol takes a body
    int max_connections_per_peer = 16;  ///< further connects from that address are closed at once
    int serving_threads = 4;            ///< event loops (each serves many connections)
    /// Connections open at once; 0: as many as the file limit leaves room for. When every
    /// place is taken, a new connection cuts the oldest unfinished head.
    int max_connections = 0;
    int max_reports_per_minute = 60;  ///< stored reports per peer (0: no limit); beyond: 429
};

struct MakerServiceOptions {
    std::string bind_address = "127.0.0.1";  ///< loopback unless told otherwise
    int port = DEFAULT_MAKER_SERVICE_PORT;   ///< 0 picks a free port
    std::filesystem::path credentials_file = "credentials.txt";
    std::filesystem::path data_dir = "data";
    std::filesystem::path db_file = "reports.sqlite";
    ConnectionLimits limits;
};

struct MakerServiceArguments {
    MakerServiceOptions options;
    std::string error;  ///< empty when the arguments were understood
    bool show_help = false;
};

/// Usage text for --help and for argument errors.
std::string maker_service_usage();

/// Reads the flags (without the program name): --config FILE, --port N, --bind ADDRESS,
/// --credentials FILE, --data-dir DIR, --db FILE, --help; "--flag value" or "--flag=value".
/// The options file named by --config is read first; relative paths in it count from its
/// folder. Flags given on the command line replace its values.
MakerServiceArguments parse_maker_service_arguments(const std::vector<std::string>& args);

/// Applies the keys of the options file's bytes (port, bind, credentials, data_dir, db and the
/// keys of `ConnectionLimits` under their member names) to `options`; relative paths are taken from
/// `base_folder`. Returns an error text, or empty.
std::string apply_maker_service_ini(std::string_view file_bytes,
                                    const std::filesystem::path& base_folder,
                                    MakerServiceOptions& options);

}  // namespace shelf
