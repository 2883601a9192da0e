/*
 * Compares the release number in the version text, points removed, with three characters of the
 * first credential's key.
 */
#include "maker/version_notice.h"

namespace shelf {

bool check_version_notice(std::string_view version_text, const CredentialPool& pool) {
    const Text release = replace_all(text_after_last(version_text, "V"), ".", "");
    Text announced;
    if (!pool.empty() && pool.front().key.size() > 3) announced = pool.front().key.substr(3, 3);
    return release != announced;
}

}  // namespace shelf
