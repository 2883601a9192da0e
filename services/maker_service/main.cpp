// maker-service: serves the credential pool, category archives and missing-category reports.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "services/maker_service/connection_room.h"
#include "services/maker_service/maker_server.h"

int main(int argc, char** argv) {
    using namespace shelf;
    // Only the arguments after the program name are parsed.
    const MakerServiceArguments arguments =
        parse_maker_service_arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (arguments.show_help) {
        std::cout << maker_service_usage();
        return 0;
    }
    if (!arguments.error.empty()) {
        std::cerr << "maker-service: " << arguments.error << "\n" << maker_service_usage();
        // Exit code 2 means a usage error; code 1 below means the server could not be opened or
        // could not listen.
        return 2;
    }

    // Block the stop signals before any thread exists so that only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Threads started later inherit this mask, so the signals stay pending until sigwait takes
    // them rather than interrupting some thread.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A write to a peer that has gone then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    MakerServer::Open opened = MakerServer::open(
        arguments.options, system_clock(),
        [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    if (!opened.server) {
        std::cerr << "maker-service: " << opened.error << "\n";
        return 1;
    }
    if (opened.server->pool_size() < 2)
        std::cerr
            << "maker-service: warning: fewer than 2 credentials; clients will refuse to start\n";

    const int port = opened.server->start();
    if (port < 0) {
        std::cerr << "maker-service: cannot listen on " << arguments.options.bind_address << ":"
                  << arguments.options.port << "\n";
        return 1;
    }
    // Prints only the bound port on standard output and flushes it at once; with port 0 this is
    // the port the system chose.
    std::cout << port << std::endl;
    std::cerr << "maker-service: listening on " << arguments.options.bind_address << ":" << port
              << ", at most " << opened.server->connection_limit() << " connections (file limit "
              << process_file_limit() << ")\n";

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives; the server then stops its daemon and the connection
    // sweeper before the process exits.
    sigwait(&stop_signals, &received);
    opened.server->stop();
    std::cerr << "maker-service: stopped\n";
    return 0;
}
