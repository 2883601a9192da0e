// Requests through real proxies on loopback: tinyproxy for HTTP (plain and CONNECT for
// HTTPS, trusting the extra CA of `ca_file`) and danted for SOCKS5. The proxies' own logs
// prove the traffic went through them.

#include <gtest/gtest.h>

#include "net/com_http.h"
#include "net/request_events.h"
#include "net/timed_request.h"
#include "tests/net/net_fixture.h"
#include "tests/net/proxy_support.h"

namespace shelf {
namespace {

using shelf::testing::LoopbackServer;
using shelf::testing::ProxyProcess;

class ProxyTest : public NetTest, public ::testing::WithParamInterface<ProxyProcess::Kind> {
protected:
    void SetUp() override {
        NetTest::SetUp();
        proxy_ = std::make_unique<ProxyProcess>(GetParam(), dir_.path());
        if (!proxy_->problem().empty()) GTEST_SKIP() << proxy_->problem();
        auto ca = shelf::testing::make_test_ca(dir_ / "ca");
        ASSERT_TRUE(ca);
        ca_ = *ca;
        tls_ = std::make_unique<LoopbackServer>(ca_);
        for (LoopbackServer* server : {&plain_, tls_.get()}) {
            server->get("/page", [](const httplib::Request&, httplib::Response& res) {
                res.set_content("through", "text/plain");
            });
            ASSERT_TRUE(server->start());
        }
    }

    NetworkSettings through_proxy() const {
        NetworkSettings settings;
        settings.proxy = proxy_->address();
        settings.ca_file = ca_.ca_cert;
        return settings;
    }

    std::unique_ptr<ProxyProcess> proxy_;
    shelf::testing::TestCaFiles ca_;
    LoopbackServer plain_;
    std::unique_ptr<LoopbackServer> tls_;
};

TEST_P(ProxyTest, HttpAndHttpsGoThroughTheProxyAndNoProxyBypassesIt) {
    ASSERT_TRUE(install_network_settings(through_proxy()));
    HttpRequest plain;
    plain.url = plain_.base_url() + "/page";
    EXPECT_EQ(timed_request(plain), "through");
    HttpRequest secure;
    secure.url = tls_->base_url() + "/page";
    EXPECT_EQ(fetch_with_system_cookies(secure), "through");
    release_thread_connections();
    const std::string log = proxy_->log();
    const std::string tls_port = std::to_string(tls_->port());
    const std::string plain_port = std::to_string(plain_.port());
    if (GetParam() == ProxyProcess::Kind::http) {
        EXPECT_NE(log.find("GET http://127.0.0.1:" + plain_port + "/page"), std::string::npos)
            << log;
        EXPECT_NE(log.find("CONNECT 127.0.0.1:" + tls_port), std::string::npos) << log;
    } else {
        EXPECT_NE(log.find("127.0.0.1." + plain_port), std::string::npos) << log;
        EXPECT_NE(log.find("127.0.0.1." + tls_port), std::string::npos) << log;
    }

    NetworkSettings bypass = through_proxy();
    bypass.no_proxy = "127.0.0.1";
    ASSERT_TRUE(install_network_settings(bypass));
    const std::size_t before = proxy_->log().size();
    EXPECT_EQ(timed_request(plain), "through");
    release_thread_connections();
    EXPECT_EQ(proxy_->log().find(plain_port, before), std::string::npos);
}

TEST_P(ProxyTest, ACredentialIsSentToTheProxyButNeverShown) {
    NetworkSettings settings = through_proxy();
    // The proxies here ask for no credentials; one given is offered and must stay unseen.
    const std::string scheme = settings.proxy.substr(0, settings.proxy.find("://") + 3);
    settings.proxy = scheme + "shop:hunter2@" + settings.proxy.substr(scheme.size());
    ASSERT_TRUE(install_network_settings(settings));
    std::vector<RequestFailure> failures;
    RequestEvents events;
    events.failed = [&](const RequestFailure& f) { failures.push_back(f); };
    const RequestEventRoute route(events);
    HttpRequest request;
    request.url = plain_.base_url() + "/page";
    EXPECT_EQ(timed_request(request), "through");

    // With the proxy gone, the failure names the proxy without its password.
    proxy_.reset();
    release_thread_connections();
    request.timeout_seconds = 2;
    EXPECT_EQ(timed_request(request), "");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cause, FailureCause::proxy_unreachable);
    EXPECT_NE(failures[0].cause_text.find("shop:***@127.0.0.1"), Text::npos);
    EXPECT_EQ(failure_line(failures[0]).find("hunter2"), Text::npos);
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyTest,
                         ::testing::Values(ProxyProcess::Kind::http, ProxyProcess::Kind::socks5),
                         [](const auto& test) {
                             return test.param == ProxyProcess::Kind::http ? "tinyproxy"
                                                                           : "socks5";
                         });

}  // namespace
}  // namespace shelf
