/*
 * Turns an options file and command-line flags into MakerServiceOptions.
 * parse_maker_service_arguments first gathers every flag into a map, so a repeated flag keeps its
 * last value and flag order does not matter. It then applies the --config file through
 * apply_maker_service_ini, and only afterwards the other flags, which is how flags replace file
 * values. Every number from the file or a flag goes through parse_bounded. Each LIMIT_KEYS entry
 * reaches its ConnectionLimits member by pointer, so one loop handles all limit keys. The first
 * error is returned as text and stops all further processing.
 */
#include "services/maker_service/service_options.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "text/file_io.h"
#include "text/ini_profile.h"

namespace shelf {

namespace {

// One settable limit: its key in the options file, the ConnectionLimits member it writes through a
// pointer to member, and the inclusive range the value must fall in.
struct LimitKey {
    const char* name;
    int ConnectionLimits::*member;
    int least;
    int most;
};

// Bounds keep a typo from disabling a limit or from asking for something the service cannot
// do; 0 peers, connections or reports means no limit of that kind (for connections: the
// file limit's).
constexpr LimitKey LIMIT_KEYS[] = {
    {"max_head_bytes", &ConnectionLimits::max_head_bytes, 1024, 1024 * 1024},
    {"max_header_lines", &ConnectionLimits::max_header_lines, 8, 10000},
    {"head_timeout_s", &ConnectionLimits::head_timeout_s, 1, 3600},
    {"idle_timeout_s", &ConnectionLimits::idle_timeout_s, 1, 3600},
    {"max_body_bytes", &ConnectionLimits::max_body_bytes, 0, 1024 * 1024},
    {"max_connections_per_peer", &ConnectionLimits::max_connections_per_peer, 0, 100000},
    {"serving_threads", &ConnectionLimits::serving_threads, 1, 64},
    {"max_connections", &ConnectionLimits::max_connections, 0, 1000000},
    {"max_reports_per_minute", &ConnectionLimits::max_reports_per_minute, 0, 100000},
};

// Accepts only a decimal integer that fills the whole text and lies in [least, most]. The
// nine-character cap keeps from_chars from ever overflowing int. A leading '-' parses, so "-5"
// fails only on the range, while "+5", " 5" or "5x" fail to parse.
std::optional<int> parse_bounded(std::string_view text, int least, int most) {
    int value = 0;
    if (text.empty() || text.size() > 9) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < least || value > most)
        return std::nullopt;
    return value;
}

// Port 0 passes the check; per the options it asks for a free port.
std::optional<int> parse_port(std::string_view text) { return parse_bounded(text, 0, 65535); }

// A relative value is joined onto the options file's folder. An absolute value, or an empty base
// (a --config file named without a folder), is returned as given. For example, base "/etc/shelf"
// and "reports.sqlite" give "/etc/shelf/reports.sqlite".
std::filesystem::path resolve(const std::filesystem::path& base, std::string_view value) {
    std::filesystem::path path(value);
    return path.is_absolute() || base.empty() ? path : base / path;
}

}  // namespace

std::string maker_service_usage() {
    return "usage: maker-service [--config FILE] [--port N] [--bind ADDRESS]\n"
           "                     [--credentials FILE] [--data-dir DIR] [--db FILE]\n"
           "  --port 0 picks a free port; the first line on stdout is the port in use.\n";
}

// Missing keys leave options untouched. Empty values of bind, the paths and the limits are
// skipped, but an empty port value fails parse_port and is an error.
std::string apply_maker_service_ini(std::string_view file_bytes,
                                    const std::filesystem::path& base_folder,
                                    MakerServiceOptions& options) {
    if (auto port = ini_get(file_bytes, MAKER_SERVICE_SECTION, "port")) {
        const auto parsed = parse_port(*port);
        if (!parsed) return "options file: port must be a number from 0 to 65535";
        options.port = *parsed;
    }
    if (auto bind = ini_get(file_bytes, MAKER_SERVICE_SECTION, "bind"); bind && !bind->empty())
        options.bind_address = *bind;
    if (auto value = ini_get(file_bytes, MAKER_SERVICE_SECTION, "credentials");
        value && !value->empty())
        options.credentials_file = resolve(base_folder, *value);
    if (auto value = ini_get(file_bytes, MAKER_SERVICE_SECTION, "data_dir");
        value && !value->empty())
        options.data_dir = resolve(base_folder, *value);
    if (auto value = ini_get(file_bytes, MAKER_SERVICE_SECTION, "db"); value && !value->empty())
        options.db_file = resolve(base_folder, *value);
    // Keys are checked in table order. An out-of-range value returns at once, so limits earlier in
    // the table may already have been written into options.
    for (const LimitKey& key : LIMIT_KEYS) {
        const auto value = ini_get(file_bytes, MAKER_SERVICE_SECTION, key.name);
        if (!value || value->empty()) continue;
        const auto parsed = parse_bounded(*value, key.least, key.most);
        if (!parsed)
            return "options file: " + std::string(key.name) + " must be a number from " +
                   std::to_string(key.least) + " to " + std::to_string(key.most);
        options.limits.*key.member = *parsed;
    }
    return {};
}

MakerServiceArguments parse_maker_service_arguments(const std::vector<std::string>& args) {
    static const std::vector<std::string> VALUE_FLAGS = {"--config",      "--port",     "--bind",
                                                         "--credentials", "--data-dir", "--db"};
    MakerServiceArguments result;
    std::map<std::string, std::string> given;
    for (std::size_t n = 0; n < args.size(); ++n) {
        std::string flag = args[n];
        std::optional<std::string> value;
        // Only arguments starting with "--" may carry "=value". The split happens before matching,
        // so "--port=8080" and "--port 8080" take the same path, while "-h=x" stays whole and is
        // reported as unknown.
        if (const auto eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag.resize(eq);
        }
        // Help returns at once; flags after it are never checked and the options file is not read.
        if (flag == "--help" || flag == "-h") {
            result.show_help = true;
            return result;
        }
        if (std::find(VALUE_FLAGS.begin(), VALUE_FLAGS.end(), flag) == VALUE_FLAGS.end()) {
            result.error = "unknown argument: " + flag;
            return result;
        }
        // A value taken from the next argument is used as is, even when it starts with "--", so
        // "--bind --port" sets bind to "--port".
        if (!value) {
            if (n + 1 >= args.size()) {
                result.error = flag + " needs a value";
                return result;
            }
            value = args[++n];
        }
        given[flag] = *value;
    }

    // The options file is applied before every other flag, wherever --config stands among the
    // arguments. Its relative paths count from its own folder, whereas the path flags below are
    // kept exactly as typed.
    if (auto config = given.find("--config"); config != given.end()) {
        const std::filesystem::path path(config->second);
        const std::optional<std::string> bytes = read_whole_file(path);
        if (!bytes) {
            result.error = "cannot read options file " + path.string();
            return result;
        }
        result.error = apply_maker_service_ini(*bytes, path.parent_path(), result.options);
        if (!result.error.empty()) return result;
    }
    if (auto port = given.find("--port"); port != given.end()) {
        const auto parsed = parse_port(port->second);
        if (!parsed) {
            result.error = "--port must be a number from 0 to 65535";
            return result;
        }
        result.options.port = *parsed;
    }
    if (auto v = given.find("--bind"); v != given.end()) result.options.bind_address = v->second;
    if (auto v = given.find("--credentials"); v != given.end())
        result.options.credentials_file = v->second;
    if (auto v = given.find("--data-dir"); v != given.end()) result.options.data_dir = v->second;
    if (auto v = given.find("--db"); v != given.end()) result.options.db_file = v->second;
    // Only "--bind=" or an empty next argument can empty the address, since the options file skips
    // empty bind values. The parsed options are still returned alongside the error.
    if (result.options.bind_address.empty()) result.error = "--bind needs an address";
    return result;
}

}  // namespace shelf
