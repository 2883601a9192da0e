#pragma once

// Where the simulator finds its companions, the maker-service program and the hand-written
// items: from the folder of the running program, so that an installed simulator carries no
// path of the tree it was built in and can be moved with its prefix.

#include <filesystem>

namespace shelf::sim {

struct SimCompanions {
    std::filesystem::path maker_program;
    std::filesystem::path fixtures_dir;
};

/// For a program in `program_folder`. Installed (the default, and whenever
/// ../share/shelfmirror exists beside the folder): maker-service beside the program and the
/// items in ../share/shelfmirror/market-sim-fixtures; nothing else is looked at. In a build
/// tree (the program two folders below the folder holding CMakeCache.txt, as
/// services/market_sim/ and tests/SUITE/ are): that tree's services/maker_service/maker-service
/// and services/market_sim/fixtures. The paths are returned whether they exist or not, so
/// that a missing one can be named.
SimCompanions find_companions(const std::filesystem::path& program_folder);

/// The companions of the running program (looked up once).
const SimCompanions& running_program_companions();

}  // namespace shelf::sim
