/*
 * Turns the simulator's command line into SimArguments: flags set fields of the SimConfig and its
 * knobs, or program options such as the manifest file and the maker switch. parse_sim_arguments
 * reads the arguments left to right, taking a flag's value from "--flag=value" or from the next
 * argument. The first bad flag or value stops parsing; the message is left in `error`, and
 * everything parsed before it stays set. sim_usage describes the same flags for --help.
 */
#include "services/market_sim/sim_arguments.h"

#include <charconv>
#include <cstdlib>

namespace shelf::sim {

namespace {

// Accepts only a whole decimal number within [low, high]. from_chars rejects a leading + or
// spaces, and the end check rejects trailing text, so both "8080x" and "" fail; out is unchanged
// on failure.
bool parse_int(const std::string& text, long long low, long long high, long long& out) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
    out = v;
    return true;
}

}  // namespace

// The help text. Ranges and defaults that the parser checks are stated next to the flags.
std::string sim_usage() {
    return "usage: market-sim [options]\n"
           "  --port N                 HTTP port on 127.0.0.1 (0 = free port; default 0)\n"
           "  --https-port N           HTTPS port (0 = free port, -1 = none; default 0)\n"
           "  --seed N                 world seed (default 1)\n"
           "  --items N                generated items (default 40)\n"
           "  --day N                  the world on day N (default 1): each later day adds\n"
           "                           items, raises prices, renames and delists some; the\n"
           "                           manifest's day_changes say which\n"
           "  --large-shop N           add shop8000 with N items of its own (40 a page)\n"
           "  --fixtures DIR           hand-written items (default: those installed with the\n"
           "                           program, ../share/shelfmirror/market-sim-fixtures; - for\n"
           "                           none)\n"
           "  --write-network-ini DIR  write network.ini, sim-ca.pem and sim-manifest.json there\n"
           "                           and start the maker-service program found beside this one\n"
           "  --no-maker               do not start the maker service\n"
           "  --manifest FILE          write the manifest to FILE\n"
           "  --host KEY=VALUE         host setting (item_host, mall_item_host, sku_info_host,\n"
           "                           mobile_api_host, open_api_gateway, open_platform_host,\n"
           "                           category_service, item_get_service, login_page_url,\n"
           "                           maker_service_base, image_host, desc_host, shop_domain,\n"
           "                           private_source_prefix)\n"
           "  --credential KEY:SECRET  accepted credential (repeatable; replaces the defaults)\n"
           "  --latency-ms N           delay before every answer\n"
           "  --retry-after N          error pages (--error-path) carry Retry-After: N\n"
           "  --hang-path PREFIX       requests whose path starts so never get an answer\n"
           "  --picture-error-rate X   share of pictures answered with 404 (0..1)\n"
           "  --real-pictures          real pictures of several sizes and formats, with EXIF\n"
           "  --truncate-gzip          the category service cuts its gzip reply\n"
           "  --reset-path PREFIX      requests whose path starts so get half their body, then\n"
           "                           the connection is closed\n"
           "  --error-path PREFIX[=N]  requests whose path starts so get status N (default 503)\n"
           "  --endless-path PREFIX[=BYTES]  requests whose path starts so get their answer\n"
           "                           and then filler without end (or up to BYTES in all)\n"
           "  --not-a-picture-path PREFIX  requests whose path starts so get a 200 HTML page\n"
           "  --fault-item KIND:ID     every request that names item ID gets the fault KIND\n"
           "                           (hang, reset or error)\n"
           "  --fail-first-item-page   the first GET for each item's page gets status 503\n"
           "  --request-log FILE       append every request to FILE: epoch milliseconds, host,\n"
           "                           method, path\n"
           "  --stop-on-stdin-eof      stop when standard input closes\n"
           "  --exit-with-parent       stop when the process that started this one ends\n"
           "  --list-shops             print the world's shop, category and item addresses\n"
           "                           (for the same --seed, --items and --fixtures) and exit\n"
           "The first line printed is \"http=PORT https=PORT maker=PORT\" (-1 when absent).\n"
           "SIGTERM or SIGINT stops the program.\n";
}

SimArguments parse_sim_arguments(const std::vector<std::string>& args) {
    SimArguments a;
    // Records whether a --credential has been seen, so the default credentials are dropped only
    // once.
    bool own_credentials = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        std::string flag = args[k];
        std::string value;
        bool has_value = false;
        // Only arguments starting with -- are split at their first =. "--port=80" becomes --port
        // with the value 80, while "-h=1" stays whole and ends as an unknown argument.
        if (const std::size_t eq = flag.find('=');
            flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
            has_value = true;
        }
        // take uses the inline value if there is one; otherwise it consumes the next argument by
        // advancing k. At the end of the list it sets the error instead.
        auto take = [&]() -> bool {
            if (has_value) return true;
            if (k + 1 >= args.size()) {
                a.error = flag + " needs a value";
                return false;
            }
            value = args[++k];
            return true;
        };
        long long n = 0;
        // --help only sets show_help and parsing continues, so errors in later arguments are still
        // reported.
        if (flag == "--help" || flag == "-h") {
            a.show_help = true;
        } else if (flag == "--no-maker") {
            a.with_maker = false;
        } else if (flag == "--fail-first-item-page") {
            a.config.knobs.fail_first_item_page = true;
        } else if (flag == "--request-log") {
            if (!take()) return a;
            // The request log path is stored as given.
            a.config.knobs.request_log = value;
        } else if (flag == "--truncate-gzip") {
            a.config.knobs.truncate_gzip = true;
        } else if (flag == "--stop-on-stdin-eof") {
            a.stop_on_stdin_eof = true;
        } else if (flag == "--exit-with-parent") {
            a.exit_with_parent = true;
        } else if (flag == "--list-shops") {
            a.list_shops = true;
        } else if (flag == "--port" || flag == "--https-port" || flag == "--seed" ||
                   flag == "--items" || flag == "--latency-ms" || flag == "--retry-after" ||
                   flag == "--day" || flag == "--large-shop") {
            if (!take()) return a;
            // Every numeric flag here takes non-negative numbers except --https-port, which also
            // allows -1 for no HTTPS port.
            const long long low = flag == "--https-port" ? -1 : 0;
            // Upper bounds by flag; --port and --https-port fall through to 65535.
            const long long high = flag == "--seed"         ? (1LL << 62)
                                   : flag == "--items"      ? 200000
                                   : flag == "--latency-ms" ? 600000
                                   : flag == "--retry-after" ? 86400
                                   : flag == "--day"         ? 3650
                                   : flag == "--large-shop"  ? 100000
                                                            : 65535;
            if (!parse_int(value, low, high, n)) {
                a.error = flag + ": not a number in range: " + value;
                return a;
            }
            // n is already within range, so the casts cannot overflow. Every bound except --seed's
            // fits an int, and --seed goes into an unsigned 64-bit field.
            if (flag == "--port") a.config.http_port = static_cast<int>(n);
            if (flag == "--https-port") a.config.https_port = static_cast<int>(n);
            if (flag == "--seed") a.config.seed = static_cast<std::uint64_t>(n);
            if (flag == "--items") a.config.item_count = static_cast<int>(n);
            // --day 0 passes the range check and becomes day 1.
            if (flag == "--day") a.config.day = n < 1 ? 1 : static_cast<int>(n);
            if (flag == "--large-shop") a.config.large_shop_items = static_cast<int>(n);
            if (flag == "--latency-ms") a.config.knobs.latency_ms = static_cast<int>(n);
            if (flag == "--retry-after") a.config.knobs.retry_after_seconds = static_cast<int>(n);
        } else if (flag == "--fixtures") {
            if (!take()) return a;
            a.config.fixtures_dir = value;
        } else if (flag == "--write-network-ini") {
            if (!take()) return a;
            a.network_ini_dir = value;
        } else if (flag == "--manifest") {
            if (!take()) return a;
            a.manifest_file = value;
        } else if (flag == "--hang-path") {
            if (!take()) return a;
            // Hang prefixes are stored as given, without the leading-slash check that the fault
            // rules below apply.
            a.config.knobs.hang_paths.push_back(value);
        } else if (flag == "--reset-path" || flag == "--error-path") {
            if (!take()) return a;
            FaultRule rule;
            rule.kind = flag == "--reset-path" ? FaultKind::reset : FaultKind::server_error;
            rule.path_prefix = value;
            // Only --error-path splits off a status: "--reset-path /a=b" keeps "/a=b" as its
            // prefix.
            if (const std::size_t eq = value.find('=');
                flag == "--error-path" && eq != std::string::npos) {
                rule.path_prefix = value.substr(0, eq);
                // The status must be 500 to 599. Without an = the rule keeps FaultRule's default
                // status.
                if (!parse_int(value.substr(eq + 1), 500, 599, n)) {
                    a.error = flag + ": status must be 500 to 599: " + value;
                    return a;
                }
                rule.status = static_cast<int>(n);
            }
            // The prefix is checked after the split, so "--error-path =503" leaves an empty prefix
            // and fails.
            if (rule.path_prefix.empty() || rule.path_prefix.front() != '/') {
                a.error = flag + ": expected a path beginning with /: " + value;
                return a;
            }
            a.config.knobs.faults.push_back(rule);
        } else if (flag == "--endless-path" || flag == "--not-a-picture-path") {
            if (!take()) return a;
            FaultRule rule;
            rule.kind = flag == "--endless-path" ? FaultKind::endless_body : FaultKind::not_a_picture;
            rule.path_prefix = value;
            if (const std::size_t eq = value.find('=');
                flag == "--endless-path" && eq != std::string::npos) {
                rule.path_prefix = value.substr(0, eq);
                if (!parse_int(value.substr(eq + 1), 1, (1LL << 50), n)) {
                    a.error = flag + ": expected a byte count after =: " + value;
                    return a;
                }
                rule.body_bytes = static_cast<std::size_t>(n);
            }
            if (rule.path_prefix.empty() || rule.path_prefix.front() != '/') {
                a.error = flag + ": expected a path beginning with /: " + value;
                return a;
            }
            a.config.knobs.faults.push_back(rule);
        } else if (flag == "--fault-item") {
            if (!take()) return a;
            const std::size_t colon = value.find(':');
            // When there is no colon, substr(0, npos) takes the whole value, so "hang" alone
            // passes the kind test and then fails the colon test.
            const std::string kind = value.substr(0, colon);
            FaultRule rule;
            // The kind is mapped before validation, and any unknown name would map to
            // server_error. The check below rejects every kind other than hang, reset and error
            // before the rule is used.
            rule.kind = kind == "hang"    ? FaultKind::hang
                        : kind == "reset" ? FaultKind::reset
                                          : FaultKind::server_error;
            // The colon is tested before the number, so substr(colon + 1) is never evaluated with
            // npos.
            if ((kind != "hang" && kind != "reset" && kind != "error") ||
                colon == std::string::npos ||
                !parse_int(value.substr(colon + 1), 1, (1LL << 62), n)) {
                a.error = "--fault-item: expected hang|reset|error:ITEM_ID: " + value;
                return a;
            }
            // Item rules set only item_id and get no path prefix. For example, "error:42" gives
            // server_error for item 42.
            rule.item_id = n;
            a.config.knobs.faults.push_back(rule);
        } else if (flag == "--real-pictures") {
            a.config.knobs.real_pictures = true;
        } else if (flag == "--picture-error-rate") {
            if (!take()) return a;
            char* end = nullptr;
            // strtod leaves end at the first unread character, and the negated range test also
            // rejects NaN.
            const double rate = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(rate >= 0.0 && rate <= 1.0)) {
                a.error = "--picture-error-rate: expected a number from 0 to 1: " + value;
                return a;
            }
            a.config.knobs.picture_error_rate = rate;
        } else if (flag == "--credential") {
            if (!take()) return a;
            const std::size_t colon = value.find(':');
            // Key and secret must both be non-empty. The split is at the first colon, so the
            // secret may contain colons.
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
                a.error = "--credential: expected KEY:SECRET";
                return a;
            }
            // The first --credential clears the default credentials, and each later one adds to
            // the list.
            if (!own_credentials) a.config.credentials.clear();
            own_credentials = true;
            a.config.credentials.push_back({value.substr(0, colon), value.substr(colon + 1)});
        } else if (flag == "--host") {
            if (!take()) return a;
            // Split at the first =, so the value may contain further =. A missing = gives an empty
            // value, which is rejected below.
            const std::size_t eq = value.find('=');
            const std::string key = value.substr(0, eq);
            const std::string v = eq == std::string::npos ? "" : value.substr(eq + 1);
            SimHosts& h = a.config.hosts;
            // Maps each key listed in the usage to its field in SimHosts; any other key gives
            // nullptr.
            std::string* field = key == "item_host"               ? &h.item_host
                                 : key == "mall_item_host"        ? &h.mall_item_host
                                 : key == "sku_info_host"         ? &h.sku_info_host
                                 : key == "mobile_api_host"       ? &h.mobile_api_host
                                 : key == "open_api_gateway"      ? &h.open_api_gateway
                                 : key == "open_platform_host"    ? &h.open_platform_host
                                 : key == "category_service"      ? &h.category_service
                                 : key == "item_get_service"      ? &h.item_get_service
                                 : key == "login_page_url"        ? &h.login_page_url
                                 : key == "maker_service_base"    ? &h.maker_service_base
                                 : key == "image_host"            ? &h.image_host
                                 : key == "desc_host"             ? &h.desc_host
                                 : key == "shop_domain"           ? &h.shop_domain
                                 : key == "private_source_prefix" ? &h.private_source_prefix
                                                                  : nullptr;
            if (!field || v.empty()) {
                a.error = "--host: unknown key or empty value: " + value;
                return a;
            }
            *field = v;
        } else {
            // The message shows the argument as given, including any "=value".
            a.error = "unknown argument: " + args[k];
            return a;
        }
    }
    // error is still empty here only when every argument parsed.
    return a;
}

}  // namespace shelf::sim
