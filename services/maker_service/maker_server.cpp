#include "services/maker_service/maker_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "maker/maker_protocol.h"
#include "services/maker_service/credential_file.h"
#include "services/maker_service/zip_archive.h"
#include "text/file_io.h"

namespace shelf {

namespace {

ServiceReply refuse(int status, std::string_view reason) {
    return {status, Bytes(reason) + "\n", "text/plain"};
}

/// The first accepted date whose request key deciphers `un` into something `accept` takes.
template <class Accept>
std::optional<std::pair<Bytes, ServiceDate>> decipher_request(std::string_view un,
                                                              const ServiceDate& today,
                                                              Accept accept) {
    for (const ServiceDate& date : accepted_service_dates(today)) {
        std::optional<Bytes> plain = decipher_hex(request_key(date), un);
        if (plain && accept(*plain)) return std::make_pair(std::move(*plain), date);
    }
    return std::nullopt;
}

/// Status of a `un` before deciphering, or 0 when it may be deciphered.
int screen_un(std::optional<std::string_view> un) {
    if (!un || un->empty()) return 400;
    if (un->size() > MAX_UN_LENGTH) return 414;
    if (!is_hex_text(*un)) return 400;
    return 0;
}

std::optional<Bytes> read_small_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > MAX_DATA_FILE_BYTES) return std::nullopt;
    return read_whole_file(path);
}

/// Printable ASCII only and bounded, so a request cannot forge or flood log lines.
std::string loggable(std::string_view text) {
    constexpr std::size_t LIMIT = 200;
    std::string out;
    for (char c : text.substr(0, LIMIT)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    if (text.size() > LIMIT) out += "...";
    return out;
}

std::optional<std::string_view> param(const ServiceRequest& request, const char* name) {
    const auto found = request.params.find(name);  // the first of equal keys
    if (found == request.params.end()) return std::nullopt;
    return std::string_view(found->second);
}

ServiceRequest service_request_of(const httplib::Request& request) {
    return {request.target, request.path, {request.params.begin(), request.params.end()},
            request.remote_addr};
}

}  // namespace

std::string timestamp_text(const LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

MakerServiceCore::MakerServiceCore(CredentialPool pool, std::filesystem::path data_dir,
                                   ReportStore& reports, const Clock& clock)
    : pool_(std::move(pool)), data_dir_(std::move(data_dir)), reports_(reports), clock_(clock) {}

ServiceReply answer_request(const MakerServiceCore& core, const ServiceRequest& request) {
    if (request.target.size() > MAX_TARGET_LENGTH) return refuse(414, "request too long");
    const std::string base(MAKER_API_PATH);
    if (request.path == base + std::string(CREDENTIAL_POOL_FILE))
        return core.credential_pool(param(request, "un"));
    if (request.path == base + std::string(CATEGORY_ARCHIVE_FILE))
        return core.category_archive(param(request, "un"));
    if (request.path == base + std::string(MISSING_CATEGORY_FILE))
        return core.missing_category(param(request, "id"), param(request, "cid"), request.client);
    return refuse(404, "not found");
}

ServiceReply MakerServiceCore::credential_pool(std::optional<std::string_view> un) const {
    if (const int status = screen_un(un)) return refuse(status, "bad un");
    const auto request =
        decipher_request(*un, service_date_of(clock_.now_local()),
                         [](const Bytes& plain) { return is_client_identifier(plain); });
    if (!request) return refuse(403, "un not accepted");
    const auto& [client_id, date] = *request;
    Bytes body;
    for (const ApiCredential& credential : pool_) {
        if (!body.empty()) body += POOL_ENTRY_SEPARATOR;
        body += encode_credential_entry(credential, date, client_id);
    }
    return {200, std::move(body), "text/plain"};
}

ServiceReply MakerServiceCore::category_archive(std::optional<std::string_view> un) const {
    if (const int status = screen_un(un)) return refuse(status, "bad un");
    const auto request = decipher_request(
        *un, service_date_of(clock_.now_local()),
        [](const Bytes& plain) { return category_of_archive_name(plain).has_value(); });
    if (!request) return refuse(403, "un not accepted");
    // Only digits reach the paths below: category_of_archive_name admits nothing else.
    const Text category = *category_of_archive_name(request->first);

    if (auto raw = read_small_file(data_dir_ / (category + Text(RAW_REPLY_EXTENSION))))
        return {200, std::move(*raw), "application/octet-stream"};
    const Text member = category_data_file_name(category);
    const auto data = read_small_file(data_dir_ / member);
    if (!data) return refuse(404, "unknown category");
    auto archive = make_single_member_zip(member, *data, clock_.now_local());
    if (!archive) return refuse(500, "archive failed");
    return {200, std::move(*archive), "application/zip"};
}

ServiceReply MakerServiceCore::missing_category(std::optional<std::string_view> item_id,
                                                std::optional<std::string_view> category_id,
                                                std::string_view client) const {
    if (!item_id || !category_id || !is_decimal_id(*item_id) || !is_decimal_id(*category_id))
        return refuse(400, "bad id or cid");
    const MissingCategoryReport report{std::string(*item_id), std::string(*category_id),
                                       timestamp_text(clock_.now_local()), std::string(client)};
    if (!reports_.add(report)) return refuse(500, "report not stored");
    return {200, "ok\n", "text/plain"};
}

struct MakerServer::Impl {
    MakerServiceOptions options;
    const Clock& clock;
    ServiceLog log;
    std::unique_ptr<ReportStore> reports;
    std::optional<MakerServiceCore> core;
    httplib::Server http;
    std::thread thread;
    std::atomic<bool> listen_returned{false};
    // The socket httplib binds last; httplib listens with a fixed queue of 5.
    socket_t listen_socket = INVALID_SOCKET;
    std::size_t pool_size = 0;

    Impl(MakerServiceOptions o, const Clock& c, ServiceLog l)
        : options(std::move(o)), clock(c), log(std::move(l)) {}

    void answer(httplib::Response& response, ServiceReply reply) {
        response.status = reply.status;
        response.set_content(std::move(reply.body), reply.content_type.c_str());
    }

    void install_routes() {
        const std::string base(MAKER_API_PATH);
        http.set_tcp_nodelay(true);
        // httplib's default also sets SO_REUSEPORT, which would let a second instance share
        // the port silently; keep only SO_REUSEADDR (quick restarts).
        http.set_socket_options([this](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listen_socket = sock;
        });
        http.set_payload_max_length(64 * 1024);
        // One request per connection: an idle keep-alive connection would hold one of the
        // few serving threads (and delay stop()) for no gain, clients ask rarely.
        http.set_keep_alive_max_count(1);
        // httplib waits 5 s for a silent client, longer than a stop should take.
        http.set_keep_alive_timeout(IDLE_CONNECTION_TIMEOUT_S);
        http.set_read_timeout(IDLE_CONNECTION_TIMEOUT_S, 0);
        http.set_pre_routing_handler(
            [](const httplib::Request& request, httplib::Response& response) {
                if (request.target.size() <= MAX_TARGET_LENGTH)
                    return httplib::Server::HandlerResponse::Unhandled;
                response.status = 414;
                response.set_content("request too long\n", "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            });
        const auto route = [this](const httplib::Request& request, httplib::Response& response) {
            answer(response, answer_request(*core, service_request_of(request)));
        };
        for (std::string_view file :
             {CREDENTIAL_POOL_FILE, CATEGORY_ARCHIVE_FILE, MISSING_CATEGORY_FILE}) {
            http.Get(base + std::string(file), route);
        }
        http.set_exception_handler(
            [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
                response.status = 500;
                response.set_content("internal error\n", "text/plain");
            });
        http.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
            if (!log) return;
            log(timestamp_text(clock.now_local()) + " " + loggable(request.remote_addr) + " " +
                loggable(request.method) + " " + loggable(request.path) + " " +
                std::to_string(response.status) + " " + std::to_string(response.body.size()));
        });
    }
};

MakerServer::MakerServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MakerServer::~MakerServer() { stop(); }

MakerServer::Open MakerServer::open(const MakerServiceOptions& options, const Clock& clock,
                                    ServiceLog log) {
    CredentialFileLoad credentials = load_credential_file(options.credentials_file);
    if (!credentials.ok()) return {nullptr, credentials.error};
    std::error_code ec;
    if (!std::filesystem::is_directory(options.data_dir, ec))
        return {nullptr, "data folder " + options.data_dir.string() + " does not exist"};
    ReportStore::Open store = ReportStore::open(options.db_file);
    if (!store.store) return {nullptr, store.error};

    auto impl = std::make_unique<Impl>(options, clock, std::move(log));
    impl->reports = std::move(store.store);
    impl->pool_size = credentials.pool.size();
    impl->core.emplace(std::move(credentials.pool), options.data_dir, *impl->reports, clock);
    impl->install_routes();
    return {std::unique_ptr<MakerServer>(new MakerServer(std::move(impl))), {}};
}

int MakerServer::start() {
    if (impl_->thread.joinable()) return -1;
    impl_->listen_socket = INVALID_SOCKET;
    int port = impl_->options.port;
    if (port == 0) {
        port = impl_->http.bind_to_any_port(impl_->options.bind_address);
    } else if (!impl_->http.bind_to_port(impl_->options.bind_address, port)) {
        port = -1;
    }
    if (port <= 0) return -1;
    // Listening again on a listening socket only changes its queue length.
    if (impl_->listen_socket != INVALID_SOCKET) ::listen(impl_->listen_socket, LISTEN_BACKLOG);
    impl_->listen_returned = false;
    impl_->thread = std::thread([this] {
        impl_->http.listen_after_bind();
        impl_->listen_returned = true;
    });
    // httplib's stop() only works once the loop runs; wait for it so stop() never misses.
    while (!impl_->http.is_running() && !impl_->listen_returned)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (impl_->listen_returned) {
        impl_->thread.join();
        return -1;
    }
    return port;
}

void MakerServer::stop() {
    if (!impl_) return;
    impl_->http.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

const MakerServiceCore& MakerServer::core() const { return *impl_->core; }
ReportStore& MakerServer::reports() { return *impl_->reports; }
std::size_t MakerServer::pool_size() const { return impl_->pool_size; }

}  // namespace shelf
