// The login browser's share of network.ini, without the browser engine: the routes it is
// given and the one certificate error it may accept.

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "app/login_browser_network.h"
#include "services/market_sim/test_ca.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

// Each connect-to entry has the form host:port:target-host:target-port. An empty host becomes "*",
// an empty port leaves out its ":port", and the rules are joined with ", ".
TEST(LoginBrowserRoutes, ConnectToEntriesBecomeHostResolverRules) {
    struct Case {
        std::vector<Text> connect_to;
        const char* rules;
    };
    // Worked example: "a.example::[::1]:" has no ports, so it gives "MAP a.example [::1]".
    // "::b.example:" has no source host, so it gives "MAP * b.example".
    const Case cases[] = {
        // The simulator's routes: one host on port 80, then every host by port.
        {{"maker.shelfmirror.example:80:127.0.0.1:4001", ":80:127.0.0.1:4002",
          ":443:127.0.0.1:4003"},
         "MAP maker.shelfmirror.example:80 127.0.0.1:4001, MAP *:80 127.0.0.1:4002, "
         "MAP *:443 127.0.0.1:4003"},
        {{"a.example::[::1]:", "::b.example:"}, "MAP a.example [::1], MAP * b.example"},
        // A port alone cannot be mapped; text that could end a rule or a flag is dropped.
        {{"a.example:80::8080", "a.example\" --x:80:127.0.0.1:1", "a,b:80:127.0.0.1:1",
          "a.example:80:h h:1"},
         ""},
        {{}, ""},
    };
    // Each case is converted on its own, so entries never carry over from one case to the next.
    for (const Case& c : cases) {
        EXPECT_EQ(host_resolver_rules(c.connect_to).toStdString(), c.rules);
    }
}

// Writes the PEM bytes into the temp folder and returns the file's path as a string. Callers hold
// it as a filesystem path.
std::string pem_file(const testing::TempDir& dir, const char* name, const std::string& pem) {
    testing::write_file_bytes(dir.path() / name, pem);
    return (dir.path() / name).string();
}

// i2d_X509 allocates the DER buffer through `out`. Its bytes are copied into the QByteArray before
// OPENSSL_free releases the buffer.
QByteArray der_of(X509* cert) {
    unsigned char* out = nullptr;
    const int size = i2d_X509(cert, &out);
    QByteArray der(reinterpret_cast<const char*>(out), size);
    OPENSSL_free(out);
    return der;
}

// Checks both that the chain is signed by the CA in the given file and that it matches the host.
TEST(LoginBrowserTrust, OnlyAChainOfTheExtraCaForItsHostIsAccepted) {
    std::string error;
    // This CA's names cover one exact host and a wildcard. The second CA names the same host, so
    // the "another CA" case can fail only on the signature.
    auto ca = sim::TestCa::create({"login.shop.example", "*.shop.example"}, error);
    ASSERT_NE(ca, nullptr) << error;
    auto other = sim::TestCa::create({"login.shop.example"}, error);
    ASSERT_NE(other, nullptr) << error;
    testing::TempDir dir;
    const std::filesystem::path ours = pem_file(dir, "ca.pem", ca->ca_pem());
    const std::filesystem::path theirs = pem_file(dir, "other.pem", other->ca_pem());
    const std::filesystem::path junk = pem_file(dir, "junk.pem", "not a certificate\n");
    // The chain is just the server certificate of the first CA, in DER.
    const std::vector<QByteArray> chain = {der_of(ca->server_certificate())};

    struct Case {
        const char* what;
        std::vector<QByteArray> chain;
        const char* host;
        std::filesystem::path ca_file;
        bool accepted;
    };
    // Exactly three cases are accepted: the named host, a host under the wildcard, and 127.0.0.1.
    // Everything else is refused, including unreadable, empty or device CA files and empty or
    // malformed chains.
    const Case cases[] = {
        {"its own host", chain, "login.shop.example", ours, true},
        {"a wildcard host", chain, "shop1001.shop.example", ours, true},
        {"its address", chain, "127.0.0.1", ours, true},
        {"another host", chain, "login.other.example", ours, false},
        {"another address", chain, "127.0.0.2", ours, false},
        {"another CA", chain, "login.shop.example", theirs, false},
        {"no CA file", chain, "login.shop.example", {}, false},
        {"a missing CA file", chain, "login.shop.example", dir.path() / "none.pem", false},
        {"a CA file without certificates", chain, "login.shop.example", junk, false},
        {"a device as CA file", chain, "login.shop.example", "/dev/zero", false},
        {"no chain", {}, "login.shop.example", ours, false},
        {"a damaged chain", {QByteArray("\x30\x03\x02\x01\x01", 5)}, "login.shop.example", ours,
         false},
    };
    // `what` names the case in the failure message.
    for (const Case& c : cases) {
        EXPECT_EQ(chain_verifies_against_ca_file(c.chain, QString::fromLatin1(c.host), c.ca_file),
                  c.accepted)
            << c.what;
    }
}

}  // namespace
}  // namespace shelf
