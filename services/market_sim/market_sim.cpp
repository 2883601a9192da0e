/*
 * Runs a simulated market on loopback over HTTP and, when configured, HTTPS. Each incoming request
 * is copied into a SimRequest and passed to answer, which logs it and adds the configured latency.
 * answer_now then applies hang paths and fault rules, and dispatch picks a handler by Host header.
 * Most handlers build their body with writer_ and send it GBK-encoded. Handlers share the hits_
 * counters and the page_failed_ set, both under hits_mutex_, and the stopping_ flag, whose
 * condition variable releases every hanging or delayed answer. start must run before any request
 * is served; stop, which the destructor also calls, ends the waits and joins the server threads.
 */
#include "services/market_sim/market_sim.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

#include "services/market_sim/pictures.h"
#include "services/market_sim/real_pictures.h"
#include "services/market_sim/test_ca.h"
#include "text/gbk_text.h"

namespace shelf::sim {

namespace {

// Lowercases ASCII byte by byte. The cast to unsigned char keeps bytes above 127 valid input for
// std::tolower. Hosts and header names are compared through it.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// rfind starting at position 0 can only match at the front, so this is a prefix test; an empty
// prefix matches any string.
bool starts_with(const std::string& s, const std::string& prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Window bits 31 (15 plus 16) make zlib write a gzip header and trailer rather than a zlib
// wrapper. An empty string comes back when initialisation fails.
std::string gzip(const std::string& data) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The buffer is sized from deflateBound plus a margin, so a single deflate call with Z_FINISH
    // has room for the whole stream.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
    // zlib's input pointer is non-const, but deflate only reads the input.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    // Trims the buffer to the bytes actually produced.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The default type declares GBK because most bodies pass through PageWriter::gbk before being
// sent.
Reply text_reply(int status, std::string body, std::string type = "text/html; charset=gbk") {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(type);
    return r;
}

// The 404 page is converted to GBK so it matches the default charset that text_reply declares.
Reply not_found() {
    return text_reply(404,
                      PageWriter::gbk("<html><body><h1>404</h1><p>页面不存在</p></body></html>\n"));
}

/// "/path?query" part of an address ("http://h/p?q" -> "/p?q").
std::string target_of(const std::string& address) {
    // Without a scheme the slash is searched from the start, so "h/p" gives "/p". An address with
    // no slash at all gives "/".
    const std::size_t scheme = address.find("://");
    const std::size_t slash = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : address.substr(slash);
}

// Drops any query, so "/p?q" becomes "/p"; a target without '?' is returned whole.
std::string path_of(const std::string& address) {
    const std::string target = target_of(address);
    return target.substr(0, target.find('?'));
}

}  // namespace

// An absent parameter reads as an empty string, so callers cannot tell it from one sent empty.
std::string SimRequest::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Linear, case-insensitive scan; the first matching header wins, and an absent one gives an empty
// string.
std::string SimRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name)) return v;
    return {};
}

// Both servers and their accept threads; https stays null when TLS is turned off.
struct MarketSim::Servers {
    httplib::Server http;
    std::unique_ptr<httplib::SSLServer> https;
    std::thread http_thread;
    std::thread https_thread;
};

// world_ is built from config_ and writer_ from both, so config_, world_error_ and world_ must
// stay declared before writer_ for these initializers to see built values.
MarketSim::MarketSim(SimConfig config)
    : config_(std::move(config)),
      world_(World::build(config_, &world_error_)),
      writer_(world_, config_) {
    // Made at start, not on the first request: a job's first pictures come as fast as the rest.
    if (config_.knobs.real_pictures) real_pictures();
}

// stop joins the server threads first, so no handler can still be writing the request log when it
// is closed.
MarketSim::~MarketSim() {
    stop();
    if (request_log_) std::fclose(request_log_);
}

// Empty until start has created the test CA, which happens only when HTTPS is enabled.
std::string MarketSim::ca_pem() const { return ca_ ? ca_->ca_pem() : std::string(); }

// An endpoint never counted reads as 0.
int MarketSim::hits(const std::string& endpoint) const {
    std::lock_guard<std::mutex> lock(hits_mutex_);
    auto it = hits_.find(endpoint);
    return it == hits_.end() ? 0 : it->second;
}

// A key is created at its first count, under the same mutex that hits reads with.
void MarketSim::count(const std::string& endpoint) {
    std::lock_guard<std::mutex> lock(hits_mutex_);
    ++hits_[endpoint];
}

// A second start while running does nothing and reports success. stopping_ is cleared so that,
// after an earlier stop, hangs and latency waits block again.
bool MarketSim::start(std::string& error) {
    if (servers_) return true;
    {
        std::lock_guard<std::mutex> lock(hang_mutex_);
        stopping_ = false;
    }
    auto servers = std::make_unique<Servers>();
    // A negative https_port turns TLS off; the CA and SSL server are then never created.
    if (config_.https_port >= 0) {
        // Collects the certificate's names. Each configured host is added, and a host with at
        // least two dots also adds a wildcard for its parent, e.g. "a.b.c" adds "*.b.c" while
        // "b.c" adds nothing. The set drops duplicates.
        std::set<std::string> names;
        const SimHosts& h = config_.hosts;
        for (const std::string& address :
             {h.item_host, h.mall_item_host, h.sku_info_host, h.mobile_api_host, h.open_api_gateway,
              h.open_platform_host, host_of(h.category_service), host_of(h.item_get_service),
              host_of(h.login_page_url), h.image_host, h.desc_host, h.list_host,
              host_of(h.private_source_prefix)}) {
            const std::string host = host_of(address);
            // Unset addresses give an empty host and are skipped.
            if (host.empty()) continue;
            names.insert(host);
            const std::size_t dot = host.find('.');
            if (dot != std::string::npos && host.find('.', dot + 1) != std::string::npos)
                names.insert("*" + host.substr(dot));
        }
        // One wildcard covers every shop subdomain.
        names.insert("*." + h.shop_domain);
        ca_ = TestCa::create(std::vector<std::string>(names.begin(), names.end()), error);
        // On failure, whatever TestCa::create left in error is handed back.
        if (!ca_) return false;
        servers->https =
            std::make_unique<httplib::SSLServer>(ca_->server_certificate(), ca_->server_key());
        if (!servers->https->is_valid()) {
            error = "cannot set up TLS";
            return false;
        }
    }

    // Both servers get the same settings and handler; the https flag travels with each request so
    // redirects keep the scheme.
    auto install = [this](httplib::Server& server, bool https) {
        server.set_tcp_nodelay(true);
        server.set_keep_alive_max_count(1000);
        server.set_payload_max_length(1024 * 1024);
        // 48 workers per server, so requests held in hang or in latency waits tie up at most that
        // many threads while others are still served.
        server.new_task_queue = [] { return new httplib::ThreadPool(48); };
        auto handler = [this, https](const httplib::Request& req, httplib::Response& res) {
            SimRequest r;
            r.method = req.method;
            r.host = req.get_header_value("Host");
            r.path = req.path;
            r.body = req.body;
            r.https = https;
            for (const auto& [k, v] : req.params) r.params.emplace(k, v);
            for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
            Reply reply = answer(r);
            res.status = reply.status;
            for (const auto& [k, v] : reply.headers) res.set_header(k, v);
            // cut_after: the full length is announced, but only the first cut bytes are sent.
            if (reply.cut_after) {
                // The whole length is announced; after the first bytes the provider gives
                // up, and the server closes the connection mid-body.
                auto body = std::make_shared<std::string>(std::move(reply.body));
                const std::size_t cut = std::min(*reply.cut_after, body->size());
                res.set_content_provider(
                    body->size(), reply.content_type,
                    [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        // Example: with a 100-byte body and cut 50, the first call writes 50
                        // bytes; the next call arrives at offset 50, returns false, and the
                        // connection closes mid-body.
                        if (offset >= cut) return false;
                        return sink.write(body->data() + offset, cut - offset);
                    });
            } else if (reply.endless_after) {
                // No length is announced: the answer, then filler, in chunks, until the end
                // asked for, the client going away, or the server stopping.
                auto body = std::make_shared<std::string>(std::move(reply.body));
                // An end of 0 means no limit: chunks keep coming until the client leaves or the
                // server stops.
                const std::size_t end = *reply.endless_after;
                res.set_chunked_content_provider(
                    reply.content_type,
                    [body, end](std::size_t offset, httplib::DataSink& sink) {
                        constexpr std::size_t CHUNK = 64 * 1024;
                        static const std::string FILLER(CHUNK, 'Z');
                        // Once offset reaches end, the chunked stream is finished cleanly.
                        if (end != 0 && offset >= end) {
                            sink.done();
                            return true;
                        }
                        std::size_t size = CHUNK;
                        // Clamps the last chunk so the stream ends exactly at end, e.g. end 100000
                        // gives 65536 bytes and then 34464.
                        if (end != 0) size = std::min(size, end - offset);
                        // The real body goes out first, then 'Z' filler; a chunk that reaches the
                        // body's end stops there, and the next chunk starts the filler.
                        if (offset < body->size())
                            return sink.write(body->data() + offset,
                                              std::min(size, body->size() - offset));
                        return sink.write(FILLER.data(), size);
                    });
            } else {
                res.set_content(reply.body, reply.content_type);
            }
        };
        // Every path for GET and POST reaches the same handler; all routing happens inside answer.
        server.Get(".*", handler);
        server.Post(".*", handler);
    };
    install(servers->http, false);
    if (servers->https) install(*servers->https, true);

    // Port 0 lets the system pick a free port and returns it; otherwise the fixed port is
    // returned, or -1 on failure.
    auto bind = [](httplib::Server& server, int port) {
        if (port == 0) return server.bind_to_any_port("127.0.0.1");
        return server.bind_to_port("127.0.0.1", port) ? port : -1;
    };
    // The HTTP server is bound in every case; the chosen port is kept in http_port_.
    http_port_ = bind(servers->http, config_.http_port);
    if (http_port_ < 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(config_.http_port);
        return false;
    }
    if (servers->https) {
        https_port_ = bind(*servers->https, config_.https_port);
        if (https_port_ < 0) {
            error = "cannot listen on 127.0.0.1:" + std::to_string(config_.https_port);
            return false;
        }
    }
    // The threads hold a raw pointer to Servers; it stays valid after the move into servers_
    // because only the unique_ptr moves, not the object.
    servers->http_thread = std::thread([s = servers.get()] { s->http.listen_after_bind(); });
    if (servers->https)
        servers->https_thread = std::thread([s = servers.get()] { s->https->listen_after_bind(); });
    // stop() only takes effect once the accept loops run, so wait for them (bounded).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits at most 10 seconds; if the loops still are not running by then, start returns true
    // anyway.
    while ((!servers->http.is_running() || (servers->https && !servers->https->is_running())) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A non-null servers_ is what marks the simulator as started.
    servers_ = std::move(servers);
    return true;
}

// stopping_ is set before servers_ is checked, so waits in hang and answer are released even if
// start never succeeded.
void MarketSim::stop() {
    {
        std::lock_guard<std::mutex> lock(hang_mutex_);
        stopping_ = true;
    }
    hang_cv_.notify_all();
    if (!servers_) return;
    servers_->http.stop();
    if (servers_->https) servers_->https->stop();
    if (servers_->http_thread.joinable()) servers_->http_thread.join();
    if (servers_->https_thread.joinable()) servers_->https_thread.join();
    // Dropping servers_ lets start run again later.
    servers_.reset();
}

// Holds the worker thread until stop. The hit is counted before waiting, so tests can see a hang
// in progress, and a 503 is returned afterwards.
Reply MarketSim::hang() {
    count("hang");
    std::unique_lock<std::mutex> lock(hang_mutex_);
    hang_cv_.wait(lock, [this] { return stopping_; });
    return text_reply(503, "stopping\n", "text/plain");
}

// Does nothing unless a log path is configured. The file is opened in append mode on the first
// request under log_mutex_, and a failed open is retried on each later request. Each line holds
// epoch milliseconds, the lowercased host without port, the method and the path without query.
void MarketSim::log_request(const SimRequest& request) {
    if (config_.knobs.request_log.empty()) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    std::string host = lower(request.host);
    // Strips the port, e.g. "A.B:8080" becomes "a.b". Hosts starting with '[' are left whole,
    // since a bracketed IPv6 literal contains colons.
    if (!host.empty() && host.front() != '[') host = host.substr(0, host.find(':'));
    std::lock_guard<std::mutex> lock(log_mutex_);
    if (!request_log_) request_log_ = std::fopen(config_.knobs.request_log.c_str(), "a");
    if (!request_log_) return;
    std::fprintf(request_log_, "%lld %s %s %s\n", static_cast<long long>(ms), host.c_str(),
                 request.method.c_str(), request.path.c_str());
    // Flushed per line so a reader of the file sees each request without waiting for close.
    std::fflush(request_log_);
}

// Fails the first GET for each item id once for the simulator's lifetime; page_failed_ is guarded
// by hits_mutex_, and later requests for the same item pass through.
std::optional<Reply> MarketSim::first_page_fault(const SimRequest& request, const Item& item) {
    if (!config_.knobs.fail_first_item_page || request.method != "GET") return std::nullopt;
    {
        std::lock_guard<std::mutex> lock(hits_mutex_);
        if (!page_failed_.insert(item.id).second) return std::nullopt;
    }
    count("fault_first_item_page");
    return text_reply(503, "<html><head><title>503 Service Unavailable</title></head></html>\n",
                      "text/html");
}

Reply MarketSim::answer(const SimRequest& request) {
    log_request(request);
    // The latency counts from the request's arrival and covers making the answer, as a remote
    // server's own work hides inside its delay: every answer leaves after the same time.
    const auto due =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.knobs.latency_ms);
    // The answer is built before waiting, so the wait only covers whatever remains of latency_ms
    // after that work.
    Reply reply = answer_now(request);
    if (config_.knobs.latency_ms > 0) {
        std::unique_lock<std::mutex> lock(hang_mutex_);
        // Ends early when stop is called, so shutdown never waits out a delay.
        hang_cv_.wait_until(lock, due, [this] { return stopping_; });
    }
    return reply;
}

Reply MarketSim::answer_now(const SimRequest& request) {
    // "/sim/hang" hangs whatever the configuration.
    if (starts_with(request.path, "/sim/hang")) return hang();
    // Empty prefixes are skipped, since starts_with would match every path with them.
    for (const auto& prefix : config_.knobs.hang_paths)
        if (!prefix.empty() && starts_with(request.path, prefix)) return hang();
    // Rules are tried in configured order; the first one that applies decides the answer.
    for (const FaultRule& rule : config_.knobs.faults) {
        if (!fault_applies(rule, request)) continue;
        switch (rule.kind) {
            case FaultKind::hang:
                return hang();
            case FaultKind::server_error: {
                count("fault_server_error");
                const std::string code = std::to_string(rule.status);
                Reply reply = text_reply(rule.status,
                                         "<html><head><title>" + code +
                                             " Service Unavailable</title></head><body><h1>" +
                                             code + "</h1></body></html>\n",
                                         "text/html");
                // Retry-After is sent only when a positive value is configured.
                if (config_.knobs.retry_after_seconds > 0)
                    reply.headers.emplace("Retry-After",
                                          std::to_string(config_.knobs.retry_after_seconds));
                return reply;
            }
            case FaultKind::endless_body: {
                count("fault_endless_body");
                // The real answer is still built, then forced to status 200 and followed by
                // filler; body_bytes 0 makes it endless.
                Reply reply = dispatch(request);
                reply.status = 200;
                reply.endless_after = rule.body_bytes;
                return reply;
            }
            // An HTML page with status 200 for whatever was asked, pictures included.
            case FaultKind::not_a_picture:
                count("fault_not_a_picture");
                return text_reply(200,
                                  "<html><head><title>Welcome</title></head><body><p>Our new "
                                  "shop is open.</p></body></html>\n",
                                  "text/html");
            case FaultKind::reset: {
                count("fault_reset");
                // Example: a 100-byte body is cut after 50 bytes; a 1-byte body is padded to 65
                // and cut after 32.
                Reply reply = dispatch(request);
                // At least one byte short of the whole body, and never an empty promise.
                if (reply.body.size() < 2) reply.body += std::string(64, ' ');
                reply.cut_after = reply.body.size() / 2;
                return reply;
            }
        }
    }
    return dispatch(request);
}

// Every condition set on the rule must hold; an empty host, an empty path prefix and item_id 0
// each match any request.
bool fault_applies(const FaultRule& rule, const SimRequest& request) {
    if (!rule.host.empty()) {
        std::string host = lower(request.host);
        // Same host normalisation as log_request: lowercase, port dropped, bracketed IPv6 literals
        // kept whole.
        if (!host.empty() && host.front() != '[') host = host.substr(0, host.find(':'));
        if (host != lower(rule.host)) return false;
    }
    if (!rule.path_prefix.empty() && !starts_with(request.path, rule.path_prefix)) return false;
    if (rule.item_id == 0) return true;
    const std::string id = std::to_string(rule.item_id);
    // The id matches as plain text anywhere in the path, body or any parameter value, so a rule
    // for 12 also matches a request naming 123.
    if (request.path.find(id) != std::string::npos) return true;
    if (request.body.find(id) != std::string::npos) return true;
    for (const auto& [name, value] : request.params)
        if (value.find(id) != std::string::npos) return true;
    return false;
}

// Accepts only 1 to 18 decimal digits, which always fits in std::int64_t, so stoll cannot overflow
// or throw here.
const Item* MarketSim::item_of(const std::string& id_text) const {
    if (id_text.empty() || id_text.size() > 18 ||
        !std::all_of(id_text.begin(), id_text.end(), ::isdigit))
        return nullptr;
    return world_.find_item(std::stoll(id_text));
}

// Hosts are compared lowercased with the port removed; the first matching service wins, and shop
// subdomains are tried last.
Reply MarketSim::dispatch(const SimRequest& request) {
    std::string host = lower(request.host);
    if (!host.empty() && host.front() != '[') host = host.substr(0, host.find(':'));
    const SimHosts& h = config_.hosts;
    if (host == lower(h.item_host)) return item_page(request, false);
    if (host == lower(h.mall_item_host)) return item_page(request, true);
    if (host == lower(h.sku_info_host)) return sku_info(request);
    if (host == lower(h.mobile_api_host)) return mobile_api(request);
    if (host == lower(h.image_host)) return picture(request);
    if (host == lower(h.desc_host)) {
        // /i7/<id>/desc.htm
        const std::string& p = request.path;
        const std::size_t a = p.find("/i7/");
        const std::size_t b = p.find("/desc.htm");
        // Requires the path to start with "/i7/" and a non-empty id before "/desc.htm", e.g.
        // "/i7/123/desc.htm" gives a at 0, b at 7 and the id "123".
        if (a == 0 && b != std::string::npos && b > 4) {
            if (const Item* item = item_of(p.substr(4, b - 4))) {
                count("mall_description");
                return text_reply(200, PageWriter::gbk(writer_.mall_description_script(*item)),
                                  "application/x-javascript; charset=gbk");
            }
        }
        return not_found();
    }
    if (host == lower(h.open_platform_host)) return property_tool(request);
    if (host == host_of(h.category_service)) return category_service(request);
    if (host == host_of(h.item_get_service)) return item_get(request);
    if (host == host_of(h.private_source_prefix)) return private_source(request);
    if (host == lower(h.open_api_gateway)) return open_api(request);
    if (host == host_of(h.login_page_url)) return login(request);
    // A shop host is "<label>." plus shop_domain. The size check excludes the bare domain, so
    // "abc.shops.x" yields the label "abc" and "shops.x" yields nothing.
    const std::string suffix = "." + lower(h.shop_domain);
    if (host.size() > suffix.size() &&
        host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
        if (const Shop* s = world_.find_shop(host.substr(0, host.size() - suffix.size())))
            return shop(request, *s);
    }
    count("unknown_host");
    return not_found();
}

Reply MarketSim::item_page(const SimRequest& request, bool mall_host) {
    // Only the exact path "/item.htm" is served; anything else is 404 even for a known id.
    if (request.path != "/item.htm") return not_found();
    const Item* item = item_of(request.param("id"));
    if (!item) {
        count("item_page_missing");
        return text_reply(
            404, PageWriter::gbk(
                     "<html><head><title>宝贝不存在</title></head><body>"
                     "<p>很抱歉，您查看的宝贝不存在，可能已下架或者被转移。</p></body></html>\n"));
    }
    // An item asked for on the wrong one of the two item hosts is sent to the right one, keeping
    // the request's scheme.
    if (item->mall != mall_host) {
        // Each kind of item lives on its own host; the other one sends the visitor there.
        Reply r = text_reply(302, "");
        r.headers.emplace(
            "Location", std::string(request.https ? "https://" : "http://") +
                            (item->mall ? config_.hosts.mall_item_host : config_.hosts.item_host) +
                            "/item.htm?id=" + std::to_string(item->id));
        count("item_page_redirect");
        return r;
    }
    // The one-time fault is checked after the redirect, so a redirected request does not use it
    // up.
    if (auto fault = first_page_fault(request, *item)) return *fault;
    count("item_page");
    return text_reply(200, PageWriter::gbk(writer_.item_page(*item)));
}

// Serves non-mall items only. The Referer must equal the item's https page address exactly, so an
// http referer or any extra query part gets the 403.
Reply MarketSim::sku_info(const SimRequest& request) {
    if (request.path != "/json/sib.htm") return not_found();
    const Item* item = item_of(request.param("itemId"));
    if (!item || item->mall) return not_found();
    // The interface answers only requests that come from the item's own page.
    const std::string expected =
        "https://" + config_.hosts.item_host + "/item.htm?id=" + std::to_string(item->id);
    if (request.header("Referer") != expected) {
        count("sku_info_refused");
        return text_reply(403, "{\"code\":{\"code\":4,\"message\":\"REFERER_DENIED\"}}",
                          "application/json");
    }
    count("sku_info");
    return text_reply(200, PageWriter::gbk(writer_.sku_info(*item)),
                      "application/json; charset=gbk");
}

Reply MarketSim::mobile_api(const SimRequest& request) {
    const Item* item = item_of(request.param("id"));
    const std::string& p = request.path;
    // The id is checked before the path, so an unknown id is 404 on every path; each path is
    // accepted with or without its trailing slash.
    if (!item) return not_found();
    if (p == "/cache/wdetail/5.0/" || p == "/cache/wdetail/5.0") {
        count("mobile_detail");
        // This reply is sent as produced, not converted to GBK, and declares UTF-8.
        return text_reply(200, writer_.mobile_detail(*item), "application/json; charset=utf-8");
    }
    if (p == "/cache/wdesc/5.0" || p == "/cache/wdesc/5.0/") {
        count("description");
        return text_reply(200, PageWriter::gbk(writer_.description_reply(*item)),
                          "application/x-javascript; charset=gbk");
    }
    if (p == "/cache/mdesc/5.0" || p == "/cache/mdesc/5.0/") {
        count("mobile_description");
        return text_reply(200, PageWriter::gbk(writer_.mobile_description(*item)),
                          "application/x-javascript; charset=gbk");
    }
    return not_found();
}

Reply MarketSim::picture(const SimRequest& request) {
    const std::string& path = request.path;
    // picture_outcome decides first whether the path gets a 404 page, a placeholder GIF or a
    // picture.
    switch (picture_outcome(config_, path)) {
        case PictureOutcome::not_found:
            count("picture_404");
            return text_reply(404, not_found_page(), "text/html");
        case PictureOutcome::placeholder:
            count("picture_placeholder");
            return text_reply(200, placeholder_gif(), "image/gif");
        case PictureOutcome::picture:
            break;
    }
    count("picture");
    if (config_.knobs.real_pictures) {
        const RealPicture& real = real_picture_for(config_.seed, path);
        return text_reply(200, real.bytes, real.content_type);
    }
    // Generated bytes and format depend only on the seed and the path, so repeated requests get
    // the same picture; "jpg" maps to image/jpeg, other formats to image/<format>.
    const std::string format = picture_format(config_.seed, path);
    return text_reply(200, picture_bytes(config_.seed, path),
                      format == "jpg" ? "image/jpeg" : "image/" + format);
}

Reply MarketSim::property_tool(const SimRequest& request) {
    if (request.path != "/apitools/ajax_props.do" || request.param("act") != "props")
        return not_found();
    const std::string cid = request.param("cid");
    const Category* c = nullptr;
    // Only up to 17 digits are accepted here, one fewer than item_of allows.
    if (!cid.empty() && cid.size() < 18 && std::all_of(cid.begin(), cid.end(), ::isdigit))
        c = world_.find_category(std::stoll(cid));
    // Unknown categories and those whose source is not "tool" get a permission error with status
    // 200, not a 404.
    if (!c || c->source != "tool") {
        count("property_tool_refused");
        return text_reply(
            200,
            "{\"error_response\":{\"code\":11,\"msg\":\"Insufficient isv permissions\","
            "\"sub_code\":\"isv.permission-api-package-limit\"}}",
            "application/json; charset=utf-8");
    }
    count("property_tool");
    return text_reply(200, writer_.catalogue_json(*c), "application/json; charset=utf-8");
}

Reply MarketSim::category_service(const SimRequest& request) {
    // When the configured service address has a path, requests must start with it; in every case
    // they must end with "/cat2.aspx".
    if (path_of(config_.hosts.category_service) != "/" &&
        !starts_with(request.path, path_of(config_.hosts.category_service)))
        return not_found();
    if (request.path.size() < 10 ||
        request.path.compare(request.path.size() - 10, 10, "/cat2.aspx") != 0)
        return not_found();
    const std::string cid = request.param("cid");
    const Category* c = nullptr;
    if (!cid.empty() && cid.size() < 18 && std::all_of(cid.begin(), cid.end(), ::isdigit))
        c = world_.find_category(std::stoll(cid));
    if (!c) return not_found();
    count("category_service");
    // The catalogue JSON is converted to GBK, gzipped and sent as opaque bytes.
    std::string packed = gzip(PageWriter::gbk(writer_.catalogue_json(*c)));
    // Halving drops the gzip trailer and part of the data, e.g. 1000 packed bytes become 500.
    if (config_.knobs.truncate_gzip) packed.resize(packed.size() / 2);
    return text_reply(200, packed, "application/octet-stream");
}

Reply MarketSim::item_get(const SimRequest& request) {
    // POST only, at the service address's path plus "/item_get".
    if (request.path != path_of(config_.hosts.item_get_service + "/item_get") ||
        request.method != "POST")
        return not_found();
    // Body: _id=<id>&m=<md5(id + secret)>
    std::string id, m;
    // Later occurrences of "_id=" or "m=" overwrite earlier ones.
    for (const auto& part : split_text(request.body, "&")) {
        if (starts_with(part, "_id=")) id = part.substr(4);
        if (starts_with(part, "m=")) m = part.substr(2);
    }
    bool signed_ok = false;
    // Only credentials whose key ends in "99" can sign, and any one matching credential is enough.
    for (const auto& c : config_.credentials)
        if (c.key.size() >= 2 && c.key.compare(c.key.size() - 2, 2, "99") == 0 &&
            m == md5_hex(id + c.secret))
            signed_ok = true;
    const Item* item = item_of(id);
    // Refusals keep status 200 and say why in the body; a bad signature is reported even when the
    // id is also unknown.
    if (!signed_ok || !item) {
        count("item_get_refused");
        return text_reply(200, signed_ok ? "error: no such item\n" : "error: bad m\n",
                          "text/plain");
    }
    count("item_get");
    return text_reply(200, PageWriter::gbk(writer_.item_page(*item)));
}

Reply MarketSim::private_source(const SimRequest& request) {
    // The prefix ends with "<name>=": the item id is that query value.
    const std::string target = target_of(config_.hosts.private_source_prefix);
    const std::string path = target.substr(0, target.find('?'));
    std::string key =
        target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
    if (!key.empty() && key.back() == '=') key.pop_back();
    if (request.path != path) return not_found();
    const Item* item =
        item_of(key.empty() ? ""
                            : request.param(key.substr(
                                  key.rfind('&') == std::string::npos ? 0 : key.rfind('&') + 1)));
    if (!item) return not_found();
    if (auto fault = first_page_fault(request, *item)) return *fault;
    count("private_source");
    return text_reply(200, PageWriter::gbk(writer_.item_page(*item)));
}

Reply MarketSim::open_api(const SimRequest& request) {
    if (request.path != "/router/rest") return not_found();
    // Every refusal is an XML error document with status 200, and each one counts as
    // open_api_refused.
    auto error_document = [this](const std::string& code, const std::string& message) {
        count("open_api_refused");
        return text_reply(200,
                          "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<error_response><code>" +
                              code + "</code><msg>" + message + "</msg></error_response>\n",
                          "text/xml; charset=utf-8");
    };
    std::vector<std::pair<std::string, std::string>> params;
    std::string sign;
    // "sign" is kept apart, and parameters with an empty name or value are left out of the signed
    // text.
    for (const auto& [k, v] : request.params) {
        if (k == "sign")
            sign = v;
        else if (!k.empty() && !v.empty())
            params.emplace_back(k, v);
    }
    // Sorting the pairs orders them by name, then by value.
    std::sort(params.begin(), params.end());
    const std::string key = request.param("app_key");
    const SimCredential* credential = nullptr;
    // If two credentials share a key, the last one is used.
    for (const auto& c : config_.credentials)
        if (c.key == key) credential = &c;
    if (!credential) return error_document("29", "Invalid app Key");
    // Signed text is secret, then each name followed by its value, then secret again; its MD5 in
    // uppercase hex must equal sign exactly.
    std::string text = credential->secret;
    for (const auto& [k, v] : params) text += k + v;
    text += credential->secret;
    if (to_upper_ascii(md5_hex(text)) != sign) return error_document("25", "Invalid signature");
    if (request.param("method") != "taobao.item.get") return error_document("22", "Invalid method");
    const Item* item = item_of(request.param("num_iid"));
    // Checks run in order: key, signature, method, item, and only then the one-time page fault.
    if (!item) return error_document("isv.item-get-service-error:ITEM_NOT_FOUND", "Item not found");
    if (auto fault = first_page_fault(request, *item)) return *fault;
    count("open_api");
    return text_reply(200, PageWriter::gbk(writer_.open_api_document(*item)),
                      "text/xml; charset=gbk");
}

Reply MarketSim::shop(const SimRequest& request, const Shop& s) {
    const std::string host = writer_.host_of_shop(s);
    const std::string& p = request.path;
    std::int64_t scid = 0;
    auto number = [](const std::string& t) -> std::int64_t {
        if (t.empty() || t.size() > 12 || !std::all_of(t.begin(), t.end(), ::isdigit)) return -1;
        return std::stoll(t);
    };
    // Search pages may be asked for at the root, at "/search.htm", or under the shop's host as a
    // path; the category comes from scid, or from catId when scid is empty.
    if (p == "/" + host + "/search.htm" || p == "/search.htm" || p == "/") {
        const std::string by =
            !request.param("scid").empty() ? request.param("scid") : request.param("catId");
        if (!by.empty()) scid = number(by);
    } else if (starts_with(p, "/" + host + "/category-") || starts_with(p, "/category-")) {
        // Example: "/category-123-x.htm" takes "123-x" up to the dot, then "123" before the first
        // dash.
        const std::size_t a = p.find("category-") + 9;
        std::string k = p.substr(a, p.find('.', a) - a);
        scid = number(k.substr(0, k.find('-')));
    } else {
        return not_found();
    }
    // Unreadable numbers become -1 and are passed on to the listing; a request with no category
    // stays at 0.
    if (scid < 0) scid = -1;
    const std::string cookie = request.header("Cookie");
    // The login counts when the Cookie header contains the exact name=value pair anywhere in it.
    const bool logged_in = cookie.find(std::string(LOGIN_COOKIE) + "=" +
                                       writer_.login_cookie_value()) != std::string::npos;
    int page = 1;
    const std::int64_t n = number(request.param("pageNum"));
    // pageNum from 1 to 99999 is used; anything else means page 1.
    if (n > 0 && n < 100000) page = static_cast<int>(n);
    // The login wall is only a counter name here: the page itself still comes from listing_page
    // with the logged_in flag.
    count(s.login_required && !logged_in ? "shop_login_wall" : "shop_page");
    return text_reply(200, PageWriter::gbk(writer_.listing_page(s, scid, page, logged_in)));
}

Reply MarketSim::login(const SimRequest& request) {
    // Any method at the login address's path is answered.
    if (request.path != path_of(config_.hosts.login_page_url)) return not_found();
    count("login");
    Reply r = text_reply(200, PageWriter::gbk(writer_.login_page()));
    // The cookie's Domain is the shop domain with a leading dot, so the browser sends it back on
    // every shop subdomain.
    r.headers.emplace("Set-Cookie", std::string(LOGIN_COOKIE) + "=" + writer_.login_cookie_value() +
                                        "; Domain=." + config_.hosts.shop_domain +
                                        "; Path=/; HttpOnly");
    return r;
}

}  // namespace shelf::sim
