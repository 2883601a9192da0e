/*
 * Brings up the test environment in a fixed order: the in-process MarketSim, its CA file when
 * HTTPS is on, the manifest, optionally the maker-service child process, and network.ini last,
 * because its routes need every port. SimHarness owns the simulator and the child's pid. stop()
 * ends the child first, then the simulator, and the destructor calls stop(), so a failed start
 * that drops the harness also stops whatever had already started. The free functions build the
 * text and files that the maker and the clients read.
 */
#include "services/market_sim/sim_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "maker/rc4.h"
#include "services/market_sim/companions.h"
#include "services/market_sim/manifest.h"
#include "text/file_io.h"
#include "text/gbk_text.h"

namespace shelf::sim {

namespace {

// Writes to "<path>.part" and renames it over `path`, so a reader sees either the old file or the
// complete new one, never a half-written one.
bool write_file(const std::filesystem::path& path, const std::string& bytes) {
    const std::filesystem::path temp = path.string() + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << bytes;
        // The flush is checked inside the scope because the stream's destructor would close the
        // file without reporting a failed write.
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

}  // namespace

// Hex digits are taken two at a time and joined with commas, so a three-byte result reads like
// "a1,0b,ff".
std::string private_source_cipher(const std::string& prefix, const std::string& secret) {
    const std::string hex = bytes_to_hex(rc4(secret, prefix));
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (out.empty() ? "" : ",") + hex.substr(i, 2);
    return out;
}

std::string network_ini_text(const SimConfig& config, int http_port, int https_port, int maker_port,
                             const std::filesystem::path& ca_file) {
    const SimHosts& h = config.hosts;
    std::string routes;
    // A maker_port of -1 (no maker running) or 0 leaves the maker host out, so it falls under the
    // catch-all route to the simulator.
    if (maker_port > 0)
        routes +=
            host_of(h.maker_service_base) + ":80:127.0.0.1:" + std::to_string(maker_port) + " ";
    routes += ":80:127.0.0.1:" + std::to_string(http_port);
    // An https_port of -1 means HTTPS is off, and no 443 route is written.
    if (https_port > 0) routes += " :443:127.0.0.1:" + std::to_string(https_port);
    std::string t = "[NET]\r\n";
    auto line = [&t](const std::string& key, const std::string& value) {
        t += key + "=" + value + "\r\n";
    };
    line("connect_to", routes);
    if (!ca_file.empty()) line("ca_file", ca_file.string());
    line("maker_service_base", h.maker_service_base);
    line("login_page_url", h.login_page_url);
    line("item_host", h.item_host);
    line("mall_item_host", h.mall_item_host);
    line("sku_info_host", h.sku_info_host);
    line("mobile_api_host", h.mobile_api_host);
    line("open_api_gateway", h.open_api_gateway);
    line("open_platform_host", h.open_platform_host);
    line("category_service", h.category_service);
    line("item_get_service", h.item_get_service);
    // Only the first credential whose key ends in "88" is used. If there is none, no
    // private_source_cipher line is written.
    for (const auto& c : config.credentials)
        if (c.key.size() >= 2 && c.key.compare(c.key.size() - 2, 2, "88") == 0) {
            line("private_source_cipher", private_source_cipher(h.private_source_prefix, c.secret));
            break;
        }
    return t;
}

bool write_maker_data(const World& world, const SimConfig& config,
                      const std::filesystem::path& folder, std::string& error) {
    std::error_code ec;
    // The error code is ignored here; a missing folder shows up as a failed write below.
    std::filesystem::create_directories(folder / "data", ec);
    std::string credentials = "# test credentials of the simulated marketplace\n";
    for (const auto& c : config.credentials) credentials += c.key + " " + c.secret + "\n";
    // Secrets: the file is the owner's alone from its creation.
    if (!write_file_atomic(folder / "credentials.txt", credentials, WriteDurability::unsynced,
                           FileAccess::owner_only)) {
        error = "cannot write " + (folder / "credentials.txt").string();
        return false;
    }
    // Every category except those whose source is "tool" gets a "<cid>.txt" file. The first write
    // that fails stops the loop, and the files already written stay.
    for (const auto& c : world.categories) {
        if (c.source == "tool") continue;
        if (!write_file(folder / "data" / (std::to_string(c.cid) + ".txt"),
                        maker_data_file(world, config, c))) {
            error = "cannot write the maker's data folder";
            return false;
        }
    }
    return true;
}

std::filesystem::path default_maker_program() {
    return running_program_companions().maker_program;
}

// Any early return drops `h`, and its destructor then stops whatever was started up to that point.
std::unique_ptr<SimHarness> SimHarness::start(HarnessOptions options, std::string& error) {
    std::unique_ptr<SimHarness> h(new SimHarness());
    std::error_code ec;
    std::filesystem::create_directories(options.options_dir, ec);
    if (ec) {
        error = "cannot create " + options.options_dir.string();
        return nullptr;
    }
    // The absolute path is stored in network.ini and passed to the child, so both still work from
    // another working directory.
    const std::filesystem::path dir = std::filesystem::absolute(options.options_dir, ec);
    h->sim_ = std::make_unique<MarketSim>(options.config);
    if (!h->sim_->start(error)) return nullptr;
    // The CA file exists only when the simulator serves HTTPS. Otherwise ca_file_ stays empty, and
    // network_ini_text then leaves out the ca_file line.
    if (h->sim_->https_port() > 0) {
        h->ca_file_ = dir / "sim-ca.pem";
        if (!write_file(h->ca_file_, h->sim_->ca_pem())) {
            error = "cannot write " + h->ca_file_.string();
            return nullptr;
        }
    }
    h->manifest_file_ = dir / "sim-manifest.json";
    if (!write_manifest(h->sim_->world(), h->sim_->config(), h->manifest_file_)) {
        error = "cannot write " + h->manifest_file_.string();
        return nullptr;
    }
    // A maker that fails to start is not an error. start_maker records why in maker_note_ and
    // leaves maker_port_ at -1.
    if (options.with_maker) {
        options.options_dir = dir;
        h->start_maker(options);
    } else {
        h->maker_note_ = "not asked for";
    }
    // Written last because it needs the maker port, which is known only after start_maker.
    h->network_ini_ = dir / "network.ini";
    if (!write_file(h->network_ini_,
                    network_ini_text(options.config, h->http_port(), h->https_port(),
                                     h->maker_port_, h->ca_file_))) {
        error = "cannot write " + h->network_ini_.string();
        return nullptr;
    }
    return h;
}

bool SimHarness::start_maker(const HarnessOptions& options) {
    const std::filesystem::path program =
        options.maker_program.empty() ? default_maker_program() : options.maker_program;
    std::error_code ec;
    if (program.empty() || !std::filesystem::exists(program, ec)) {
        maker_note_ = "maker-service program not found: " + program.string();
        return false;
    }
    const std::filesystem::path folder = options.options_dir / "maker";
    if (!write_maker_data(sim_->world(), sim_->config(), folder, maker_note_)) return false;

    // "--port 0" lets the maker choose a free port, which it reports as its first line of output,
    // read below.
    std::vector<std::string> args = {program.string(),
                                     "--port",
                                     "0",
                                     "--credentials",
                                     (folder / "credentials.txt").string(),
                                     "--data-dir",
                                     (folder / "data").string(),
                                     "--db",
                                     (folder / "reports.sqlite").string()};
    // argv and the log path are built before fork because the child may make only
    // async-signal-safe calls, and building strings allocates memory.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = (folder / "maker.log").string();

    int out[2];
    // O_CLOEXEC closes both pipe ends in the exec'd program. The write end survives only as the
    // stdout that dup2 creates, and dup2 clears that flag on the new descriptor.
    if (pipe2(out, O_CLOEXEC) != 0) {
        maker_note_ = "cannot create a pipe";
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        maker_note_ = "cannot fork";
        return false;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        dup2(out[1], STDOUT_FILENO);
        const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, STDIN_FILENO);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the stdio buffers and atexit handlers copied
        // from the parent.
        _exit(127);
    }
    // The parent closes its copy of the write end, so read returns 0 once the child exits or
    // closes stdout, ending the loop early.
    close(out[1]);
    maker_pid_ = pid;
    // The first line of its output is the port.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The loop polls in 200 ms steps until a newline arrives, EOF or an error occurs, or 20
    // seconds pass.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[64];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int port = 0;
    // Accepts only digits before the newline: "40123\n" gives 40123, while "40123\r\n", an empty
    // line or a value above 65535 all end up rejected below.
    for (char c : line.substr(0, line.find('\n'))) {
        if (c < '0' || c > '9') {
            port = 0;
            break;
        }
        port = port * 10 + (c - '0');
        if (port > 65535) break;
    }
    if (port <= 0 || port > 65535) {
        maker_note_ = "maker-service did not start (see " + log + ")";
        // Kills and reaps the child that did not report a usable port, and leaves maker_port_ at
        // -1.
        stop_maker();
        return false;
    }
    maker_port_ = port;
    maker_note_ = "running";
    return true;
}

// The maker is stopped before the simulator.
void SimHarness::stop() {
    stop_maker();
    if (sim_) sim_->stop();
}

// Sends SIGTERM and polls every 10 ms for up to 5 seconds, then sends SIGKILL and waits. A waitpid
// error also ends the loop. Resetting the pid to -1 makes a second call do nothing.
void SimHarness::stop_maker() {
    if (maker_pid_ > 0) {
        kill(maker_pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(maker_pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(maker_pid_, SIGKILL);
                waitpid(maker_pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        maker_pid_ = -1;
        maker_port_ = -1;
    }
}

SimHarness::~SimHarness() { stop(); }

}  // namespace shelf::sim
