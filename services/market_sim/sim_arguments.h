#pragma once

// Command line of the market-sim program.

#include <filesystem>
#include <string>
#include <vector>

#include "services/market_sim/sim_config.h"

namespace shelf::sim {

struct SimArguments {
    SimConfig config;
    /// Write network.ini, the CA file and the manifest here, and start the maker service.
    std::filesystem::path network_ini_dir;
    std::filesystem::path manifest_file;
    bool with_maker = true;
    bool stop_on_stdin_eof = false;
    bool exit_with_parent = false;
    bool list_shops = false;
    bool show_help = false;
    std::string error;  ///< empty when the arguments were understood
};

std::string sim_usage();

/// Reads the flags (without the program name); "--flag value" or "--flag=value".
SimArguments parse_sim_arguments(const std::vector<std::string>& args);

}  // namespace shelf::sim
