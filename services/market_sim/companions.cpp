/*
 * Chooses the companion paths from the program's folder. The build-tree layout is picked only when
 * ../share/shelfmirror is not a directory and CMakeCache.txt sits two folders up; every other case
 * gets the installed layout. running_program_companions works this out once per process.
 */
#include "services/market_sim/companions.h"

#include <system_error>

#include "config/platform_paths.h"

namespace shelf::sim {

namespace fs = std::filesystem;

SimCompanions find_companions(const fs::path& program_folder) {
    std::error_code ec;
    const fs::path share = program_folder / ".." / "share" / "shelfmirror";
    const fs::path build_top = program_folder / ".." / "..";
    // With ec, a missing or unreadable path counts as absent instead of throwing.
    if (!fs::is_directory(share, ec) && fs::is_regular_file(build_top / "CMakeCache.txt", ec)) {
        const fs::path top = build_top.lexically_normal();
        return {top / "services" / "maker_service" / "maker-service",
                top / "services" / "market_sim" / "fixtures"};
    }
    return {program_folder / "maker-service", share.lexically_normal() / "market-sim-fixtures"};
}

const SimCompanions& running_program_companions() {
    static const SimCompanions companions =
        find_companions(SystemPlatformPaths().executable_folder());
    return companions;
}

}  // namespace shelf::sim
