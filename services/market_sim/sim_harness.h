#pragma once

// Starts the marketplace simulator (in this process) and, when its program is there, the
// maker service (as a child process) on free loopback ports, and writes the network settings
// that route every host name to them. Everything stops when the harness is destroyed; the
// child also ends when this process dies.

#include <filesystem>
#include <memory>
#include <string>

#include "services/market_sim/market_sim.h"

namespace shelf::sim {

struct HarnessOptions {
    SimConfig config;
    /// Folder that receives network.ini, the CA file and the manifest (created if missing).
    std::filesystem::path options_dir;
    /// Start the maker service too (when its program exists).
    bool with_maker = true;
    /// The maker-service program; empty for the one that comes with the running program.
    std::filesystem::path maker_program;
};

/// The [NET] section that routes the maker's host to `maker_port` (when > 0) and every other
/// host's ports 80 and 443 to the simulator, names the hosts, and holds the private
/// provider's prefix enciphered under the secret of the first key ending in "88".
std::string network_ini_text(const SimConfig& config, int http_port, int https_port, int maker_port,
                             const std::filesystem::path& ca_file);

/// `prefix` enciphered (RC4 under `secret`) as comma-separated hexadecimal bytes.
std::string private_source_cipher(const std::string& prefix, const std::string& secret);

/// Writes the maker's credential file and data folder for `world`: the archive categories'
/// catalogues and an empty file for the categories left to the category service.
bool write_maker_data(const World& world, const SimConfig& config,
                      const std::filesystem::path& folder, std::string& error);

/// The maker-service program that comes with the running program (see companions.h).
std::filesystem::path default_maker_program();

class SimHarness {
public:
    /// Null with `error` set when the simulator cannot start; a maker service that is missing
    /// or fails leaves `maker_port()` at -1 and `maker_note()` saying why.
    static std::unique_ptr<SimHarness> start(HarnessOptions options, std::string& error);
    ~SimHarness();
    SimHarness(const SimHarness&) = delete;
    SimHarness& operator=(const SimHarness&) = delete;

    void stop();

    MarketSim& sim() { return *sim_; }
    int http_port() const { return sim_->http_port(); }
    int https_port() const { return sim_->https_port(); }
    int maker_port() const { return maker_port_; }
    const std::string& maker_note() const { return maker_note_; }
    const std::filesystem::path& network_ini() const { return network_ini_; }
    const std::filesystem::path& ca_file() const { return ca_file_; }
    const std::filesystem::path& manifest_file() const { return manifest_file_; }

private:
    SimHarness() = default;
    bool start_maker(const HarnessOptions& options);
    void stop_maker();

    std::unique_ptr<MarketSim> sim_;
    int maker_pid_ = -1;
    int maker_port_ = -1;
    std::string maker_note_;
    std::filesystem::path network_ini_;
    std::filesystem::path ca_file_;
    std::filesystem::path manifest_file_;
};

}  // namespace shelf::sim
