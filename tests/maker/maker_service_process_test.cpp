// The maker-service program itself: started on a free port, used by the client, stopped by
// SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "maker/maker_service.h"
#include "tests/maker/maker_test_support.h"

// Passed to posix_spawn so that the program runs with the test's own environment.
extern char** environ;

namespace shelf {
namespace {

/// The program running with `args`; its first stdout line is read at start.
class ServiceProcess {
public:
    /// `file_limit` above 0: the program's soft limit of open files.
    explicit ServiceProcess(std::vector<std::string> args, rlim_t file_limit = 0) {
        // If the pipe cannot be made, no program is started: pid_ stays -1, output_ stays null and
        // first_line() is empty.
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The program's stdout becomes the pipe's write end. Both original descriptors are closed
        // in the child, so stdout is its only hold on the pipe.
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
        // The program's path also serves as argv[0].
        args.insert(args.begin(), MAKER_SERVICE_EXE);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The child inherits the limit; this process has its own back at once.
        rlimit own{};
        ::getrlimit(RLIMIT_NOFILE, &own);
        // The soft limit is lowered only around the spawn and restored at once afterwards. Only
        // the child keeps, for example, 160 open files.
        if (file_limit > 0) {
            rlimit lowered = own;
            lowered.rlim_cur = file_limit;
            ::setrlimit(RLIMIT_NOFILE, &lowered);
        }
        // A failed spawn leaves pid_ at -1, so the destructor sends no signal.
        if (posix_spawn(&pid_, MAKER_SERVICE_EXE, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        if (file_limit > 0) ::setrlimit(RLIMIT_NOFILE, &own);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        output_ = ::fdopen(pipe_fds[0], "r");
        // fgets blocks until the program prints a line or closes stdout. At most 127 characters
        // are kept, newline included.
        char line[128] = {};
        if (output_ && std::fgets(line, sizeof line, output_)) first_line_ = line;
    }
    // Kills the program only if stop() or wait() has not already reaped it.
    ~ServiceProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_) std::fclose(output_);
    }
    const std::string& first_line() const { return first_line_; }
    /// Sends `signal` and returns the exit status, or -1 when it did not exit normally.
    int stop(int signal) {
        ::kill(pid_, signal);
        // Signal 0 delivers nothing, so wait() just blocks in waitpid until the program exits by
        // itself. A program ended by a signal returns -1; one that handles SIGTERM and exits 0
        // returns 0.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    /// Waits for the program to end by itself.
    int wait() { return stop(0); }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::string first_line_;
};

TEST(MakerServiceProgram, PrintsItsPortServesAndStopsOnSigterm) {
    testing::TempDir folder;
    const CredentialPool pool = testing::sample_pool(3);
    testing::write_file_bytes(folder / "pool.txt", testing::credentials_file_text(pool));
    std::filesystem::create_directories(folder / "data");
    testing::write_file_bytes(folder / "data" / "50012345.txt", "category data");
    testing::write_file_bytes(folder / "maker.ini",
                              "[maker_service]\r\ncredentials=pool.txt\r\ndata_dir=data\r\n"
                              "db=reports.sqlite\r\nport=1\r\n");

    ServiceProcess process({"--config", (folder / "maker.ini").string(), "--port", "0"});
    // atoi stops at the trailing newline, so "41234\n" gives 41234. An empty line gives 0 and
    // fails the assertion.
    const int port = std::atoi(process.first_line().c_str());
    ASSERT_GT(port, 0) << "first line: " << process.first_line();

    const MakerService maker("http://127.0.0.1:" + std::to_string(port) + "/cvtk_api/");
    const CredentialPoolResult result = maker.fetch_credential_pool();
    EXPECT_EQ(result.pool, pool);
    const auto members =
        testing::unzip_members(maker.fetch_category_archive("50012345"), folder.path());
    EXPECT_EQ(members, (std::map<std::string, std::string>{{"50012345.txt", "category data"}}));
    maker.report_missing_category("77", "50012345");

    // The reports are read from the database only after the program has exited with status 0.
    EXPECT_EQ(process.stop(SIGTERM), 0);
    const auto rows = testing::report_rows(folder / "reports.sqlite");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].starts_with("77|50012345|"));
}

TEST(MakerServiceProgram, RefusesToStartWithoutItsFiles) {
    testing::TempDir folder;
    // With a missing credentials file, nothing is printed and the exit status is 1. An unparsable
    // port gives status 2.
    ServiceProcess process({"--port", "0", "--credentials", (folder / "none.txt").string()});
    EXPECT_EQ(process.first_line(), "");
    EXPECT_EQ(process.wait(), 1);

    ServiceProcess bad_flag({"--port", "x"});
    EXPECT_EQ(bad_flag.wait(), 2);
}

TEST(MakerServiceProgram, ANewClientIsAnsweredWhenSlowHeadsWouldTakeEveryDescriptor) {
    using namespace std::chrono_literals;
    testing::TempDir folder;
    testing::write_file_bytes(folder / "pool.txt",
                              testing::credentials_file_text(testing::sample_pool(3)));
    std::filesystem::create_directories(folder / "data");
    testing::write_file_bytes(folder / "maker.ini",
                              "[maker_service]\ncredentials=pool.txt\ndata_dir=data\n"
                              "db=reports.sqlite\nhead_timeout_s=30\nidle_timeout_s=30\n");
    // Room for about 150 connections; the crowd below holds more, 16 from each address.
    ServiceProcess process({"--config", (folder / "maker.ini").string(), "--port", "0"}, 160);
    const int port = std::atoi(process.first_line().c_str());
    ASSERT_GT(port, 0) << "first line: " << process.first_line();

    constexpr int SLOW = 208;
    std::vector<std::unique_ptr<testing::RawConnection>> slow;
    for (int n = 0; n < SLOW; ++n) {
        // n / 16 gives each group of sixteen consecutive connections the same address.
        const std::string from = "127.0.0." + std::to_string(2 + n / 16);
        slow.push_back(std::make_unique<testing::RawConnection>(port, from.c_str()));
        slow.back()->send("GET /cvtk_api/");
    }
    // This gives the service time to accept the whole crowd before the clients come.
    std::this_thread::sleep_for(300ms);

    int answered = 0;
    for (int n = 0; n < 4; ++n) {
        testing::RawConnection client(port);
        client.send("GET /cvtk_api/mem.php?id=1&cid=2 HTTP/1.1\r\nHost: maker\r\n\r\n");
        // Each client must get a 200 within two seconds, even though the crowd fills every place.
        answered += testing::status_of(client.read_all(2000ms)) == 200;
    }
    EXPECT_EQ(answered, 4);
    // The newest of the crowd still hold their places.
    EXPECT_FALSE(slow.back()->answered_within(0ms));
    EXPECT_EQ(process.stop(SIGTERM), 0);
}

}  // namespace
}  // namespace shelf
