#pragma once

// The client of the maker service: the credential pool at start-up, category archives and
// missing-category reports during a job. Every call is one GET through `timed_request`
// (90-second deadline); nothing is retried and nothing throws.

#include <string_view>

#include "maker/client_identifier.h"
#include "maker/credential.h"
#include "maker/maker_protocol.h"
#include "net/cancel_token.h"
#include "net/network_settings.h"
#include "text/gbk_text.h"
#include "text/time_text.h"

namespace shelf {

/// Start-up cannot go on without a pool: splash text, then a message box (caption "提示").
inline constexpr std::string_view POOL_LOAD_FAILED =
    "\xD4\xA4\xB6\xA8\xD0\xC5\xCF\xA2 \xBC\xD3\xD4\xD8\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB"
    "\xD6\xD8\xD0\xC2\xC6\xF4\xB6\xAF--";  // "预定信息 加载失败，请重新启动--"
/// A pool needs at least this many usable credentials.
inline constexpr std::size_t MIN_POOL_ENTRIES = 2;

/// What the credential request gave.
struct CredentialPoolResult {
    CredentialPool pool;      ///< the decoded credentials, in reply order
    Text error;               ///< `POOL_LOAD_FAILED` when start-up must end; empty otherwise
    std::size_t skipped = 0;  ///< reply entries that did not decode and were left out
    bool ok() const { return error.empty(); }
};

/// Decodes a credential reply: split at every ",", each entry decoded with the keys of `date`
/// and `client_identifier`. An entry that does not decode is skipped (and counted in
/// `skipped`); fewer than `MIN_POOL_ENTRIES` decoded entries is the fatal `POOL_LOAD_FAILED`,
/// and the pool is then empty.
CredentialPoolResult decode_credential_pool(std::string_view reply, const ServiceDate& date,
                                            std::string_view client_identifier);

/// The service's file base `maker_service_base`: the settings' `MAKER_SERVICE_BASE` (without
/// trailing "/") followed by "/cvtk_api/".
Text maker_service_base_of(const NetworkSettings& settings);

/// One maker service at `service_base` ("http://host/cvtk_api/"). The keys use the date of
/// `clock`, which must outlive the object. All calls are const and may run on several threads
/// at once.
class MakerService {
public:
    explicit MakerService(Text service_base, Text client_id = client_identifier(),
                          const Clock& clock = system_clock());

    /// The start-up request; see `decode_credential_pool`. An unreachable service, a
    /// time-out or an answer other than 200 count as an empty reply.
    CredentialPoolResult fetch_credential_pool() const;

    /// The archive "<category_id>.txt.zip": the ZIP bytes, or empty when the id is not a
    /// decimal number, the service fails or answers anything but a ZIP archive.
    Bytes fetch_category_archive(std::string_view category_id,
                                 const CancelToken& cancel = CancelToken()) const;

    /// Reports a category without data. The answer is not read; ids that are not decimal
    /// numbers are not sent. Fails silently.
    void report_missing_category(std::string_view item_id, std::string_view category_id,
                                 const CancelToken& cancel = CancelToken()) const;

    const Text& service_base() const { return service_base_; }
    const Text& client_id() const { return client_id_; }

private:
    /// Body of a 200 answer to `service_base_` + `query`; empty otherwise.
    Bytes get(const Text& query, const CancelToken& cancel) const;

    Text service_base_;
    Text client_id_;
    const Clock* clock_;
};

/// Start-up's call: the pool from the service of the installed network settings, for this
/// machine's client identifier and today's date.
CredentialPoolResult fetch_credential_pool();

}  // namespace shelf
