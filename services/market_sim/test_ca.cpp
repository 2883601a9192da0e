/*
 * Builds an in-memory two-level certificate chain with OpenSSL: a self-signed CA certificate and a
 * server certificate signed by it, each on a fresh P-256 key. make_certificate fills the common
 * fields, add_extension attaches X509v3 extensions, and create signs each certificate only after
 * its extensions are in place, because the signature covers them. The object owns all four OpenSSL
 * handles and frees them on destruction.
 */
#include "services/market_sim/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace shelf::sim {

namespace {

// A context without a config database means the value strings cannot refer to config sections.
// Setting the issuer lets "hash" and "keyid" be derived from the right certificate. X509_add_ext
// stores a copy, so the local extension is freed in both outcomes.
bool add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Version value 2 is X509v3 (the field counts from 0). The certificate starts one day in the past
// and runs 3650 days. With no issuer, the issuer name is the certificate's own subject, which
// makes it self-issued. The caller adds extensions, signs and frees it.
X509* make_certificate(EVP_PKEY* key, const std::string& common_name, long serial, X509* issuer,
                       EVP_PKEY* issuer_key) {
    X509* cert = X509_new();
    if (!cert) return nullptr;
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3650L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Shelf Mirror test"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    (void)issuer_key;
    return cert;
}

}  // namespace

std::unique_ptr<TestCa> TestCa::create(const std::vector<std::string>& dns_names,
                                       std::string& error) {
    std::unique_ptr<TestCa> ca(new TestCa());
    // A failure here returns a null pointer, and the destroyed object frees whatever was created,
    // since the OpenSSL free calls accept null.
    ca->ca_key_ = EVP_EC_gen("P-256");
    ca->server_key_ = EVP_EC_gen("P-256");
    if (!ca->ca_key_ || !ca->server_key_) {
        error = "cannot generate keys";
        return nullptr;
    }
    ca->ca_cert_ = make_certificate(ca->ca_key_, "Shelf Mirror test CA", 1, nullptr, nullptr);
    // The CA gets its subject key identifier before the server certificate is made, because the
    // server's authority key identifier "keyid" is copied from it.
    if (!ca->ca_cert_ ||
        !add_extension(ca->ca_cert_, ca->ca_cert_, NID_basic_constraints, "critical,CA:TRUE") ||
        !add_extension(ca->ca_cert_, ca->ca_cert_, NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !add_extension(ca->ca_cert_, ca->ca_cert_, NID_subject_key_identifier, "hash") ||
        X509_sign(ca->ca_cert_, ca->ca_key_, EVP_sha256()) == 0) {
        error = "cannot make the CA certificate";
        return nullptr;
    }
    std::string san = "IP:127.0.0.1,DNS:localhost";
    for (const auto& n : dns_names)
        if (!n.empty()) san += ",DNS:" + n;
    ca->server_cert_ =
        make_certificate(ca->server_key_, "market-sim", 2, ca->ca_cert_, ca->ca_key_);
    if (!ca->server_cert_ ||
        !add_extension(ca->server_cert_, ca->ca_cert_, NID_basic_constraints, "CA:FALSE") ||
        !add_extension(ca->server_cert_, ca->ca_cert_, NID_key_usage,
                       "critical,digitalSignature,keyEncipherment") ||
        !add_extension(ca->server_cert_, ca->ca_cert_, NID_ext_key_usage, "serverAuth") ||
        !add_extension(ca->server_cert_, ca->ca_cert_, NID_subject_alt_name, san) ||
        !add_extension(ca->server_cert_, ca->ca_cert_, NID_authority_key_identifier, "keyid") ||
        X509_sign(ca->server_cert_, ca->ca_key_, EVP_sha256()) == 0) {
        error = "cannot make the server certificate";
        return nullptr;
    }
    return ca;
}

TestCa::~TestCa() {
    X509_free(ca_cert_);
    X509_free(server_cert_);
    EVP_PKEY_free(ca_key_);
    EVP_PKEY_free(server_key_);
}

// The memory BIO owns the bytes that BIO_get_mem_data points to, so they are copied into the
// string before the BIO is freed. A failed allocation returns an empty string.
std::string TestCa::ca_pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    PEM_write_bio_X509(bio, ca_cert_);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

}  // namespace shelf::sim
