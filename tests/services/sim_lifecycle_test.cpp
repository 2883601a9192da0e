// Determinism, the manifest, the knobs, the harness and the program's life cycle.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "maker/rc4.h"
#include "services/market_sim/sim_arguments.h"
#include "services/market_sim/sim_harness.h"
#include "tests/services/sim_test_support.h"
#include "tests/support/created_files.h"
#include "text/ini_profile.h"

namespace shelf::sim::testing {
namespace {

/// Every kind of body the simulator writes, for every item and shop.
std::vector<std::string> all_bodies(MarketSim& sim) {
    // The bodies are collected in a fixed order of calls, so two runs give vectors that can be
    // compared element by element.
    std::vector<std::string> bodies;
    // Each request is answered in-process through sim.answer, with no socket. The parameter and
    // header maps are taken by value and moved into the SimRequest.
    auto ask = [&](const std::string& host, const std::string& path,
                   std::multimap<std::string, std::string> params,
                   std::multimap<std::string, std::string> headers = {}) {
        SimRequest r;
        r.host = host;
        r.path = path;
        r.params = std::move(params);
        r.headers = std::move(headers);
        bodies.push_back(sim.answer(r).body);
    };
    for (const auto& item : sim.world().items) {
        const std::string id = std::to_string(item.id);
        // item.mall decides the host: mall items are asked on the detail host, all others on the
        // item host.
        ask(item.mall ? "detail.shop.example" : "item.shop.example", "/item.htm", {{"id", id}});
        // The SKU request is sent with a Referer header set to the item page's address for the
        // same id.
        ask("sku.shop.example", "/json/sib.htm", {{"itemId", id}},
            {{"Referer", "https://item.shop.example/item.htm?id=" + id}});
        ask("m.shop.example", "/cache/wdetail/5.0/", {{"id", id}});
        ask("m.shop.example", "/cache/wdesc/5.0", {{"id", id}});
        ask("m.shop.example", "/cache/mdesc/5.0", {{"id", id}});
        // Every main picture path is asked on the image host with no parameters.
        for (const auto& p : item.main_pictures) ask("img.shop.example", p, {});
    }
    for (const auto& c : sim.world().categories) {
        ask("open.shop.example", "/apitools/ajax_props.do",
            {{"act", "props"}, {"cid", std::to_string(c.cid)}});
        ask("category.shelfmirror.example", "/cat2.aspx", {{"cid", std::to_string(c.cid)}});
    }
    for (const auto& s : sim.world().shops) {
        // The shop host is the label plus ".shop.example". The path repeats that host, and the
        // request asks for page 2 of the shop search.
        const std::string host = s.label + ".shop.example";
        ask(host, "/" + host + "/search.htm", {{"search", "y"}, {"pageNum", "2"}});
    }
    return bodies;
}

TEST(SimDeterminism, SameSeedGivesByteIdenticalAnswersAndManifest) {
    SimConfig config;
    config.seed = 11;
    config.item_count = 30;
    // a and b share one config, so every body and the manifest dump must match byte for byte.
    MarketSim a(config), b(config);
    EXPECT_EQ(all_bodies(a), all_bodies(b));
    EXPECT_EQ(build_manifest(a.world(), a.config()).dump(),
              build_manifest(b.world(), b.config()).dump());
    config.seed = 12;
    MarketSim c(config);
    // EXPECT_NE on the vectors passes as soon as any one body or the count differs, so a single
    // changed answer under seed 12 is enough.
    EXPECT_NE(all_bodies(a), all_bodies(c));
}

TEST(SimWorld, ThousandItemWorldIsBuiltWithUniqueIdsAndAllShapes) {
    SimConfig config;
    config.item_count = 1000;
    const World world = World::build(config);
    // EXPECT_GE allows the world to hold more items than item_count.
    EXPECT_GE(world.items.size(), 1000u);
    std::set<std::int64_t> ids;
    // Each bool field is summed as 0 or 1. An alias counts once for every sales value whose vid is
    // negative.
    int mall = 0, compact = 0, fallback = 0, food = 0, aliases = 0;
    for (const auto& item : world.items) {
        ids.insert(item.id);
        mall += item.mall;
        compact += item.shape.compact_skus;
        fallback += item.shape.sib_fallback_url;
        food += item.food;
        for (const auto& sv : item.sales_values) aliases += sv.vid < 0;
    }
    // The set drops duplicates, so equal sizes show that no two items share an id.
    EXPECT_EQ(ids.size(), world.items.size());
    EXPECT_GT(mall, 100);
    EXPECT_GT(compact, 50);
    EXPECT_GT(fallback, 50);
    EXPECT_GT(food, 50);
    EXPECT_GT(aliases, 10);
}

// The fixture reuses SimSuite's single simulator, built with seed 7 and 60 items.
class Manifest : public SimSuite {};

TEST_F(Manifest, HandWrittenItemsPinTheTrickyFields) {
    const auto& market = expected(699000000001);
    // The expected strings keep doubled quotes and "&amp;" exactly as the manifest stores them.
    // This pins the escaping and not just the visible text.
    EXPECT_EQ(market["title"], "Say \"\"Hi\"\" &amp; <新品>·连衣裙—A’s");
    EXPECT_EQ(market["location_state"], "黑龙江");
    EXPECT_EQ(market["location_city"], "哈尔滨");
    // Each entry is price:quantity::, followed by pid:vid pairs each ending in ';'. Here 138.00
    // and 4 pieces go with -1:-1002 and 20509:28315. The -1:-1002 pair reappears in
    // property_aliases with its name.
    EXPECT_EQ(market["sku_combination"],
              "138.00:4::-1:-1002;20509:28315;128.00:3::1627207:28320;20509:28315;");
    EXPECT_EQ(market["property_aliases"], "1627207:28320:酒红色;-1:-1002:自定义色;");
    // "{random}" must appear literally, in the same places as in input_pids.
    EXPECT_EQ(market["properties"],
              "1627207:28320;-1:-1002;20509:28315;20000:3271001;20021:105255;{random}:573570674;"
              "{random}:573570674;13021751:573570674;");
    EXPECT_EQ(market["input_pids"], "13021751,{random},{random},");
    EXPECT_EQ(market["input_values"], "QL-0001,办公//出行,居家,,");
    EXPECT_EQ(market["quantity"], "7");
    EXPECT_EQ(
        market["description"],
        "<p>尺寸 15.6\"\" 宽</p><img src=\"\"http://img.shop.example/desc/699000000001/a.jpg\"\">"
        "<table class=\"\"promo\"\"><tr><td>满减</td></tr></table>"
        "<a href=\"\"http://item.shop.example/item.htm?id=1\"\">更多</a>");

    const auto& mall = expected(699000000002);
    EXPECT_EQ(mall["sku_combination"],
              "459.00:1::20509:28316;419.00:2::1627207:3232490;20509:28316;"
              "399.00:7::1627207:28341;20509:28316;");
    EXPECT_EQ(mall["property_aliases"],
              "1627207:3232490:超级无敌梦幻星空紫色款;-1:-1001:''定制''款;");
    EXPECT_EQ(mall["title"], "云裳\"\"经典\"\"真丝连衣裙");
    // The mall item has two description pictures, and only the second is marked to fail.
    EXPECT_EQ(mall["description_pictures"].size(), 2u);
    EXPECT_TRUE(mall["description_pictures"][1]["fails"].get<bool>());

    const auto& food = expected(699000000004);
    EXPECT_EQ(food["location_state"], "内蒙古");
    // The pairs are key:value; with the keys in alphabetical order, from contact through supplier.
    EXPECT_EQ(food["food_params"],
              "contact:0471-1234567;design_code:GB/"
              "T19300;factory:青岚食品厂;factory_site:呼和浩特;food_additive:无;"
              "mix:核桃 杏仁;period:365;plan_storage:常温;prd_license_no:SC10815010000001;"
              "product_date_end:2015-12-28;product_date_start:2015-03-07;stock_date_end:2016-01-05;"
              "stock_date_start:2015-12-29;supplier:青岚食品厂;");
    EXPECT_EQ(food["properties"], "20000:3271001;6667823:3279102;1629201:3267193;");
    EXPECT_EQ(food["catalogue_source"], "archive");

    const auto& book = expected(699000000005);
    EXPECT_EQ(book["location_state"], "北京");
    EXPECT_EQ(book["location_city"], "北京");
    EXPECT_EQ(book["input_pids"], "1636953,2043189,2043183,");

    const auto& phone = expected(699000000006);
    EXPECT_EQ(phone["input_pids"], "20000,");
    EXPECT_EQ(phone["input_values"], "星河;型号;Nova 9,");
    EXPECT_EQ(phone["properties"], "1627207:28341;1627207:28332;20000:573570674;12304035:3261202;");
}

TEST_F(Manifest, FoodWithoutDatesGetsTheFixedBlock) {
    // The search takes the first food item with no production end date. The ASSERT stops the test
    // if the seed-7 world holds none.
    const Item* item = find([](const Item& i) { return i.food && i.production_end.empty(); });
    ASSERT_NE(item, nullptr);
    const std::string params = expected(item->id)["food_params"];
    // The four date keys must appear with empty values, followed by an empty field just before
    // supplier.
    EXPECT_NE(
        params.find(
            ";product_date_end:;product_date_start:;stock_date_end:;stock_date_start:;;supplier:"),
        std::string::npos);
}

// ---------------------------------------------------------------------------------------

TEST(SimKnobs, HangingPathNeverAnswersUntilStopAndTruncatedGzipIsCut) {
    shelf::testing::TempDir dir;
    SimConfig config;
    config.item_count = 2;
    // The sib request below lies under /json/, so it gets no answer.
    config.knobs.hang_paths = {"/json/"};
    config.knobs.truncate_gzip = true;
    MarketSim sim(config);
    std::string error;
    ASSERT_TRUE(sim.start(error)) << error;
    // curl reads CAINFO from a path, so the simulator's CA is written to a file first.
    ASSERT_TRUE(shelf::testing::write_file_bytes(dir / "ca.pem", sim.ca_pem()));
    FetchOptions quick;
    // The short timeout makes the hung fetch fail quickly, with ok false and nothing in the body.
    quick.timeout_ms = 300;
    const Fetched hung = fetch(sim, (dir / "ca.pem").string(),
                               "https://sku.shop.example/json/sib.htm?itemId=1", quick);
    EXPECT_FALSE(hung.ok);
    EXPECT_EQ(hung.body, "");
    const Fetched packed = fetch(sim, (dir / "ca.pem").string(),
                                 "http://category.shelfmirror.example/cat2.aspx?cid=1512");
    // With truncate_gzip set, the reply inflates to a strict prefix of the full catalogue JSON.
    // That JSON is rebuilt with PageWriter and turned into GBK so the bytes line up.
    const std::string inflated = gunzip_reply(packed.body);
    const std::string whole = utf8_to_gbk(
        PageWriter(sim.world(), sim.config()).catalogue_json(*sim.world().find_category(1512)));
    EXPECT_LT(inflated.size(), whole.size());
    EXPECT_EQ(whole.substr(0, inflated.size()), inflated);
    // A request still hanging does not keep the simulator from stopping.
    auto pending = std::async(std::launch::async, [&] {
        FetchOptions slow;
        slow.timeout_ms = 20000;
        return fetch(sim, (dir / "ca.pem").string(), "http://m.shop.example/sim/hang", slow);
    });
    while (sim.hits("hang") < 2) std::this_thread::yield();
    sim.stop();
    // The in-flight request must end with 503 from stop(), long before its own timeout.
    EXPECT_EQ(pending.get().status, 503);
}

// sim.answer itself must block for at least latency_ms, here 150 ms, even for an image request.
TEST(SimKnobs, LatencyDelaysEveryAnswer) {
    SimConfig config;
    config.item_count = 1;
    config.knobs.latency_ms = 150;
    MarketSim sim(config);
    SimRequest request;
    request.host = "img.shop.example";
    request.path = "/bao/uploaded/main/1/0.jpg";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sim.answer(request).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

// The maker's credential file holds secrets: only its owner may read it.
TEST(SimHarness, TheMakersCredentialFileIsTheOwnersOnly) {
    shelf::testing::TempDir dir;
    SimConfig config;
    config.item_count = 3;
    const World world = World::build(config);
    // A zero umask means the created file's mode comes only from what the writer asks for. The old
    // mask is put back right after.
    const mode_t old_mask = ::umask(0);  // whatever mask the user has
    std::string error;
    std::vector<shelf::testing::CreatedFile> created;
    bool written = false;
    {
        // The recorder notes files created while it exists. The block ends it before the checks,
        // and of() keeps only creations named credentials.txt.
        const shelf::testing::CreatedFileRecorder recorder;
        written = write_maker_data(world, config, dir / "maker", error);
        created = recorder.of("credentials.txt");
    }
    ::umask(old_mask);
    ASSERT_TRUE(written) << error;
    // Created that way, not narrowed after: nobody else could open it in between.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].mode, 0600u);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "maker" / "credentials.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SimHarness, WritesNetworkSettingsThatRouteEveryHost) {
    shelf::testing::TempDir dir;
    HarnessOptions options;
    options.config.item_count = 3;
    options.options_dir = dir / "options";
    std::string error;
    auto harness = SimHarness::start(options, error);
    ASSERT_NE(harness, nullptr) << error;
    const std::string ini = shelf::testing::read_file_bytes(harness->network_ini());
    const auto routes = ini_get(ini, "NET", "connect_to");
    ASSERT_TRUE(routes.has_value());
    EXPECT_NE(routes->find(":80:127.0.0.1:" + std::to_string(harness->http_port())),
              std::string::npos);
    EXPECT_NE(routes->find(":443:127.0.0.1:" + std::to_string(harness->https_port())),
              std::string::npos);
    EXPECT_EQ(ini_get(ini, "NET", "item_host").value_or(""), "item.shop.example");
    EXPECT_EQ(ini_get(ini, "NET", "ca_file").value_or(""), harness->ca_file().string());
    EXPECT_TRUE(std::filesystem::exists(harness->manifest_file()));
    // The private provider's prefix, enciphered under the "88" credential's secret.
    const std::string cipher = ini_get(ini, "NET", "private_source_cipher").value_or("");
    // The commas are stripped and the hex is decoded. RC4 under credentials[1]'s secret must then
    // give back the address prefix.
    EXPECT_EQ(rc4(options.config.credentials[1].secret, hex_to_bytes(replace_all(cipher, ",", ""))),
              "http://src.shelfmirror.example/?id=");

    // The maker checks run only when a maker program is present. Otherwise the harness must report
    // port -1.
    if (!default_maker_program().empty() && std::filesystem::exists(default_maker_program())) {
        ASSERT_GT(harness->maker_port(), 0) << harness->maker_note();
        EXPECT_NE(routes->find("maker.shelfmirror.example:80:127.0.0.1:" +
                               std::to_string(harness->maker_port())),
                  std::string::npos);
        EXPECT_TRUE(
            std::filesystem::exists(options.options_dir / "maker" / "data" / "50008055.txt"));
        // 50050359.txt must exist but be empty.
        EXPECT_EQ(shelf::testing::read_file_bytes(options.options_dir / "maker" / "data" /
                                                  "50050359.txt"),
                  "");
    } else {
        EXPECT_EQ(harness->maker_port(), -1);
    }
    // A page fetched before stop() answers 200. After stop() the same kind of fetch must fail to
    // finish.
    const Fetched page = fetch(harness->sim(), harness->ca_file().string(),
                               "https://item.shop.example/item.htm?id=610000001009");
    EXPECT_EQ(page.status, 200);
    harness->stop();
    EXPECT_FALSE(
        fetch(harness->sim(), harness->ca_file().string(), "http://item.shop.example/item.htm?id=1")
            .ok);
}

TEST(SimArguments, ScriptModeFlagsAndMistakes) {
    // Both "--flag value" and "--flag=value" forms are accepted, and -1 is a valid https port.
    const SimArguments a = parse_sim_arguments(
        {"--port", "0", "--https-port=-1", "--seed", "9", "--items", "1000", "--write-network-ini",
         "/tmp/x", "--latency-ms", "5", "--picture-error-rate", "0.1", "--hang-path", "/json/",
         "--credential", "ABC35699:s1", "--host", "item_host=i.test"});
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.config.https_port, -1);
    EXPECT_EQ(a.config.seed, 9u);
    EXPECT_EQ(a.config.item_count, 1000);
    EXPECT_EQ(a.config.credentials.size(), 1u);
    EXPECT_EQ(a.config.hosts.item_host, "i.test");
    // Each bad list needs its own error: a port of 70000, a flag with no value, a rate of 2 where
    // 0.1 passed, an unknown host key, a credential without ':' and an unknown flag.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port", "70000"},
                                                {"--items"},
                                                {"--picture-error-rate", "2"},
                                                {"--host", "nothing=1"},
                                                {"--credential", "nosecret"},
                                                {"--bogus"}})
        EXPECT_NE(parse_sim_arguments(bad).error, "") << bad.front();
}

/// Listening sockets of this process's children on `port`, from /proc/net/tcp: local
/// addresses in hexadecimal ("0100007F" is 127.0.0.1).
std::vector<std::string> listening_addresses(int port) {
    std::vector<std::string> out;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    char want[8];
    // The port becomes four uppercase hex digits, as in /proc/net/tcp. For example, 8080 gives
    // "1F90".
    std::snprintf(want, sizeof want, "%04X", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State "0A" is a listening socket. The header line fails this test because its fourth
        // field is "st". The first 8 characters of the local field are the IPv4 address.
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == want)
            out.push_back(local.substr(0, 8));
    }
    return out;
}

TEST(SimProgram, PrintsItsPortsListensOnLoopbackAndStopsWhenStdinCloses) {
    shelf::testing::TempDir dir;
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const std::string program = SHELF_MARKET_SIM_PROGRAM;
    const std::string options = (dir / "options").string();
    const pid_t pid = fork();
    // The child reads stdin from one pipe and writes stdout to the other. It closes in[1] so that,
    // once the parent closes its copy, the child sees end of input.
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[1]);
        close(out[0]);
        execl(program.c_str(), program.c_str(), "--port", "0", "--https-port", "0", "--seed", "5",
              "--items", "4", "--no-maker", "--write-network-ini", options.c_str(),
              "--stop-on-stdin-eof", "--exit-with-parent", static_cast<char*>(nullptr));
        // This line is reached only if execl fails.
        _exit(127);
    }
    close(in[0]);
    // The parent closes out[1] so a read returns end of file if the child exits without printing.
    close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    // The loop reads one byte at a time until the first newline, waiting up to 20 s for each byte.
    // It stops early on a timeout, end of file or a read error.
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0 &&
           read(out[0], &c, 1) == 1)
        line += c;
    int http = -1, https = -1, maker = 0;
    // The first line must hold all three ports. With --no-maker the maker port is -1.
    ASSERT_EQ(std::sscanf(line.c_str(), "http=%d https=%d maker=%d", &http, &https, &maker), 3)
        << line;
    EXPECT_GT(http, 0);
    EXPECT_GT(https, 0);
    EXPECT_EQ(maker, -1);
    // Each port must have exactly one listener, bound to 127.0.0.1.
    EXPECT_EQ(listening_addresses(http), std::vector<std::string>{"0100007F"});
    EXPECT_EQ(listening_addresses(https), std::vector<std::string>{"0100007F"});
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(options) / "network.ini"));

    close(in[1]);  // the test "ends": the program must go away by itself
    int status = 0;
    pid_t done = 0;
    // The loop polls up to 1000 times at 10 ms, about 10 s. If the child is still alive it is
    // killed and reaped, done stays 0, and the EXPECT below fails.
    for (int k = 0; k < 1000 && done == 0; ++k) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) poll(nullptr, 0, 10);
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_EQ(done, pid);
    // The program must have exited normally with status 0, not been killed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(out[0]);
}

}  // namespace
}  // namespace shelf::sim::testing
