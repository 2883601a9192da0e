// The deployment of services/maker_service/deploy/: Debian's nginx, started on loopback with
// the shipped site configuration and a test certificate, terminates TLS in front of the
// service, and the client's three operations go through it over HTTPS with the settings a
// user would write (maker_service_base=https://…, ca_file).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "maker/maker_service.h"
#include "net/network_settings.h"
#include "services/maker_service/service_options.h"
#include "tests/maker/maker_test_support.h"
#include "tests/support/test_ca.h"

namespace shelf {
namespace {

const std::filesystem::path DEPLOY =
    std::filesystem::path(SHELF_SOURCE_DIR) / "services/maker_service/deploy";
const LocalTime NOON{2024, 5, 17, 12, 0, 0};
const Text CLIENT = "00112233445566778899AABBCCDDEEFF";

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Replaces the one occurrence of `from`; false when it is not there.
bool replace_once(std::string& text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    return true;
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

std::filesystem::path nginx_program() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/local/sbin/nginx"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

/// nginx in the foreground with `config`, stopped when the object goes.
class NginxProcess {
public:
    NginxProcess(const std::filesystem::path& program, const std::filesystem::path& prefix,
                 const std::filesystem::path& config) {
        std::vector<std::string> args = {
            program.string(), "-p", prefix.string() + "/",          "-c",
            config.string(),  "-e", (prefix / "error.log").string()};
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // nginx must not outlive a test that is killed (a time-out).
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~NginxProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    /// False when nginx ended (a configuration it refused, a port taken).
    bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

TEST(MakerServiceBehindNginx, TheShippedOptionsFileBindsToLoopback) {
    MakerServiceOptions options;
    ASSERT_EQ(apply_maker_service_ini(file_text(DEPLOY / "maker.ini"), {}, options), "");
    EXPECT_EQ(options.bind_address, "127.0.0.1");
    EXPECT_EQ(options.limits.max_head_bytes, ConnectionLimits{}.max_head_bytes);
    EXPECT_EQ(options.limits.head_timeout_s, ConnectionLimits{}.head_timeout_s);
    // Every connection comes from nginx: the per-address limits are nginx's.
    EXPECT_EQ(options.limits.max_connections_per_peer, 0);
    EXPECT_EQ(options.limits.max_reports_per_minute, 0);
}

TEST(MakerServiceBehindNginx, ClientOperationsGoThroughTlsFront) {
    const std::filesystem::path nginx = nginx_program();
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";

    const CredentialPool pool = testing::sample_pool(3);
    ConnectionLimits limits;  // as the shipped options file sets them behind nginx
    limits.max_connections_per_peer = 0;
    limits.max_reports_per_minute = 0;
    testing::RunningMakerService service(pool, NOON, limits);
    ASSERT_GT(service.port(), 0);
    testing::write_file_bytes(service.data_dir() / "50012345.txt", "category data");

    testing::TempDir folder;
    std::string error;
    const auto ca =
        testing::make_test_ca(folder / "tls", testing::default_test_dns_names(), &error);
    ASSERT_TRUE(ca) << error;

    // The shipped site, moved to test ports and files.
    std::string site = file_text(DEPLOY / "maker-service.nginx.conf");
    const int port = testing::unused_loopback_port();
    ASSERT_TRUE(replace_once(site, "listen 443 ssl;",
                             "listen 127.0.0.1:" + std::to_string(port) + " ssl;"));
    ASSERT_TRUE(replace_once(site, "server 127.0.0.1:8356;",
                             "server 127.0.0.1:" + std::to_string(service.port()) + ";"));
    ASSERT_TRUE(
        replace_once(site, "/etc/maker-service/tls/fullchain.pem", ca->server_cert.string()));
    ASSERT_TRUE(replace_once(site, "/etc/maker-service/tls/privkey.pem", ca->server_key.string()));
    testing::write_file_bytes(folder / "site.conf", site);
    const std::filesystem::path prefix = folder.path();
    std::filesystem::create_directories(prefix / "tmp");
    // Foreground, one process (no privileges to drop, whoever runs the test), every path in
    // the test's folder.
    std::string main_config = "daemon off;\nmaster_process off;\npid " +
                              (prefix / "nginx.pid").string() + ";\nerror_log " +
                              (prefix / "error.log").string() +
                              ";\nevents { worker_connections 64; }\nhttp {\n"
                              "  access_log " +
                              (prefix / "access.log").string() + ";\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        main_config +=
            "  " + std::string(temp) + "_temp_path " + (prefix / "tmp" / temp).string() + ";\n";
    main_config += "  include " + (folder / "site.conf").string() + ";\n}\n";
    testing::write_file_bytes(folder / "nginx.conf", main_config);

    NginxProcess front(nginx, prefix, folder / "nginx.conf");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (front.running() && !accepts(port) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(front.running()) << file_text(prefix / "error.log");
    ASSERT_TRUE(accepts(port));

    // The settings a user writes: the https base, the CA that signed the front's certificate,
    // and (here only) a route from the service's name to nginx's test port.
    testing::write_file_bytes(folder / "network.ini",
                              "[NET]\r\nmaker_service_base=https://maker.shelfmirror.example\r\n"
                              "ca_file=" +
                                  ca->ca_cert.string() +
                                  "\r\nconnect_to=maker.shelfmirror.example:443:127.0.0.1:" +
                                  std::to_string(port) + "\r\n");
    const NetworkSettingsLoad load = load_network_settings(folder.path());
    ASSERT_TRUE(load.warnings.empty()) << load.warnings.front();
    ASSERT_EQ(load.settings.connect_to.size(), 1u);
    ASSERT_TRUE(install_network_settings(load.settings));
    struct Restore {
        ~Restore() { install_network_settings(NetworkSettings{}); }
    } restore;

    const FixedClock clock(NOON);
    const MakerService maker(maker_service_base_of(load.settings), CLIENT, clock);
    EXPECT_EQ(maker.fetch_credential_pool().pool, pool)
        << "nginx's logs:\n"
        << file_text(prefix / "access.log") << file_text(prefix / "error.log");
    const auto members =
        testing::unzip_members(maker.fetch_category_archive("50012345"), folder.path());
    EXPECT_EQ(members, (std::map<std::string, std::string>{{"50012345.txt", "category data"}}));
    maker.report_missing_category("77", "50012345");
    const auto rows = testing::report_rows(service.db_file());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].starts_with("77|50012345|"));

    // nginx keeps the report rate per client address (60 a minute, as many at once): a client
    // reporting without pause gets about 60 through, the rest never reach the service.
    for (int n = 0; n < 99; ++n) maker.report_missing_category(std::to_string(1000 + n), "1");
    const std::size_t stored = testing::report_rows(service.db_file()).size();
    EXPECT_GE(stored, 60u);
    EXPECT_LT(stored, 75u);

    // The service saw every request come from nginx over loopback.
    service.server().stop();
    for (const std::string& line : service.log_lines())
        EXPECT_NE(line.find(" 127.0.0.1 GET /cvtk_api/"), std::string::npos) << line;
    EXPECT_EQ(service.log_lines().size(), 2 + stored);
}

}  // namespace
}  // namespace shelf
