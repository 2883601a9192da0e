// market-sim: a deterministic offline marketplace on loopback, for tests, benchmarks and the
// offline demo.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "services/market_sim/manifest.h"
#include "services/market_sim/sim_arguments.h"
#include "services/market_sim/sim_harness.h"

int main(int argc, char** argv) {
    using namespace shelf::sim;
    // Help is checked before errors. An argument error exits with 2, and a failed start below
    // exits with 1.
    SimArguments arguments = parse_sim_arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (arguments.show_help) {
        std::cout << sim_usage();
        return 0;
    }
    if (!arguments.error.empty()) {
        std::cerr << "market-sim: " << arguments.error << "\n" << sim_usage();
        return 2;
    }

    // Listing only builds the world and prints it, and no server starts. A fixtures error is
    // reported, yet the shops that were built are still listed.
    if (arguments.list_shops) {
        std::string error;
        const World world = World::build(arguments.config, &error);
        if (!error.empty()) std::cerr << "market-sim: fixtures: " << error << "\n";
        std::cout << shop_list_text(build_manifest(world, arguments.config));
        return 0;
    }

    // Block the stop signals before any thread exists so that only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A write to a closed socket then returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    // The parent is read before PR_SET_PDEATHSIG is set. If it differs afterwards, the parent has
    // already exited and no signal would ever come, so the program exits at once.
    if (arguments.exit_with_parent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) return 0;
    }

    std::string error;
    std::unique_ptr<SimHarness> harness;
    std::unique_ptr<MarketSim> sim;
    MarketSim* running = nullptr;
    int maker_port = -1;
    // With an options folder, the harness runs the simulator and, when asked, the maker service.
    // Otherwise a bare simulator runs and the maker port stays -1.
    if (!arguments.network_ini_dir.empty()) {
        HarnessOptions options;
        options.config = arguments.config;
        options.options_dir = arguments.network_ini_dir;
        options.with_maker = arguments.with_maker;
        harness = SimHarness::start(options, error);
        if (harness) {
            running = &harness->sim();
            maker_port = harness->maker_port();
            if (arguments.with_maker && maker_port < 0)
                std::cerr << "market-sim: maker service not started: " << harness->maker_note()
                          << "\n";
        }
    } else {
        sim = std::make_unique<MarketSim>(arguments.config);
        if (sim->start(error)) running = sim.get();
    }
    if (!running) {
        std::cerr << "market-sim: " << error << "\n";
        return 1;
    }
    if (!running->world_error().empty())
        std::cerr << "market-sim: fixtures: " << running->world_error() << "\n";
    if (!arguments.manifest_file.empty() &&
        !write_manifest(running->world(), running->config(), arguments.manifest_file)) {
        std::cerr << "market-sim: cannot write " << arguments.manifest_file << "\n";
        return 1;
    }
    // std::endl flushes, so a process reading stdout gets the ports line as soon as it is written.
    std::cout << "http=" << running->http_port() << " https=" << running->https_port()
              << " maker=" << maker_port << std::endl;
    std::cerr << "market-sim: " << running->world().items.size() << " items, seed "
              << running->config().seed << ", listening on 127.0.0.1\n";

    // Lets a parent stop the simulator by closing stdin. At end of input or on a read error, the
    // detached thread sends SIGTERM, which the inherited blocked set leaves for sigwait.
    if (arguments.stop_on_stdin_eof) {
        std::thread([] {
            char buf[256];
            while (read(STDIN_FILENO, buf, sizeof buf) > 0) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
    }
    int received = 0;
    // Waits for SIGINT or SIGTERM, then stops whichever of the harness or the bare simulator is
    // running.
    sigwait(&stop_signals, &received);
    if (harness) harness->stop();
    if (sim) sim->stop();
    std::cerr << "market-sim: stopped\n";
    return 0;
}
