/*
 * Serves the maker API through libmicrohttpd. open loads the credential file, checks the data
 * folder, opens the report store and builds a MakerServiceCore over them. start opens the
 * listening socket, sizes the per-connection memory and the connection limit, and starts a
 * ConnectionRoom and then the daemon. For each request the daemon calls on_request_line, which
 * keeps the raw target, and on_connection, which registers the connection in the room. It then
 * calls handle, which screens the head once and routes through parse_request_target and
 * answer_request to one of the core's three replies. on_completed frees the per-request state.
 */
#include "services/maker_service/maker_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "maker/maker_protocol.h"
#include "services/maker_service/connection_room.h"
#include "services/maker_service/credential_file.h"
#include "services/maker_service/zip_archive.h"
#include "text/file_io.h"

namespace shelf {

namespace {

ServiceReply refuse(int status, std::string_view reason) {
    // The reason plus a newline, as plain text: refuse(404, "not found") gives the body "not
    // found\n".
    return {status, Bytes(reason) + "\n", "text/plain"};
}

/// The first accepted date whose request key deciphers `un` into something `accept` takes.
template <class Accept>
std::optional<std::pair<Bytes, ServiceDate>> decipher_request(std::string_view un,
                                                              const ServiceDate& today,
                                                              Accept accept) {
    // Dates are tried in the order accepted_service_dates gives them, and the first whose key
    // deciphers `un` into text that `accept` takes wins. The date is returned too, so the reply
    // can be encoded for that same date.
    for (const ServiceDate& date : accepted_service_dates(today)) {
        std::optional<Bytes> plain = decipher_hex(request_key(date), un);
        if (plain && accept(*plain)) return std::make_pair(std::move(*plain), date);
    }
    return std::nullopt;
}

/// Status of a `un` before deciphering, or 0 when it may be deciphered.
int screen_un(std::optional<std::string_view> un) {
    if (!un || un->empty()) return 400;
    // Length is checked before the hex test, so an over-long value gets 414 even when it is not
    // hex.
    if (un->size() > MAX_UN_LENGTH) return 414;
    if (!is_hex_text(*un)) return 400;
    return 0;
}

std::optional<Bytes> read_small_file(const std::filesystem::path& path) {
    std::error_code ec;
    // A missing path, a folder or a failed check gives nothing; the size is read before the
    // content, so a file above MAX_DATA_FILE_BYTES is never loaded.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > MAX_DATA_FILE_BYTES) return std::nullopt;
    return read_whole_file(path);
}

/// Printable ASCII only and bounded, so a request cannot forge or flood log lines.
std::string loggable(std::string_view text) {
    constexpr std::size_t LIMIT = 200;
    std::string out;
    // Control and non-ASCII bytes become '?': "a\nb" gives "a?b", and 250 characters give the
    // first 200 followed by "...".
    for (char c : text.substr(0, LIMIT)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    if (text.size() > LIMIT) out += "...";
    return out;
}

std::optional<std::string_view> param(const ServiceRequest& request, const char* name) {
    const auto found = request.params.find(name);  // the first of equal keys
    if (found == request.params.end()) return std::nullopt;
    // The view points into `request`, so it is valid only while the request lives.
    return std::string_view(found->second);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t n = 0; n < text.size(); ++n) {
        const char c = text[n];
        // A '%' is decoded only when two hex digits follow it; "100%", "%4" and "%zz" stay as
        // written. A decoded "%2B" stays '+', because decoded characters are not looked at again.
        if (c == '%' && n + 2 < text.size() && hex_digit(text[n + 1]) >= 0 &&
            hex_digit(text[n + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[n + 1]) * 16 + hex_digit(text[n + 2]));
            n += 2;
        } else {
            // '+' becomes a space only in query parts; paths keep it.
            out += (plus_is_space && c == '+') ? ' ' : c;
        }
    }
    return out;
}

}  // namespace

ServiceRequest parse_request_target(std::string_view target, std::string_view client) {
    ServiceRequest request;
    request.target = std::string(target);
    request.client = std::string(client);
    // The fragment is dropped before anything is split or decoded.
    const std::string_view sent = target.substr(0, target.find('#'));
    const auto question = sent.find('?');
    request.path = percent_decoded(sent.substr(0, question), false);
    if (question == std::string_view::npos) return request;
    std::string_view query = sent.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        // The query is split on '&' before decoding, so a "%26" inside a value stays part of that
        // value.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty parts, as in "a=1&&b=2", are skipped.
        if (part.empty()) continue;
        const auto eq = part.find('=');
        // A part without '=' gives its key an empty value; "a=1=2" gives key "a" with value "1=2".
        request.params.emplace(percent_decoded(part.substr(0, eq), true),
                               eq == std::string_view::npos
                                   ? std::string()
                                   : percent_decoded(part.substr(eq + 1), true));
    }
    return request;
}

std::string timestamp_text(const LocalTime& t) {
    char text[32];
    // 19 characters for ordinary dates; out-of-range fields are truncated at the buffer, never
    // written past it.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// Keeps references to the report store and the clock and a pointer to the report rate limit; all
// three must outlive the core, and a null rate means reports are not limited.
MakerServiceCore::MakerServiceCore(CredentialPool pool, std::filesystem::path data_dir,
                                   ReportStore& reports, const Clock& clock,
                                   PeerRateLimit* report_rate)
    : pool_(std::move(pool)),
      data_dir_(std::move(data_dir)),
      reports_(reports),
      clock_(clock),
      report_rate_(report_rate) {}

ServiceReply answer_request(const MakerServiceCore& core, const ServiceRequest& request) {
    // The raw target length is checked before routing, so even an unknown path gets 414 when it is
    // too long.
    if (request.target.size() > MAX_TARGET_LENGTH) return refuse(414, "request too long");
    const std::string base(MAKER_API_PATH);
    // Paths are compared exactly, after percent-decoding, against the API base joined with each
    // file name.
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
        // The separator goes only between entries; an empty pool gives a 200 reply with an empty
        // body.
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

    // A prepared reply file for the category, when present, is sent as it is, and the data file is
    // not read.
    if (auto raw = read_small_file(data_dir_ / (category + Text(RAW_REPLY_EXTENSION))))
        return {200, std::move(*raw), "application/octet-stream"};
    const Text member = category_data_file_name(category);
    const auto data = read_small_file(data_dir_ / member);
    if (!data) return refuse(404, "unknown category");
    // The archive is built around the current local time from the service clock.
    auto archive = make_single_member_zip(member, *data, clock_.now_local());
    if (!archive) return refuse(500, "archive failed");
    return {200, std::move(*archive), "application/zip"};
}

ServiceReply MakerServiceCore::missing_category(std::optional<std::string_view> item_id,
                                                std::optional<std::string_view> category_id,
                                                std::string_view client) const {
    // Both ids are checked before the rate limit is taken, so malformed requests do not use up a
    // peer's allowance.
    if (!item_id || !category_id || !is_decimal_id(*item_id) || !is_decimal_id(*category_id))
        return refuse(400, "bad id or cid");
    if (report_rate_) {
        // A nonzero result is the number of seconds to wait; it becomes the Retry-After header of
        // the 429 reply.
        if (const int wait_s = report_rate_->take(client)) {
            ServiceReply busy = refuse(429, "too many reports");
            busy.retry_after_s = wait_s;
            return busy;
        }
    }
    const MissingCategoryReport report{std::string(*item_id), std::string(*category_id),
                                       timestamp_text(clock_.now_local()), std::string(client)};
    // The report carries the service's own time and the peer address; a failed store gives 500.
    if (!reports_.add(report)) return refuse(500, "report not stored");
    return {200, "ok\n", "text/plain"};
}

namespace {

/// One request from its request line on: the target as sent (libmicrohttpd hands the handler
/// only the decoded path) and whether it has been answered.
struct RequestState {
    // The target exactly as sent, query included.
    std::string target;
    // The library calls the handler more than once per request; this flag makes head screening and
    // head_done happen only on the first call.
    bool head_checked = false;
};

std::string peer_address(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    // An address of any other family, or no address, gives an empty string, since `text` starts
    // zeroed.
    if (!info || !info->client_addr) return {};
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                    sizeof text);
    else if (address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                    sizeof text);
    return text;
}

struct HeadSize {
    std::size_t bytes = 0;
    int lines = 0;
};

MHD_Result count_header_line(void* cls, MHD_ValueKind, const char* name, const char* value) {
    auto& size = *static_cast<HeadSize*>(cls);
    // Approximates each header line as name, ": ", value and CRLF: "Host: a.b" counts 4+2+3+2 = 11
    // bytes. Returning MHD_YES makes the library visit every line.
    size.bytes += std::strlen(name) + 2 + (value ? std::strlen(value) : 0) + 2;  // ": ", CRLF
    ++size.lines;
    return MHD_YES;
}

/// A listening socket on `address`:`port` with a long queue, or -1.
int open_listener(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_PASSIVE allows a wildcard bind, and AI_NUMERICSERV skips any service lookup because the
    // port is a number.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    // The addresses are tried in the order getaddrinfo returns them; the first that both binds and
    // listens is kept, and each failed socket is closed before the next try.
    for (const addrinfo* a = found; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        // SO_REUSEADDR for quick restarts; never SO_REUSEPORT, which would let a second
        // instance share the port silently.
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, LISTEN_BACKLOG) == 0) break;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

int bound_port(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Reads the port back from the socket, which matters when port 0 let the system choose one.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

// libmicrohttpd keeps a connection's request head, the index of its header lines and the
// head of the reply in one fixed pool: the head limit plus room for the index and the reply.
// A head that does not fit is refused with 431 by the library itself, so a client sending
// endless header lines costs at most this much.
constexpr std::size_t HEADER_INDEX_BYTES = 64;  // per header line
constexpr std::size_t REPLY_HEAD_BYTES = 2048;

}  // namespace

// Owns everything the daemon's callbacks use. The core is optional because it is built only after
// the report store exists, and the daemon is null while the server is not running.
struct MakerServer::Impl {
    MakerServiceOptions options;
    const Clock& clock;
    ServiceLog log;
    std::unique_ptr<ReportStore> reports;
    std::optional<MakerServiceCore> core;
    MHD_Daemon* daemon = nullptr;
    std::unique_ptr<ConnectionRoom> room;
    std::unique_ptr<PeerRateLimit> report_rate;
    std::size_t pool_size = 0;

    Impl(MakerServiceOptions o, const Clock& c, ServiceLog l)
        : options(std::move(o)), clock(c), log(std::move(l)) {
        // A limit of 0 or below leaves report_rate null, and the core then takes reports without
        // limit.
        if (options.limits.max_reports_per_minute > 0)
            report_rate = std::make_unique<PeerRateLimit>(options.limits.max_reports_per_minute);
    }

    MHD_Result reply(MHD_Connection* connection, const char* method, std::string_view path,
                     const std::string& client, const ServiceReply& answer) {
        MHD_Response* response = MHD_create_response_from_buffer(
            answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
        // When no response can be made, MHD_NO makes the library drop the connection; nothing is
        // logged in that case.
        if (!response) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                answer.content_type.c_str());
        // One request per connection: clients ask rarely, and an idle connection only costs.
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        if (answer.retry_after_s > 0)
            MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER,
                                    std::to_string(answer.retry_after_s).c_str());
        const MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
        // Queuing takes its own reference, so the response is released here at once.
        MHD_destroy_response(response);
        if (log)
            log(timestamp_text(clock.now_local()) + " " + loggable(client) + " " +
                loggable(method) + " " + loggable(path) + " " + std::to_string(answer.status) +
                " " + std::to_string(answer.body.size()));
        return queued;
    }

    /// The status that refuses this head, or 0.
    int screen_head(MHD_Connection* connection, const RequestState& state, const char* method,
                    const char* version) const {
        const ConnectionLimits& limits = options.limits;
        HeadSize size;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, count_header_line, &size);
        // Rebuilds the request line and the blank line: "GET /x HTTP/1.1" adds 3+1+2+1+8+2 bytes,
        // plus 2 for the blank line.
        size.bytes += std::strlen(method) + 1 + state.target.size() + 1 + std::strlen(version) + 2 +
                      2;  // request line, blank line
        if (size.bytes > static_cast<std::size_t>(limits.max_head_bytes) ||
            size.lines > limits.max_header_lines)
            return 431;
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        const char* coding = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_TRANSFER_ENCODING);
        // Any Transfer-Encoding is refused, whatever its value.
        if (coding) return 413;  // a body of unknown length
        if (length) {
            unsigned long long bytes = 0;
            const std::string_view text(length);
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
            // A Content-Length that is empty or has trailing text, such as "12a", gives 400.
            if (ec != std::errc() || end != text.data() + text.size()) return 400;
            if (bytes > static_cast<unsigned long long>(limits.max_body_bytes)) return 413;
        }
        // HEAD is accepted besides GET; the checks above run first, so a too-large head gets 431
        // whatever its method.
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
            std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
            return 405;
        return 0;
    }

    MHD_Result handle(MHD_Connection* connection, const char* method, const char* version,
                      std::size_t* upload_size, void** context) {
        auto* state = static_cast<RequestState*>(*context);
        // A null state means on_request_line could not allocate it; the connection is dropped.
        if (!state) return MHD_NO;
        const std::string client = peer_address(connection);
        if (!state->head_checked) {
            state->head_checked = true;
            // Marked before screening, so the room no longer cuts the connection, even when the
            // head is then refused.
            room->head_done(connection);
            if (const int status = screen_head(connection, *state, method, version)) {
                // Holds every status screen_head can return, so at() never throws here.
                static const std::map<int, std::string_view> REASONS = {
                    {400, "bad request"},
                    {405, "method not allowed"},
                    {413, "request body not accepted"},
                    {431, "request head too large"}};
                const ServiceRequest request = parse_request_target(state->target, client);
                return reply(connection, method, request.path, client,
                             refuse(status, REASONS.at(status)));
            }
            // Returning without a reply lets the library read the body; the calls that follow
            // discard it, and the answer comes on the final call, when upload_size is 0.
            // Content-Length 0 takes the same path.
            if (*upload_size == 0 &&
                MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                            MHD_HTTP_HEADER_CONTENT_LENGTH) != nullptr)
                return MHD_YES;  // a small body follows: read it, then answer
        }
        if (*upload_size != 0) {
            *upload_size = 0;  // no route reads a body
            return MHD_YES;
        }
        const ServiceRequest request = parse_request_target(state->target, client);
        ServiceReply answer;
        try {
            // Any std::exception from the core becomes a 500 reply, so no exception unwinds into
            // the library.
            answer = answer_request(*core, request);
        } catch (const std::exception&) {
            answer = refuse(500, "internal error");
        }
        return reply(connection, method, request.path, client, answer);
    }

    static MHD_Result on_request(void* cls, MHD_Connection* connection, const char*,
                                 const char* method, const char* version, const char*,
                                 std::size_t* upload_size, void** context) {
        return static_cast<Impl*>(cls)->handle(connection, method, version, upload_size, context);
    }
    static void* on_request_line(void*, const char* target, MHD_Connection*) {
        // Whatever this returns becomes the request's context in on_request and on_completed;
        // nothrow makes an allocation failure arrive there as null.
        return new (std::nothrow) RequestState{target ? target : "", false};
    }
    static void on_completed(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
        // The context is cleared as well, so the state cannot be freed a second time.
        delete static_cast<RequestState*>(*context);
        *context = nullptr;
    }
    static void on_connection(void* cls, MHD_Connection* connection, void**,
                              MHD_ConnectionNotificationCode code) {
        auto& self = *static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            self.room->closed(connection);
            return;
        }
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        // A connection whose descriptor cannot be read is not registered; closed() then finds
        // nothing and returns.
        if (info) self.room->opened(connection, info->connect_fd);
    }
};

MakerServer::MakerServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Destruction stops the daemon first, so no callback reaches Impl while it is torn down.
MakerServer::~MakerServer() { stop(); }

MakerServer::Open MakerServer::open(const MakerServiceOptions& options, const Clock& clock,
                                    ServiceLog log) {
    // Checks run in this order: credentials, data folder, report store. The first failure returns
    // its message, and nothing has started by then.
    CredentialFileLoad credentials = load_credential_file(options.credentials_file);
    if (!credentials.ok()) return {nullptr, credentials.error};
    std::error_code ec;
    if (!std::filesystem::is_directory(options.data_dir, ec))
        return {nullptr, "data folder " + options.data_dir.string() + " does not exist"};
    ReportStore::Open store = ReportStore::open(options.db_file);
    if (!store.store) return {nullptr, store.error};

    auto impl = std::make_unique<Impl>(options, clock, std::move(log));
    impl->reports = std::move(store.store);
    // The pool size is recorded before the pool is moved into the core.
    impl->pool_size = credentials.pool.size();
    impl->core.emplace(std::move(credentials.pool), options.data_dir, *impl->reports, clock,
                       impl->report_rate.get());
    return {std::unique_ptr<MakerServer>(new MakerServer(std::move(impl))), {}};
}

int MakerServer::start() {
    Impl& impl = *impl_;
    // A second start while running returns -1 and leaves the running daemon as it is.
    if (impl.daemon) return -1;
    const int listener = open_listener(impl.options.bind_address, impl.options.port);
    if (listener < 0) return -1;
    const int port = bound_port(listener);
    const ConnectionLimits& limits = impl.options.limits;
    // Per-connection memory: a 8192-byte head limit with 100 lines gives 8192 + 100*64 + 2048 =
    // 16640 bytes.
    const auto memory = static_cast<std::size_t>(limits.max_head_bytes) +
                        static_cast<std::size_t>(limits.max_header_lines) * HEADER_INDEX_BYTES +
                        REPLY_HEAD_BYTES;
    // Every connection holds a descriptor: the limit stays below the file limit, so that a
    // crowd of connections never leaves the service unable to accept anyone.
    const std::size_t connection_limit =
        connection_limit_for(process_file_limit(), limits.serving_threads,
                             static_cast<std::size_t>(limits.max_connections));
    ConnectionRoom::CutReport report;
    if (impl.log)
        report = [&impl](std::size_t cut, std::size_t limit) {
            impl.log(timestamp_text(impl.clock.now_local()) + " connection limit " +
                     std::to_string(limit) + " reached: " + std::to_string(cut) +
                     " unfinished heads cut to make room");
        };
    impl.room = std::make_unique<ConnectionRoom>(std::chrono::seconds(limits.head_timeout_s),
                                                 connection_limit, std::move(report));
    // The room is running before the daemon exists, so it can watch even the first connection.
    impl.room->start();
    // Event loops on epoll: a connection costs a pool of memory, not a thread, so slow
    // clients cannot hold up the others.
    impl.daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC, 0, nullptr, nullptr,
        &Impl::on_request, &impl, MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listener),
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(limits.serving_threads),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, memory, MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(std::min<std::size_t>(connection_limit + CUT_CONNECTIONS_SLACK,
                                                    std::numeric_limits<unsigned>::max())),
        MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(limits.idle_timeout_s), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        static_cast<unsigned>(limits.max_connections_per_peer), MHD_OPTION_URI_LOG_CALLBACK,
        &Impl::on_request_line, &impl, MHD_OPTION_NOTIFY_COMPLETED, &Impl::on_completed, &impl,
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::on_connection, &impl, MHD_OPTION_END);
    if (!impl.daemon) {
        // On failure the room's thread is joined and the listener closed; the room object stays
        // until the next start replaces it.
        impl.room->stop();
        ::close(listener);
        return -1;
    }
    return port;
}

void MakerServer::stop() {
    if (!impl_ || !impl_->daemon) return;
    // The daemon goes first so that no connection callback reaches the room after it is cleared;
    // stopping a server that is not running does nothing.
    MHD_stop_daemon(impl_->daemon);
    impl_->daemon = nullptr;
    impl_->room->stop();
}

const MakerServiceCore& MakerServer::core() const { return *impl_->core; }
ReportStore& MakerServer::reports() { return *impl_->reports; }
std::size_t MakerServer::pool_size() const { return impl_->pool_size; }
std::size_t MakerServer::connection_limit() const {
    // Returns 0 before the first start, when no room exists yet.
    return impl_->room ? impl_->room->limit() : 0;
}

}  // namespace shelf
