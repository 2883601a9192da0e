#pragma once

// A seam for tests that drive two real processes at one package: it stops a process at a
// named point, so that a test can force the interleaving it needs (or kill it there) instead
// of hoping for a timing. Without the environment variable it does nothing.
//
// SHELFMIRROR_HOLD="POINT:FOLDER": at POINT the process makes "FOLDER/held-POINT" and waits
// until "FOLDER/go" exists (at most a minute).

#include <string_view>

namespace shelf {

inline constexpr const char* HOLD_VARIABLE = "SHELFMIRROR_HOLD";

void hold_point(std::string_view point);

}  // namespace shelf
