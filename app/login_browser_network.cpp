/*
 * Turns network.ini's `connect_to` entries into the browser engine's host resolver rules and
 * writes them into the engine's command-line flags variable. It also checks a server's DER
 * certificate chain with OpenSSL, trusting only the certificates of a PEM bundle.
 * `host_resolver_rules` splits each entry with `take_host` and screens both hosts with
 * `plain_host`. `route_login_browser` calls it and sets the flags at most once per process.
 * `chain_verifies_against_ca_file` builds a store from the bundle and an untrusted stack from the
 * intermediates, then verifies the leaf for server use and for the given host name or address.
 */
#include "app/login_browser_network.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <QStringList>
#include <algorithm>
#include <memory>

#include "text/file_io.h"

namespace shelf {

namespace {

/// A host of a `connect_to` entry and the rest after its ':'; false when malformed.
bool take_host(std::string_view& rest, std::string_view& host) {
    // A bracketed host (an IPv6 address) runs up to and including its ']', so the colons inside it
    // are not taken as separators. Otherwise the host runs to the first ':' or to the end. Either
    // way a ':' must follow, or the entry is malformed.
    std::size_t end = 0;
    if (!rest.empty() && rest.front() == '[') {
        end = rest.find(']');
        if (end == std::string_view::npos) return false;
        ++end;
    } else {
        end = std::min(rest.find(':'), rest.size());
    }
    host = rest.substr(0, end);
    rest.remove_prefix(end);
    if (rest.empty() || rest.front() != ':') return false;
    rest.remove_prefix(1);
    return true;
}

/// Letters, digits, '.', '-', '_' and, in brackets, an IPv6 address: nothing that could end a
/// rule or a flag.
bool plain_host(std::string_view host) {
    // An empty host passes here: as a source it becomes '*' in the caller, and the caller refuses
    // an empty target separately.
    if (host.empty()) return true;
    const bool bracketed = host.front() == '[';
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '_' ||
                        (bracketed && (c == ':' || c == '[' || c == ']'));
        if (!ok) return false;
    }
    return true;
}

// Deleters for the OpenSSL objects held in unique_ptr, so each early return below frees what was
// made so far. The stack's deleter also frees every certificate the stack holds.
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

}  // namespace

// Each entry reads host:port:to_host:to_port with all three colons present, and any field but
// to_host may be empty. For example "a.example:443:b.example:8443" gives "MAP a.example:443
// b.example:8443", and ":443:b.example:" gives "MAP *:443 b.example". "a:443:b" has no colon after
// b, so take_host fails and the entry is skipped.
QString host_resolver_rules(const std::vector<Text>& connect_to) {
    QStringList rules;
    for (const Text& entry : connect_to) {
        std::string_view rest = entry;
        std::string_view host;
        std::string_view to_host;
        if (!take_host(rest, host)) continue;
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view port = rest.substr(0, colon);
        rest.remove_prefix(colon + 1);
        if (!take_host(rest, to_host)) continue;
        const std::string_view to_port = rest;
        // The engine maps names, not ports alone.
        if (to_host.empty() || !plain_host(host) || !plain_host(to_host)) continue;
        std::string pattern = host.empty() ? "*" : std::string(host);
        if (!port.empty()) pattern += ":" + std::string(port);
        std::string target(to_host);
        if (!to_port.empty()) target += ":" + std::string(to_port);
        rules << QString::fromLatin1("MAP %1 %2").arg(QString::fromStdString(pattern),
                                                       QString::fromStdString(target));
    }
    return rules.join(QStringLiteral(", "));
}

void route_login_browser(const NetworkSettings& settings) {
    const QString rules = host_resolver_rules(settings.connect_to);
    // Without usable entries the flags stay untouched, and the once-only write below is not used
    // up.
    if (rules.isEmpty()) return;
    static bool routed = false;  // once: later windows share the engine started by the first
    if (routed) return;
    routed = true;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The rules go after a space, so flags set outside the program stay in front. They are quoted
    // because they contain spaces and commas.
    if (!flags.isEmpty()) flags += ' ';
    flags += "--host-resolver-rules=\"" + rules.toLatin1() + '"';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

bool chain_verifies_against_ca_file(const std::vector<QByteArray>& der_chain,
                                    const QString& host, const std::filesystem::path& ca_file) {
    if (der_chain.empty() || host.isEmpty() || ca_file.empty()) return false;
    // A bundle that ca_file_problem objects to is not read at all.
    if (!ca_file_problem(ca_file).empty()) return false;
    const auto pem = read_whole_file(ca_file);
    if (!pem) return false;

    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), &BIO_free);
    if (!store || !bio) return false;
    // Each bundle certificate the store accepts is counted. A bundle yielding none trusts nothing,
    // so the check fails before any chain is parsed.
    int authorities = 0;
    while (X509* ca = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store.get(), ca) == 1) ++authorities;
        X509_free(ca);
    }
    if (authorities == 0) return false;

    std::vector<std::unique_ptr<X509, X509Free>> chain;
    for (const QByteArray& der : der_chain) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
        // d2i_X509 parses one DER certificate, and any entry that fails to parse rejects the whole
        // chain.
        X509* cert = d2i_X509(nullptr, &bytes, der.size());
        if (cert == nullptr) return false;
        chain.emplace_back(cert);
    }
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    if (!untrusted) return false;
    // Entry 0 is the leaf, which is the certificate verified; the rest go into the untrusted
    // stack. Each one pushed gets its own reference, because the stack's deleter and `chain` both
    // free their copies. When the push fails, that extra reference is dropped here.
    for (std::size_t k = 1; k < chain.size(); ++k) {
        if (X509_up_ref(chain[k].get()) != 1) return false;
        if (sk_X509_push(untrusted.get(), chain[k].get()) == 0) {
            X509_free(chain[k].get());
            return false;
        }
    }
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context ||
        X509_STORE_CTX_init(context.get(), store.get(), chain.front().get(), untrusted.get()) != 1)
        return false;
    // The leaf must be fit for a TLS server and must name the host: as an IP entry when the host
    // is an address, otherwise as a DNS name.
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    const QByteArray host_bytes = host.toUtf8();
    // An address (dotted digits, or IPv6 with its colons) is matched against the IP entries.
    const bool is_address =
        host.contains(u':') ||
        std::all_of(host.begin(), host.end(), [](QChar c) { return c.isDigit() || c == u'.'; });
    const int named = is_address ? X509_VERIFY_PARAM_set1_ip_asc(param, host_bytes.constData())
                                 : X509_VERIFY_PARAM_set1_host(param, host_bytes.constData(),
                                                               static_cast<std::size_t>(host_bytes.size()));
    if (named != 1) return false;
    // True only when a full chain leads from the leaf to a certificate of the bundle.
    return X509_verify_cert(context.get()) == 1;
}

}  // namespace shelf
