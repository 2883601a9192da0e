// shelfmirror-cli: the headless front end (see cli/cli_app.h).

#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "net/http_exchange.h"
#include "text/platform.h"

int main(int argc, char** argv) {
    // Windows gives the arguments as wide strings: they are read as such and become UTF-8,
    // the text the command line works with everywhere.
    shelf::platform::use_utf8_console();
    const int status = shelf::cli::run_cli(shelf::platform::utf8_arguments(argc, argv));
    shelf::release_thread_connections();  // before the process's own clean-up
    return status;
}
