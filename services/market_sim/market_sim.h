#pragma once

// The marketplace simulator: one HTTP and one HTTPS server on loopback that answer for every
// marketplace host by the Host header, from a deterministic world.
//
// `answer` is the whole behaviour without sockets; `start` puts it on two ports.
// Thread-safe: requests are answered concurrently; counters are atomic.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <cstdio>
#include <string>
#include <thread>

#include "services/market_sim/pages.h"
#include "services/market_sim/sim_config.h"
#include "services/market_sim/world.h"

namespace shelf::sim {

class TestCa;

/// One request as the simulator sees it.
struct SimRequest {
    std::string method = "GET";
    std::string host;                                 ///< Host header without port, any case
    std::string path;                                 ///< without the query
    std::multimap<std::string, std::string> params;   ///< query (decoded)
    std::multimap<std::string, std::string> headers;  ///< names in any case
    std::string body;
    bool https = false;

    std::string param(const std::string& name) const;
    std::string header(const std::string& name) const;
};

/// Whether `rule` picks `request` (host, path prefix and item; see FaultRule).
bool fault_applies(const FaultRule& rule, const SimRequest& request);

class MarketSim {
public:
    explicit MarketSim(SimConfig config);
    ~MarketSim();
    MarketSim(const MarketSim&) = delete;
    MarketSim& operator=(const MarketSim&) = delete;

    /// Binds 127.0.0.1 (HTTP, and HTTPS unless https_port is -1) and starts serving.
    /// False with `error` set when a port cannot be bound or the certificates fail.
    bool start(std::string& error);
    /// Stops both servers and releases hanging requests; idempotent.
    void stop();

    int http_port() const { return http_port_; }
    int https_port() const { return https_port_; }
    /// PEM of the CA that signed the HTTPS certificate (empty without HTTPS).
    std::string ca_pem() const;

    const World& world() const { return world_; }
    const SimConfig& config() const { return config_; }
    /// Problems met reading the fixtures folder (empty when none).
    const std::string& world_error() const { return world_error_; }

    /// The answer to one request (may block: latency, hanging paths).
    Reply answer(const SimRequest& request);

    /// Requests answered per endpoint name ("item_page", "sku_info", "sku_info_refused",
    /// "open_api", "open_api_refused", ...).
    int hits(const std::string& endpoint) const;

private:
    /// `answer` without the latency.
    Reply answer_now(const SimRequest& request);
    Reply dispatch(const SimRequest& request);
    Reply item_page(const SimRequest& request, bool mall_host);
    Reply sku_info(const SimRequest& request);
    Reply mobile_api(const SimRequest& request);
    Reply picture(const SimRequest& request);
    Reply property_tool(const SimRequest& request);
    Reply category_service(const SimRequest& request);
    Reply item_get(const SimRequest& request);
    Reply private_source(const SimRequest& request);
    Reply open_api(const SimRequest& request);
    Reply shop(const SimRequest& request, const Shop& shop);
    Reply login(const SimRequest& request);
    Reply hang();
    /// The 503 of `fail_first_item_page` for the item's first page request; nothing later.
    std::optional<Reply> first_page_fault(const SimRequest& request, const Item& item);
    void log_request(const SimRequest& request);
    void count(const std::string& endpoint);
    const Item* item_of(const std::string& id_text) const;

    SimConfig config_;
    World world_;
    std::string world_error_;
    PageWriter writer_;
    std::unique_ptr<TestCa> ca_;

    struct Servers;
    std::unique_ptr<Servers> servers_;
    int http_port_ = -1;
    int https_port_ = -1;

    std::mutex hang_mutex_;
    std::condition_variable hang_cv_;
    bool stopping_ = false;

    mutable std::mutex hits_mutex_;
    std::map<std::string, int> hits_;
    std::set<std::int64_t> page_failed_;  ///< items whose first page request failed (hits_mutex_)
    std::mutex log_mutex_;
    std::FILE* request_log_ = nullptr;
};

}  // namespace shelf::sim
