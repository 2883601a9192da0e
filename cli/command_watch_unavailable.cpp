// `watch` where the watch layer is not built (Windows, until SQLite is cross-built there).

#include "cli/cli_app.h"
#include "cli/messages.h"
#include "cli/session.h"

namespace shelf::cli {

int watch_command(Session& s, const PlatformPaths&, const std::filesystem::path&) {
    s.console.say(tr("watch is not available in this build of shelfmirror-cli (it needs SQLite); "
                     "run it on Linux"));
    return EXIT_USAGE;
}

}  // namespace shelf::cli
