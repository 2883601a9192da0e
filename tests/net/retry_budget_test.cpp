// A server's Retry-After holds every request to its host, and a job gives up a host that keeps
// failing; over real sockets on loopback, every host name routed to one server.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "net/failing_hosts.h"
#include "net/request_events.h"
#include "net/timed_request.h"
#include "tests/net/net_fixture.h"
#include "tests/support/loopback_server.h"

namespace shelf {
namespace {

using namespace std::chrono_literals;
using shelf::testing::LoopbackServer;
using Clock = std::chrono::steady_clock;

// Fixture with one loopback server that logs every arrival (Host header, path, server-side time)
// before answering it, plus helpers that route every host name to that server and read the log
// back by path.
class RetryBudgetTest : public NetTest {
protected:
    // The arrival is logged before the status is chosen, so 503 and 404 answers leave a record
    // just as "fine" ones do. A failed start ends the setup through ASSERT_TRUE.
    void SetUp() override {
        NetTest::SetUp();
        // "/busy?after=N": 503 with Retry-After N; "/down": 503 always; "/missing": 404;
        // anything else: fine.
        server_.any(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The handler runs on server threads while tests read arrivals_ from their own
                // threads, so every access to the vector takes mutex_.
                std::lock_guard lock(mutex_);
                arrivals_.push_back({req.get_header_value("Host"), req.path, Clock::now()});
            }
            if (req.path == "/busy") {
                res.status = 503;
                // The "after" query value is copied unchanged into the header: "/busy?after=1"
                // answers with "Retry-After: 1", which is a one-second hold.
                res.set_header("Retry-After", req.get_param_value("after"));
            } else if (req.path == "/down") {
                res.status = 503;
            } else if (req.path == "/missing") {
                res.status = 404;
            } else {
                res.set_content("fine", "text/plain");
            }
        });
        ASSERT_TRUE(server_.start());
    }

    // Every host name goes to the one server, so that each test holds hosts of its own.
    void use(int retries, int backoff_ms = 10) {
        NetworkSettings s;
        // The entry has empty host and port fields before the loopback target, so any name on any
        // port reaches this server. Requests still differ by their Host header, and that is what
        // keeps per-host state apart.
        s.connect_to = {"::127.0.0.1:" + std::to_string(server_.port())};
        s.retries = retries;
        s.retry_backoff_ms = backoff_ms;
        // Each call replaces the settings installed before it. The loop in the first test relies
        // on this to switch its retry count.
        ASSERT_TRUE(install_network_settings(s));
    }

    std::string url(const std::string& host, const std::string& target) const {
        // The server's port is part of the address, so the Host header the server logs reads
        // "name:port", not the bare name.
        return "http://" + host + ":" + std::to_string(server_.port()) + target;
    }

    struct Arrival {
        std::string host;  // as the Host header gave it, port included
        std::string path;
        Clock::time_point at;
    };
    // Returns a copy taken under the lock, in arrival order. Callers can then inspect it while the
    // server keeps appending.
    std::vector<Arrival> arrivals_of(const std::string& path) {
        std::lock_guard lock(mutex_);
        std::vector<Arrival> found;
        for (const Arrival& a : arrivals_)
            if (a.path == path) found.push_back(a);
        return found;
    }

    LoopbackServer server_;
    std::mutex mutex_;
    std::vector<Arrival> arrivals_;
};

// Every fetch has a 5-second deadline. The body that timed_request returns is dropped; callers
// read the body and outcome from the returned HttpResponse.
HttpResponse fetch(const std::string& address, const CancelToken* cancel = nullptr) {
    HttpRequest request;
    request.url = address;
    request.timeout_seconds = 5;
    if (cancel) request.cancel = *cancel;
    HttpResponse out;
    timed_request(request, &out);
    return out;
}

// Each pass uses a host name of its own ("held0.example", "held2.example"), so a hold left by the
// first pass cannot delay the second.
TEST_F(RetryBudgetTest, ARetryAfterHoldsTheOtherRequestsToThatHostOnly) {
    for (const int retries : {0, 2}) {
        use(retries);
        const std::string held = "held" + std::to_string(retries) + ".example";
        // Seen by a request that is not retried, too: the next ones to the host wait.
        std::atomic<bool> stop_asking{false};
        // This runs on its own thread because the request may keep waiting out its own retries
        // while the test goes on.
        auto asking = std::async(std::launch::async, [&] {
            HttpRequest request;
            request.url = url(held, "/busy?after=1");
            request.timeout_seconds = 5;
            timed_request(request);
        });
        while (arrivals_of("/busy").empty()) std::this_thread::sleep_for(5ms);
        // The server's arrival time of the 503 is the reference point. The client's hold starts no
        // earlier than this, so the same-host request must arrive about a second later.
        const auto answered = arrivals_of("/busy").front().at;
        std::this_thread::sleep_for(100ms);  // the 503 has reached the client

        // This runs in parallel with the same-host fetch, so its arrival time shows it was not
        // queued behind that wait.
        auto other_host = std::async(std::launch::async,
                                     [&] { return fetch(url("free.example", "/other-host")); });
        EXPECT_EQ(fetch(url(held, "/same-host")).body, "fine");
        EXPECT_EQ(other_host.get().body, "fine");
        asking.get();

        const auto same = arrivals_of("/same-host");
        const auto other = arrivals_of("/other-host");
        // Exactly one arrival each shows the held request was delayed, not repeated.
        ASSERT_EQ(same.size(), 1u);
        ASSERT_EQ(other.size(), 1u);
        // The 900 ms threshold leaves a margin below the one-second Retry-After.
        EXPECT_GE(same[0].at - answered, 900ms) << "retries=" << retries;
        EXPECT_LT(other[0].at - answered, 900ms) << "retries=" << retries;
        // The log is cleared so that the next pass's poll for "/busy" waits for its own request
        // and does not see this pass's request.
        std::lock_guard lock(mutex_);
        arrivals_.clear();
    }
}

TEST_F(RetryBudgetTest, AStopDuringAHostsHoldReturnsAtOnceAndSendsNothing) {
    // The 60-second backoff and the Retry-After of 60 below keep anything from ending on its own
    // during the test; only the stop can end these requests.
    use(10, 60000);
    CancelToken stop;  // the job's: every request of the job holds it
    auto asking = std::async(std::launch::async,
                             [&] { return fetch(url("paused.example", "/busy?after=60"), &stop); });
    while (arrivals_of("/busy").empty()) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);
    auto waiting = std::async(std::launch::async,
                              [&] { return fetch(url("paused.example", "/same-host"), &stop); });
    // This gives the second request time to start waiting on the host's hold before the stop.
    std::this_thread::sleep_for(200ms);

    const auto stopped_at = Clock::now();
    stop.cancel();
    EXPECT_EQ(asking.get().outcome, HttpOutcome::cancelled);
    EXPECT_EQ(waiting.get().outcome, HttpOutcome::cancelled);
    // Under one second, against a hold of 60 seconds, shows both requests ended on the stop and
    // not on a deadline.
    EXPECT_LT(Clock::now() - stopped_at, 1s);
    // A single "/busy" and no "/same-host" arrival mean that neither the retry nor the held
    // request was sent.
    EXPECT_EQ(arrivals_of("/busy").size(), 1u);
    EXPECT_TRUE(arrivals_of("/same-host").empty());
}

TEST_F(RetryBudgetTest, AHostThatKeepsFailingIsGivenUpOnceForTheRestOfTheJob) {
    use(10);
    constexpr int LIMIT = 4;
    constexpr int WORKERS = 3;
    // One budget is shared by all three workers, while each worker installs its own events. The
    // give-up therefore counts across the job, and each thread reports through its own callback.
    FailingHosts budget(LIMIT);
    std::mutex heard_mutex;
    std::vector<std::pair<Text, int>> heard;
    auto worker = [&] {
        RequestEvents events;
        events.failing_hosts = &budget;
        // Any worker's thread may call this, hence the lock around heard.
        events.given_up = [&](const Text& host, int failures) {
            std::lock_guard lock(heard_mutex);
            heard.emplace_back(host, failures);
        };
        // The route lives until the lambda returns, so all six fetches of this worker run under
        // it.
        const RequestEventRoute route(events);
        std::vector<HttpResponse> replies;
        // Each of the 5 items is a request to the failing host. With use(10), each request could
        // make up to 11 attempts.
        for (int item = 0; item < 5; ++item) replies.push_back(fetch(url("down.example", "/down")));
        // Another host of the same job is not touched by it.
        replies.push_back(fetch(url("up.example", "/up")));
        return replies;
    };
    std::vector<std::future<std::vector<HttpResponse>>> workers;
    for (int w = 0; w < WORKERS; ++w) workers.push_back(std::async(std::launch::async, worker));
    for (auto& w : workers) {
        const std::vector<HttpResponse> replies = w.get();
        for (std::size_t k = 0; k + 1 < replies.size(); ++k)
            EXPECT_NE(replies[k].body, "fine");
        EXPECT_EQ(replies.back().body, "fine");
    }
    // Although three workers race on the same host, there is exactly one report, and it carries
    // the failure count at which the limit was reached: 4.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, "down.example");
    EXPECT_EQ(heard[0].second, LIMIT);
    // Requests already under way when the host was given up still land; no further one does
    // (without the budget: 3 workers x 5 items x 11 attempts = 165).
    EXPECT_GE(arrivals_of("/down").size(), static_cast<std::size_t>(LIMIT));
    // The upper bound is 4 + 3 - 1 = 6. The fourth failure gives the host up, and each of the
    // other two workers may already have one attempt on the way.
    EXPECT_LE(arrivals_of("/down").size(), static_cast<std::size_t>(LIMIT + WORKERS - 1));
    // "/up" arrives once per worker, 3 in all: the give-up did not touch the other host.
    EXPECT_EQ(arrivals_of("/up").size(), static_cast<std::size_t>(WORKERS));
}

TEST_F(RetryBudgetTest, ARequestWaitingToRetryAHostGivenUpMeanwhileEndsAtOnce) {
    use(10);
    // A limit of 3. The waiting request's own 503 counts as one failure, so the two record calls
    // below reach the limit.
    FailingHosts budget(3);
    auto waiting = std::async(std::launch::async, [&] {
        RequestEvents events;
        events.failing_hosts = &budget;
        const RequestEventRoute route(events);
        return fetch(url("gone.example", "/busy?after=30"));
    });
    while (arrivals_of("/busy").empty()) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);  // the 503 has come back: 30 s to wait
    // Another worker's failures give the host up.
    budget.record("gone.example", true);
    budget.record("gone.example", true);
    const auto given_up_at = Clock::now();
    const HttpResponse out = waiting.get();
    EXPECT_LT(Clock::now() - given_up_at, 1s);
    // The request ends as failed, not cancelled: giving the host up is not a stop.
    EXPECT_EQ(out.outcome, HttpOutcome::failed);
    // One "/busy" arrival: the retry due after 30 seconds was never sent.
    EXPECT_EQ(arrivals_of("/busy").size(), 1u);
}

TEST_F(RetryBudgetTest, OnlyFailuresInARowCountAndWithoutRetriesNothingIsGivenUp) {
    struct Case {
        int retries;  // each "/down" costs 1 + retries failed requests
        int limit;
        std::vector<std::string> paths;  // in order, one worker
        bool given_up;
    };
    // Traced: case 0 has 2 × (1 + 1) = 4 failures in a row against a limit of 3, so the host is
    // given up. In case 1, "/fine" resets the count after 2, so it never reaches 3. Case 3 has 6
    // failures with a limit of 0, and nothing is given up. Case 4 has 4 failures with 0 retries,
    // and nothing is given up.
    const Case cases[] = {
        {1, 3, {"/down", "/down"}, true},
        {1, 3, {"/down", "/fine", "/down"}, false},  // a reply starts the count again
        {1, 3, {"/down", "/missing", "/down"}, false},  // so does a 404: the host answers
        {1, 0, {"/down", "/down", "/down"}, false},
        {0, 3, {"/down", "/down", "/down", "/down"}, false},  // nothing retried: as always
    };
    for (const Case& c : cases) {
        use(c.retries);
        // A fresh budget per case lets every case reuse "row.example" without counts carrying
        // over.
        FailingHosts budget(c.limit);
        int heard = 0;
        RequestEvents events;
        events.failing_hosts = &budget;
        events.given_up = [&](const Text&, int) { ++heard; };
        const RequestEventRoute route(events);
        for (const std::string& path : c.paths) fetch(url("row.example", path));
        // The case's index in the table is printed with a failure.
        EXPECT_EQ(budget.given_up("row.example"), c.given_up) << &c - cases;
        EXPECT_EQ(heard, c.given_up ? 1 : 0) << &c - cases;
    }
}

TEST_F(RetryBudgetTest, TheKeyIsReadWithItsBoundsAndADefaultThatSparesHealthyHosts) {
    EXPECT_EQ(NetworkSettings{}.give_up_after_failures, 10);
    // Zero is accepted and kept. The text is parsed as a "[NET]" section with CR LF line ends.
    EXPECT_EQ(parse_network_settings("[NET]\r\ngive_up_after_failures=0\r\n")
                  .settings.give_up_after_failures,
              0);
    // "-1" and "1001" fall outside 0 - 1000, and "3x" and "1,5" are not whole numbers. Each must
    // leave the default of 10 and exactly one warning.
    for (const char* bad : {"-1", "1001", "3x", "1,5"}) {
        const NetworkSettingsLoad load = parse_network_settings(
            std::string("[NET]\r\ngive_up_after_failures=") + bad + "\r\n");
        EXPECT_EQ(load.settings.give_up_after_failures, 10) << bad;
        ASSERT_EQ(load.warnings.size(), 1u) << bad;
        EXPECT_NE(load.warnings[0].find("give_up_after_failures"), Text::npos);
        EXPECT_NE(load.warnings[0].find("0 - 1000"), Text::npos) << "says what to write";
    }
}

}  // namespace
}  // namespace shelf
