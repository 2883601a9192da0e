/*
 * Supplies the default test credentials, the lower-cased host part of an address, and the location
 * of the bundled fixtures folder.
 */
#include "services/market_sim/sim_config.h"

#include <algorithm>
#include <cctype>

#include "services/market_sim/companions.h"

namespace shelf::sim {

std::vector<SimCredential> SimConfig::default_credentials() {
    // Test credentials of the simulated world; they open nothing outside it.
    return {{"SIM35699", "5a1c0e6b2f8d4c3aa0b9e17d6c2f4e81"},
            {"SIM35688", "0f3e9b7a6c5d4e2f1a0b9c8d7e6f5a4b"},
            {"SIM35601", "c4ca4238a0b923820dcc509a6f75849b"},
            {"SIM35612", "9bf31c7ff062936a96d3c8bd1f8f2ff3"}};
}

std::string host_of(const std::string& address) {
    std::string s = address;
    const std::size_t scheme = s.find("://");
    if (scheme != std::string::npos) s = s.substr(scheme + 3);
    s = s.substr(0, s.find_first_of("/?#"));
    if (!s.empty() && s.front() != '[') s = s.substr(0, s.find(':'));
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::filesystem::path builtin_fixtures_dir() { return running_program_companions().fixtures_dir; }

}  // namespace shelf::sim
