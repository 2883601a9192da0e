#pragma once

// Settings of the marketplace simulator: the host names it answers for (the same defaults as
// the engine's network settings), the world it builds, and the knobs that tests and
// benchmarks turn. Everything comes from the command line or from code; nothing is read from
// the environment.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace shelf::sim {

/// Host names and base addresses. URL-valued entries carry a scheme; the simulator answers
/// for their host part.
struct SimHosts {
    std::string item_host = "item.shop.example";
    std::string mall_item_host = "detail.shop.example";
    std::string sku_info_host = "sku.shop.example";
    std::string mobile_api_host = "m.shop.example";
    std::string open_api_gateway = "gw.shop.example";
    std::string open_platform_host = "open.shop.example";
    std::string category_service = "http://category.shelfmirror.example";
    std::string item_get_service = "http://itemget.shelfmirror.example";
    std::string login_page_url = "https://login.shop.example/member/login.htm";
    std::string maker_service_base = "http://maker.shelfmirror.example";
    // Hosts that only appear inside pages the simulator writes.
    std::string image_host = "img.shop.example";
    std::string desc_host = "desc.shop.example";
    std::string list_host = "list.shop.example";
    /// Shops live on "<label>." + shop_domain; the login cookie is set for this domain too.
    std::string shop_domain = "shop.example";
    /// The private item-source provider: this prefix followed by the item id.
    std::string private_source_prefix = "http://src.shelfmirror.example/?id=";
};

/// One credential the simulated providers accept (the maker service hands the same out).
struct SimCredential {
    std::string key;
    std::string secret;
};

/// How a fault rule answers.
enum class FaultKind {
    hang,          ///< accepted and never answered (until the simulator stops)
    reset,         ///< headers and part of the body, then the connection is closed
    server_error,  ///< a 5xx status with a short error page
    endless_body,  ///< status 200 and the answer, then filler bytes without end (chunked)
    not_a_picture, ///< status 200 with a short HTML page instead of the answer
};

/// One injected fault: requests on `host` (any when empty) whose path begins with
/// `path_prefix` (any when empty) and, when `item_id` is not 0, that name the item (its id in
/// the path, a query value or the body) get the fault instead of their answer.
struct FaultRule {
    FaultKind kind = FaultKind::server_error;
    std::string host;
    std::string path_prefix;
    std::int64_t item_id = 0;
    int status = 503;  ///< for server_error
    /// For endless_body: the body ends after this many bytes in all; 0 never ends it (the
    /// client has to go away, or the simulator to stop).
    std::size_t body_bytes = 0;
};

/// Knobs for tests and benchmarks. All default to "off".
struct SimKnobs {
    /// Added before every answer, in milliseconds.
    int latency_ms = 0;
    /// Seconds of the Retry-After header that server_error faults send; 0: no header.
    int retry_after_seconds = 0;
    /// Requests whose path begins with one of these are accepted and never answered (until
    /// the simulator stops). "/sim/hang" always hangs.
    std::vector<std::string> hang_paths;
    /// Fraction (0..1) of pictures answered with a 404 page, chosen by a hash of seed and
    /// path (so the same seed fails the same pictures).
    double picture_error_rate = 0.0;
    /// The image host answers with real pictures (real_pictures.h: gallery-sized JPEGs with
    /// EXIF, PNG, GIF, animated GIF, spacers and icons) instead of the tiny generated ones.
    bool real_pictures = false;
    /// The category service cuts its gzip reply in the middle.
    bool truncate_gzip = false;
    /// Faults for chosen paths or items, tried in order (the first that matches applies).
    std::vector<FaultRule> faults;
    /// The first GET that asks for an item's page (item page hosts, private source, open
    /// interface) is answered 503; later ones are answered as usual.
    bool fail_first_item_page = false;
    /// When not empty, every request is appended here as it arrives: milliseconds since the
    /// epoch, host, method and path, separated by spaces, one line each.
    std::filesystem::path request_log;
};

struct SimConfig {
    std::uint64_t seed = 1;
    int item_count = 40;
    SimHosts hosts;
    std::vector<SimCredential> credentials = default_credentials();
    SimKnobs knobs;
    /// A folder of hand-written item files (*.json) added to the generated world; empty for
    /// the built-in fixtures folder, "-" for none.
    std::filesystem::path fixtures_dir;
    /// The world as it is on this day (1: as built; see world_days.h).
    int day = 1;
    /// Items of the large shop "shop8000" (0: no such shop; see world_days.h).
    int large_shop_items = 0;
    int http_port = 0;   ///< 0 picks a free port
    int https_port = 0;  ///< 0 picks a free port; -1 serves no HTTPS

    /// Four credentials: one for each item-source provider and a spare open-interface one.
    /// Characters 4 to 6 of the first key are "356".
    static std::vector<SimCredential> default_credentials();
};

/// Lower-cased host part of an address ("http://h:8/x" -> "h"); the text itself when it has
/// no scheme.
std::string host_of(const std::string& address);

/// The hand-written items that come with the program (see companions.h), used when
/// `fixtures_dir` is empty.
std::filesystem::path builtin_fixtures_dir();

}  // namespace shelf::sim
