/*
 * fetch drives libcurl so that every host name's ports 80 and 443 connect to the simulator's
 * loopback ports, trusting the given CA file, and gathers the status, body and headers into a
 * Fetched. SimSuite builds one simulator per test suite in SetUpTestSuite: it starts the server,
 * writes the CA into a temporary directory and builds the manifest. Tests then reach these through
 * static helpers. The statics are raw pointers created in SetUpTestSuite and deleted in
 * TearDownTestSuite, so the helpers may be used only between those two calls.
 */
#pragma once

// Shared pieces of the simulator tests: a libcurl fetch that routes host names to the
// simulator the way the engine does (CONNECT_TO, the test CA), and one running simulator.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services/market_sim/manifest.h"
#include "services/market_sim/market_sim.h"
#include "tests/support/temp_dir.h"
#include "text/gbk_text.h"

namespace shelf::sim::testing {

struct Fetched {
    // status stays 0 when no response arrives, including when curl cannot be set up.
    long status = 0;
    std::string body;
    std::string headers;
    bool ok = false;  ///< the transfer finished
};

struct FetchOptions {
    std::vector<std::string> headers;
    std::string post_body;
    bool post = false;
    long timeout_ms = 10000;
    std::string cookie;
};

// This is the write and header callback. Returning size*count tells libcurl that every byte was
// taken, and any other value would abort the transfer.
inline std::size_t append_to(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

/// GET (or POST) `url` with every host's ports 80 and 443 sent to the simulator.
inline Fetched fetch(const MarketSim& sim, const std::string& ca_file, const std::string& url,
                     const FetchOptions& options = {}) {
    Fetched f;
    CURL* curl = curl_easy_init();
    if (!curl) return f;
    curl_slist* routes = nullptr;
    // The empty host part makes each route match any host name, so test addresses such as
    // item.shop.example need no DNS.
    routes =
        curl_slist_append(routes, (":80:127.0.0.1:" + std::to_string(sim.http_port())).c_str());
    routes =
        curl_slist_append(routes, (":443:127.0.0.1:" + std::to_string(sim.https_port())).c_str());
    curl_slist* headers = nullptr;
    for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, routes);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_to);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_to);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &f.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeout_ms);
    // With NOSIGNAL set, libcurl does not use signals for timeouts, which matters because fetch is
    // also called from std::async threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!options.cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, options.cookie.c_str());
    if (options.post) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.post_body.c_str());
        // The explicit size sends the whole body, even bytes after an embedded NUL.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.post_body.size()));
    }
    f.ok = curl_easy_perform(curl) == CURLE_OK;
    // The status is read even after a failed transfer. It stays 0 if no response line came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
    curl_easy_cleanup(curl);
    // The route and header lists are freed only after cleanup, since curl uses them until the
    // handle is gone.
    curl_slist_free_all(routes);
    curl_slist_free_all(headers);
    return f;
}

/// One simulator (seed 7, 60 items and the fixtures) for a whole test suite.
class SimSuite : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        dir_ = new shelf::testing::TempDir();
        SimConfig config;
        config.seed = 7;
        config.item_count = 60;
        sim_ = new MarketSim(config);
        std::string error;
        ASSERT_TRUE(sim_->start(error)) << error;
        ASSERT_EQ(sim_->world_error(), "");
        ca_file_ = new std::string(((*dir_) / "ca.pem").string());
        ASSERT_TRUE(shelf::testing::write_file_bytes(*ca_file_, sim_->ca_pem()));
        manifest_ = new nlohmann::json(build_manifest(sim_->world(), sim_->config()));
    }
    static void TearDownTestSuite() {
        // The simulator is deleted before the directory that holds its CA file.
        delete sim_;
        delete manifest_;
        delete ca_file_;
        delete dir_;
        sim_ = nullptr;
    }

    static Fetched get(const std::string& url, const FetchOptions& options = {}) {
        return fetch(*sim_, *ca_file_, url, options);
    }
    static const nlohmann::json& manifest() { return *manifest_; }
    static const World& world() { return sim_->world(); }
    // The search is linear over manifest items, comparing item_id as a string. When the id is
    // absent it returns a shared null json, so field comparisons fail instead of crashing.
    static const nlohmann::json& expected(std::int64_t id) {
        for (const auto& item : (*manifest_)["items"])
            if (item["item_id"] == std::to_string(id)) return item;
        static const nlohmann::json none;
        return none;
    }
    /// The first generated item that `pred` accepts.
    template <class Pred>
    static const Item* find(Pred pred) {
        for (const auto& item : world().items)
            if (pred(item)) return &item;
        return nullptr;
    }

    static inline MarketSim* sim_ = nullptr;
    static inline shelf::testing::TempDir* dir_ = nullptr;
    static inline std::string* ca_file_ = nullptr;
    static inline nlohmann::json* manifest_ = nullptr;
};

inline std::string gbk(const std::string& utf8) { return utf8_to_gbk(utf8); }

}  // namespace shelf::sim::testing
