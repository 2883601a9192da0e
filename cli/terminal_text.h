#pragma once

// Texts taken from marketplace pages (item names, titles, addresses) reach the terminal and the
// log file; a name holding "\033]0;…\a" would retitle the terminal, recolour it or move the
// cursor. Everything the front end prints goes through here first. The package keeps its data
// as collected: only what is shown is cleaned.

#include <string>
#include <string_view>

namespace shelf::cli {

/// `utf8` without what a terminal would act on: escape sequences (CSI, OSC and the other
/// strings up to their terminator, two-character escapes), C0 controls but tab and line feed,
/// DEL, and C1 controls (U+0080..U+009F, with the CSI and string sequences they start).
/// Bytes that are not UTF-8 pass as they are.
std::string strip_terminal_controls(std::string_view utf8);

}  // namespace shelf::cli
