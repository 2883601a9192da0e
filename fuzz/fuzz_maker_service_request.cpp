// The maker service's request handling without a socket: a request target parsed by
// `parse_request_target` (what the server does with the target it read), then answered by
// `answer_request`. Fields: flags, target (raw mode) or
// plain `un` text that this harness enciphers (keyed mode), extra query text, client address.
// In keyed mode the status must be exactly the one the protocol prescribes, and every 200
// answer must decode: the pool with the client's key, the archive into the category file.

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "engine/stages/category_data.h"
#include "fuzz/fuzz_support.h"
#include "maker/maker_protocol.h"
#include "maker/maker_service.h"
#include "services/maker_service/maker_server.h"

namespace {

using namespace shelf;
namespace fs = std::filesystem;

constexpr std::string_view CATEGORY_DATA = "{\"cid\":50012345,\"props\":[]}";
constexpr std::string_view RAW_REPLY = "not a zip archive";
const LocalTime NOW{2015, 3, 1, 0, 0, 30, 0};  // just after midnight: the day before is accepted

struct Service {
    fs::path folder;
    FixedClock clock{NOW};
    std::unique_ptr<ReportStore> reports;
    std::unique_ptr<MakerServiceCore> core;
    CredentialPool pool{{"AbCd3561", "0123456789abcdefABCDEF0123456789"},
                        {"EfGh3562", "ZYXWVUTSRQPONMLKJIHGFEDCBA987654"}};
    std::size_t requests = 0;

    Service() {
        char name[] = "/tmp/shelf-fuzz-maker-XXXXXX";
        folder = ::mkdtemp(name);
        std::ofstream(folder / "50012345.txt", std::ios::binary) << CATEGORY_DATA;
        std::ofstream(folder / "50012346.raw", std::ios::binary) << RAW_REPLY;
        std::ofstream(folder / "50012347.txt", std::ios::binary);  // an empty data file
        reopen();
    }
    ~Service() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // The report store is in memory: start a fresh one now and then so it cannot grow without end.
    void reopen() {
        core.reset();
        reports = ReportStore::open(":memory:").store;
        core = std::make_unique<MakerServiceCore>(pool, folder, *reports, clock);
    }
};

Service& service() {
    static Service s;
    return s;
}

bool is_known_status(int status) {
    for (int s : {200, 400, 403, 404, 414, 500})
        if (status == s) return true;
    return false;
}

int expected_keyed_status(const ServiceRequest& request, std::string_view file, std::string_view un,
                          std::string_view plain, int day_offset) {
    if (request.target.size() > MAX_TARGET_LENGTH) return 414;
    if (un.empty()) return 400;
    if (un.size() > MAX_UN_LENGTH) return 414;
    if (day_offset < -1 || day_offset > 1) return 403;
    if (file == CREDENTIAL_POOL_FILE) return is_client_identifier(plain) ? 200 : 403;
    const auto category = category_of_archive_name(plain);
    if (!category) return 403;
    const std::string present[] = {"50012345", "50012346", "50012347"};
    for (const auto& c : present)
        if (*category == c) return 200;
    return 404;
}

void check_keyed(std::string_view plain, std::string_view extra, std::string_view client,
                 unsigned flags) {
    Service& s = service();
    const int day_offset = static_cast<int>(flags % 5) - 2;
    const ServiceDate date = shift_service_date(service_date_of(NOW), day_offset);
    const std::string_view file = (flags & 0x10) ? CATEGORY_ARCHIVE_FILE : CREDENTIAL_POOL_FILE;
    const Text un = encipher_hex(request_key(date), plain);
    const Text target =
        Text(MAKER_API_PATH) + Text(file) + "?un=" + un + (extra.empty() ? "" : "&" + Text(extra));
    // Only a query without "#" and "%" keeps `un` as sent.
    if (extra.find_first_of("#%+") != std::string_view::npos) return;
    const ServiceRequest request = parse_request_target(target, client);
    const ServiceReply reply = answer_request(*s.core, request);
    FUZZ_CHECK(reply.status == expected_keyed_status(request, file, un, plain, day_offset));
    if (reply.status != 200) return;
    if (file == CREDENTIAL_POOL_FILE) {
        const CredentialPoolResult pool = decode_credential_pool(reply.body, date, plain);
        FUZZ_CHECK(pool.ok() && pool.pool == s.pool);
        return;
    }
    const Text category = *category_of_archive_name(plain);
    if (category == "50012346") {
        FUZZ_CHECK(reply.body == RAW_REPLY);
        return;
    }
    const auto member = zip_member(reply.body, category_data_file_name(category));
    FUZZ_CHECK(member.has_value());
    FUZZ_CHECK(*member == (category == "50012345" ? CATEGORY_DATA : ""));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = shelf::fuzz::fields(data, size, 4);
    const unsigned flags = shelf::fuzz::flags_of(f[0]);
    Service& s = service();
    if (++s.requests % 256 == 0) s.reopen();

    if (flags & 1) {
        check_keyed(f[1], f[2], f[3], flags >> 1);
        return 0;
    }
    // The peer's address is an IP address text: no zero bytes.
    const std::string_view client = f[3].substr(0, f[3].find('\0'));
    const ServiceRequest request = parse_request_target(Text(f[1]) + Text(f[2]), client);
    const std::size_t before = s.reports->all().size();
    const ServiceReply reply = answer_request(*s.core, request);
    FUZZ_CHECK(is_known_status(reply.status));
    const std::size_t after = s.reports->all().size();
    // A report is stored exactly when the service says so, and only for decimal ids.
    const bool stored = reply.status == 200 && reply.body == "ok\n";
    FUZZ_CHECK(after == before + (stored ? 1 : 0));
    if (stored) {
        const MissingCategoryReport last = s.reports->all().back();
        FUZZ_CHECK(is_decimal_id(last.item_id) && is_decimal_id(last.category_id));
        FUZZ_CHECK(last.client == request.client);
    }
    return 0;
}
