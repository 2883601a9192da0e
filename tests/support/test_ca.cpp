/*
 * Builds a two-level certificate chain with OpenSSL. make_test_ca generates two P-256 keys, has
 * make_certificate issue a self-signed CA certificate and then a server certificate signed with
 * the CA key, and writes both certificates and the server key as PEM files. Keys and certificates
 * are held in unique_ptr with OpenSSL free functions, so every early failure return releases them.
 * Each failure returns nullopt with a short reason.
 */
#include "tests/support/test_ca.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace shelf::testing {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// X509_add_ext stores a copy, so the extension built here is freed whether or not adding it
// succeeded.
bool add_extension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

CertPtr make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                         long serial, const std::string& alt_names) {
    CertPtr cert(X509_new());
    if (!cert) return nullptr;
    X509* x = cert.get();
    // Version value 2 means X.509 v3, the version that carries extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Validity starts an hour in the past, so a slightly different clock does not see a
    // not-yet-valid certificate, and ends five years ahead.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 5L * 365 * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Shelf Mirror tests"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // Without an issuer the certificate names itself as issuer, and the caller passes its own key
    // as issuer_key, which makes it self-signed.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the issuer certificate that keyid:always reads for the authority key
    // identifier; for the CA it is the certificate itself.
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    const bool is_ca = issuer == nullptr;
    bool ok = add_extension(x, &ctx, NID_basic_constraints,
                            is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
              add_extension(x, &ctx, NID_key_usage,
                            is_ca ? "critical,keyCertSign,cRLSign"
                                  : "critical,digitalSignature,keyEncipherment") &&
              add_extension(x, &ctx, NID_subject_key_identifier, "hash");
    // Only the server certificate gets the authority key identifier, the serverAuth usage and the
    // alternative names; the CA's empty alt_names is never used.
    if (ok && !is_ca) {
        ok = add_extension(x, &ctx, NID_authority_key_identifier, "keyid:always") &&
             add_extension(x, &ctx, NID_ext_key_usage, "serverAuth") &&
             add_extension(x, &ctx, NID_subject_alt_name, alt_names);
    }
    // Returning nullptr here lets cert free the half-built certificate.
    if (!ok || X509_sign(x, issuer_key, EVP_sha256()) == 0) return nullptr;
    return cert;
}

// Writes the certificate when one is given, otherwise the unencrypted key. The result counts only
// if both the write and fclose succeed, so an error while closing is reported too.
bool write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok =
        cert ? PEM_write_X509(file, cert) == 1
             : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

std::vector<std::string> default_test_dns_names() {
    return {"localhost", "shop.example", "*.shop.example", "shelfmirror.example",
            "*.shelfmirror.example"};
}

std::optional<TestCaFiles> make_test_ca(const std::filesystem::path& folder,
                                        const std::vector<std::string>& dns_names,
                                        std::string* error) {
    auto fail = [&](const char* why) -> std::optional<TestCaFiles> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create the folder");

    KeyPtr ca_key(EVP_EC_gen("P-256"));
    KeyPtr server_key(EVP_EC_gen("P-256"));
    if (!ca_key || !server_key) return fail("key generation failed");

    std::string alt_names = "IP:127.0.0.1";
    for (const std::string& name : dns_names) alt_names += ",DNS:" + name;

    CertPtr ca =
        make_certificate(ca_key.get(), "Shelf Mirror test CA", nullptr, ca_key.get(), 1, {});
    if (!ca) return fail("CA certificate failed");
    CertPtr server =
        make_certificate(server_key.get(), "localhost", ca.get(), ca_key.get(), 2, alt_names);
    if (!server) return fail("server certificate failed");

    // fopen with "wb" replaces any files of these names already in folder.
    TestCaFiles files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    if (!write_pem(files.ca_cert, ca.get(), nullptr) ||
        !write_pem(files.server_cert, server.get(), nullptr) ||
        !write_pem(files.server_key, nullptr, server_key.get())) {
        return fail("cannot write the PEM files");
    }
    return files;
}

}  // namespace shelf::testing
