#pragma once

// A throw-away certificate authority for loopback TLS servers in tests and demos: a CA
// certificate and a server certificate signed by it, written as PEM files. No GoogleTest here,
// so simulators and demo scripts can use it too (library shelf_test_ca).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shelf::testing {

struct TestCaFiles {
    std::filesystem::path ca_cert;      ///< the CA certificate: trust this (e.g. `ca_file`)
    std::filesystem::path server_cert;  ///< server certificate signed by the CA
    std::filesystem::path server_key;   ///< its private key (unencrypted)
};

/// DNS names the server certificate carries by default: localhost and our made-up domains
/// with wildcards (shop.example, *.shop.example, shelfmirror.example, *.shelfmirror.example).
/// The address 127.0.0.1 is always added.
std::vector<std::string> default_test_dns_names();

/// Generates a fresh CA and server certificate (P-256 keys, valid from an hour ago for five
/// years) and writes ca.pem, server.pem and server-key.pem into `folder` (created when
/// missing). Returns nullopt on failure, with a reason in `error` when given.
std::optional<TestCaFiles> make_test_ca(
    const std::filesystem::path& folder,
    const std::vector<std::string>& dns_names = default_test_dns_names(),
    std::string* error = nullptr);

}  // namespace shelf::testing
