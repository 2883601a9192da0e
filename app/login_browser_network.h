#pragma once

// The login browser follows network.ini as the HTTP client does: the same routes (the
// browser engine's host resolver rules, built from `connect_to`) and the same extra trust (a
// certificate the engine does not know is accepted only when its chain verifies against
// `ca_file`). Kept apart from the window so that both rules are tested without the engine.

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <vector>

#include "net/network_settings.h"

namespace shelf {

/// The engine's host resolver rules for `connect_to` entries ("MAP pattern host[:port]",
/// comma-separated, first match wins as with the HTTP client). Entries the engine cannot
/// express (a new port without a new host) or with characters no host name has are left out.
QString host_resolver_rules(const std::vector<Text>& connect_to);

/// Adds the routes of `settings` to the engine's command-line flags (after any flags already
/// given). Takes effect only before the engine starts, which is at the first browser window;
/// the network settings are installed once at start-up, well before.
void route_login_browser(const NetworkSettings& settings);

/// Whether `der_chain` (the server's certificates, leaf first, DER) is valid for `host` and
/// leads to a certificate of the PEM bundle `ca_file`. Only that bundle is trusted here: the
/// system's authorities are the engine's own business.
bool chain_verifies_against_ca_file(const std::vector<QByteArray>& der_chain,
                                    const QString& host, const std::filesystem::path& ca_file);

}  // namespace shelf
