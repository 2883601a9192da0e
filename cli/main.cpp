// shelfmirror-cli: the headless front end (see cli/cli_app.h).

#include <string>
#include <vector>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
    return shelf::cli::run_cli(std::vector<std::string>(argv + 1, argv + argc));
}
