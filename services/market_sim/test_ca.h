#pragma once

// A throw-away certificate authority for the simulator's HTTPS: a CA certificate that
// clients are told to trust (network.ini's ca_file) and one server certificate for every
// host name the simulator answers for. Keys are fresh on every start and never written.

#include <memory>
#include <string>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace shelf::sim {

class TestCa {
public:
    /// Creates the CA and a server certificate for `dns_names` (wildcards allowed) and
    /// 127.0.0.1. Empty pointer with `error` set when OpenSSL refuses.
    static std::unique_ptr<TestCa> create(const std::vector<std::string>& dns_names,
                                          std::string& error);
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    /// The CA certificate in PEM form.
    std::string ca_pem() const;
    /// Borrowed; valid while this object lives.
    X509* server_certificate() const { return server_cert_; }
    EVP_PKEY* server_key() const { return server_key_; }

private:
    TestCa() = default;
    X509* ca_cert_ = nullptr;
    EVP_PKEY* ca_key_ = nullptr;
    X509* server_cert_ = nullptr;
    EVP_PKEY* server_key_ = nullptr;
};

}  // namespace shelf::sim
