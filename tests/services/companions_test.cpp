// Where the simulator looks for maker-service and its hand-written items, for the layouts a
// program runs from.

#include "services/market_sim/companions.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace shelf::sim {
namespace {

namespace fs = std::filesystem;

struct Layout {
    const char* name;
    std::vector<const char*> files;    ///< made under the temporary folder
    std::vector<const char*> folders;  ///< made under the temporary folder
    const char* program_folder;
    const char* maker_program;
    const char* fixtures_dir;
};

TEST(SimCompanions, AreFoundRelativeToTheProgramInEveryLayout) {
    const Layout layouts[] = {
        {"installed prefix", {}, {"usr/bin", "usr/share/shelfmirror/market-sim-fixtures"},
         "usr/bin", "usr/bin/maker-service", "usr/share/shelfmirror/market-sim-fixtures"},
        {"build tree program", {"build/CMakeCache.txt"}, {"build/services/market_sim"},
         "build/services/market_sim", "build/services/maker_service/maker-service",
         "build/services/market_sim/fixtures"},
        {"build tree test", {"build/CMakeCache.txt"}, {"build/tests/listing"},
         "build/tests/listing", "build/services/maker_service/maker-service",
         "build/services/market_sim/fixtures"},
        // A prefix installed inside a build tree still uses only its own files.
        {"installed inside a build tree", {"build/CMakeCache.txt"},
         {"build/stage/bin", "build/stage/share/shelfmirror"}, "build/stage/bin",
         "build/stage/bin/maker-service", "build/stage/share/shelfmirror/market-sim-fixtures"},
        // Neither: the installed places, so that the error names where they were expected.
        {"loose program", {}, {"opt/tools"}, "opt/tools", "opt/tools/maker-service",
         "opt/share/shelfmirror/market-sim-fixtures"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        testing::TempDir dir;
        for (const char* folder : layout.folders) fs::create_directories(dir.path() / folder);
        for (const char* file : layout.files)
            ASSERT_TRUE(testing::write_file_bytes(dir.path() / file, ""));
        const SimCompanions found = find_companions(dir.path() / layout.program_folder);
        EXPECT_EQ(found.maker_program.lexically_normal(), dir.path() / layout.maker_program);
        EXPECT_EQ(found.fixtures_dir.lexically_normal(), dir.path() / layout.fixtures_dir);
    }
}

}  // namespace
}  // namespace shelf::sim
