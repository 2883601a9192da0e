/*
 * Checks how the maker service builds MakerServiceOptions from command-line words and an INI-style
 * options file, and how MakerServer::open refuses settings it cannot serve with.
 * parse_maker_service_arguments reports failure through a non-empty error string, so each case
 * asserts that string before it reads options. A flag overrides the file even when the flag comes
 * before --config, and relative paths in the file resolve against the file's own folder.
 * apply_maker_service_ini fills the connection limits, and parse_credential_file reads the id/key
 * pool that the server loads when it opens.
 */
#include "services/maker_service/service_options.h"

#include <gtest/gtest.h>

#include "services/maker_service/credential_file.h"
#include "services/maker_service/maker_server.h"
#include "tests/maker/maker_test_support.h"

namespace shelf {
namespace {

// With no arguments the service listens only on the loopback address at the built-in port, so a
// bare start cannot be reached from other machines.
TEST(MakerServiceArguments, DefaultsAreLoopbackAndFixedPort) {
    const MakerServiceArguments parsed = parse_maker_service_arguments({});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.bind_address, "127.0.0.1");
    EXPECT_EQ(parsed.options.port, DEFAULT_MAKER_SERVICE_PORT);
}

// Each flag works both as two words and as --flag=value, and port 0 is kept as given instead of
// falling back to the default.
TEST(MakerServiceArguments, FlagsInBothForms) {
    const MakerServiceArguments parsed =
        parse_maker_service_arguments({"--port", "0", "--bind=0.0.0.0", "--data-dir", "/srv/data",
                                       "--db=/srv/r.sqlite", "--credentials", "/srv/pool.txt"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.port, 0);
    EXPECT_EQ(parsed.options.bind_address, "0.0.0.0");
    EXPECT_EQ(parsed.options.data_dir, "/srv/data");
    EXPECT_EQ(parsed.options.db_file, "/srv/r.sqlite");
    EXPECT_EQ(parsed.options.credentials_file, "/srv/pool.txt");
    // --help sets show_help rather than producing an error.
    EXPECT_TRUE(parse_maker_service_arguments({"--help"}).show_help);
}

// Each list must yield an error. The cases are a port outside 0..65535, trailing junk after
// digits, a flag with no value or an empty value, an unknown flag, a stray positional word, and a
// config file that cannot be read.
TEST(MakerServiceArguments, RefusesWhatItCannotUse) {
    const std::vector<std::vector<std::string>> bad = {
        {"--port", "65536"}, {"--port", "-1"}, {"--port", "80x"},
        {"--port"},          {"--port="},      {"--verbose"},
        {"extra"},           {"--bind="},      {"--config", "/nonexistent/maker.ini"},
    };
    // args[0] is streamed into the failure message, so a failure names the list that slipped
    // through.
    for (const auto& args : bad)
        EXPECT_NE(parse_maker_service_arguments(args).error, "") << args[0];
}

// The file uses CRLF line ends under a [maker_service] section. Its keys mirror the flags, except
// that data_dir uses an underscore where the flag has --data-dir.
TEST(MakerServiceArguments, OptionsFileWithFlagsOnTop) {
    testing::TempDir folder;
    const auto ini = folder / "maker.ini";
    testing::write_file_bytes(ini,
                              "[maker_service]\r\nport=9100\r\nbind=127.0.0.2\r\n"
                              "credentials=pool.txt\r\ndata_dir=/abs/data\r\ndb=db/r.sqlite\r\n");
    MakerServiceArguments parsed = parse_maker_service_arguments({"--config", ini.string()});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.port, 9100);
    EXPECT_EQ(parsed.options.bind_address, "127.0.0.2");
    // A relative path in the file resolves against the file's folder, so credentials=pool.txt
    // becomes <folder>/pool.txt, while the absolute data_dir stays exactly as written.
    EXPECT_EQ(parsed.options.credentials_file, folder.path() / "pool.txt");
    EXPECT_EQ(parsed.options.data_dir, "/abs/data");
    EXPECT_EQ(parsed.options.db_file, folder.path() / "db/r.sqlite");

    // The flag wins even though it appears before --config: port stays 0 while bind still comes
    // from the file.
    parsed = parse_maker_service_arguments({"--port", "0", "--config", ini.string()});
    EXPECT_EQ(parsed.options.port, 0);
    EXPECT_EQ(parsed.options.bind_address, "127.0.0.2");

    // A non-numeric value inside the file is reported as an error rather than skipped.
    testing::write_file_bytes(ini, "[maker_service]\r\nport=high\r\n");
    EXPECT_NE(parse_maker_service_arguments({"--config", ini.string()}).error, "");
}

TEST(MakerServiceArguments, ConnectionLimitsFromTheOptionsFile) {
    // The default limits are pinned here, so any change to them fails this test.
    const ConnectionLimits defaults;
    EXPECT_EQ(defaults.max_head_bytes, 16 * 1024);
    EXPECT_EQ(defaults.max_header_lines, 100);
    EXPECT_EQ(defaults.head_timeout_s, 10);
    EXPECT_EQ(defaults.max_body_bytes, 0);
    EXPECT_EQ(defaults.max_connections_per_peer, 16);
    EXPECT_EQ(defaults.max_connections, 0);
    EXPECT_EQ(defaults.max_reports_per_minute, 60);

    MakerServiceOptions options;
    // Every key is accepted. Zero passes for max_connections_per_peer and max_reports_per_minute,
    // whereas the loop below refuses zero for max_head_bytes, head_timeout_s and serving_threads.
    ASSERT_EQ(apply_maker_service_ini("[maker_service]\r\nmax_head_bytes=8192\r\n"
                                      "max_header_lines=50\r\nhead_timeout_s=5\r\n"
                                      "idle_timeout_s=3\r\nmax_body_bytes=512\r\n"
                                      "max_connections_per_peer=0\r\nserving_threads=2\r\n"
                                      "max_connections=500\r\nmax_reports_per_minute=0\r\n",
                                      {}, options),
              "");
    EXPECT_EQ(options.limits.max_head_bytes, 8192);
    EXPECT_EQ(options.limits.max_header_lines, 50);
    EXPECT_EQ(options.limits.head_timeout_s, 5);
    EXPECT_EQ(options.limits.idle_timeout_s, 3);
    EXPECT_EQ(options.limits.max_body_bytes, 512);
    EXPECT_EQ(options.limits.max_connections_per_peer, 0);
    EXPECT_EQ(options.limits.serving_threads, 2);
    EXPECT_EQ(options.limits.max_connections, 500);
    EXPECT_EQ(options.limits.max_reports_per_minute, 0);

    // A limit that would be off or absurd is an error naming the key, not a silent default.
    for (const char* bad : {"max_head_bytes=0", "max_head_bytes=16k", "max_header_lines=-1",
                            "head_timeout_s=0", "idle_timeout_s=99999", "serving_threads=0",
                            "max_body_bytes=2000000000", "max_connections_per_peer=x",
                            "max_connections=-5", "max_reports_per_minute=1,000"}) {
        // A fresh options object per bad line keeps one case's partial changes out of the next.
        MakerServiceOptions untouched;
        const std::string error =
            apply_maker_service_ini(std::string("[maker_service]\n") + bad + "\n", {}, untouched);
        // The key is the text before '=', so "max_head_bytes=16k" yields "max_head_bytes", and the
        // error must contain it.
        const std::string key(bad, std::string_view(bad).find('='));
        EXPECT_NE(error.find(key), std::string::npos) << bad << ": " << error;
    }
}

// A valid line holds an id, whitespace and a 32-character hex key in mixed case. Comment lines,
// blank lines, CRLF endings and leading or trailing spaces are skipped.
TEST(CredentialFile, ReadsPairsAndRefusesBadLinesWithoutQuotingThem) {
    const CredentialFileLoad good = parse_credential_file(
        "# pool\r\n\r\n  12335601\t0123456789abcdef0123456789abcdef  \r\n"
        "12335602 ABCDEFabcdef0123456789ABCDEFabcd\n");
    ASSERT_TRUE(good.ok()) << good.error;
    EXPECT_EQ(good.pool, (CredentialPool{{"12335601", "0123456789abcdef0123456789abcdef"},
                                         {"12335602", "ABCDEFabcdef0123456789ABCDEFabcd"}}));
    // An empty file gives a valid, empty pool.
    EXPECT_TRUE(parse_credential_file("").ok());

    // The bad lines are: an id one digit short, a key with extra characters, a missing key, a
    // non-hex character, a key split by a space, and a dot inside the id.
    for (const char* bad : {"1233560 0123456789abcdef0123456789abcdef\n",
                            "12335601 0123456789abcdef0123456789abcdeX1\n", "12335601\n",
                            "12335601 0123456789abcdef0123456789abcde!\n",
                            "12335601 0123456789abcdef 0123456789abcdef\n",
                            "12.35601 0123456789abcdef0123456789abcdef\n"}) {
        const CredentialFileLoad load = parse_credential_file(std::string("# ok\n") + bad);
        EXPECT_FALSE(load.ok()) << bad;
        EXPECT_TRUE(load.pool.empty());
        EXPECT_NE(load.error.find("line 2"), std::string::npos) << load.error;
        EXPECT_EQ(load.error.find("0123456789abcdef"), std::string::npos) << load.error;
    }
}

// open checks its inputs one after another: the credentials file, then the data folder, then the
// database path. Each step supplies one missing piece and expects the next complaint.
TEST(MakerServerOpen, ReportsMissingPieces) {
    testing::TempDir folder;
    MakerServiceOptions options;
    options.port = 0;
    options.credentials_file = folder / "pool.txt";
    options.data_dir = folder / "data";
    options.db_file = folder / "reports.sqlite";
    EXPECT_NE(MakerServer::open(options).error.find("credentials"), std::string::npos);

    testing::write_file_bytes(options.credentials_file,
                              testing::credentials_file_text(testing::sample_pool(2)));
    EXPECT_NE(MakerServer::open(options).error.find("data folder"), std::string::npos);

    std::filesystem::create_directories(options.data_dir);
    // A database inside a folder that does not exist is refused, even though the data folder now
    // exists.
    options.db_file = folder / "no" / "such" / "reports.sqlite";
    EXPECT_NE(MakerServer::open(options).error, "");

    options.db_file = folder / "reports.sqlite";
    MakerServer::Open opened = MakerServer::open(options);
    ASSERT_TRUE(opened.server) << opened.error;
    EXPECT_EQ(opened.server->pool_size(), 2u);
    // With port 0 the system picks a free port, and start returns the port actually bound.
    const int port = opened.server->start();
    EXPECT_GT(port, 0);

    // A second server cannot take the same port.
    options.port = port;
    MakerServer::Open second = MakerServer::open(options);
    ASSERT_TRUE(second.server);
    EXPECT_EQ(second.server->start(), -1);
}

}  // namespace
}  // namespace shelf
