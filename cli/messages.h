#pragma once

// The language of the command line's messages. English is the program's own; a catalogue of
// translations (gettext, domain "shelfmirror-cli") beside the program gives the messages in
// the user's language when the locale asks for it (LANG=zh_CN.UTF-8 gives Chinese). What is
// printed on standard output for scripts ("written: …", "package: …") stays as it is.

#include <filesystem>
#include <initializer_list>
#include <string>

namespace shelf::cli {

inline constexpr const char* MESSAGE_DOMAIN = "shelfmirror-cli";

/// Chooses the catalogue from the locale and looks for it relative to the program: an
/// installed program in `../share/locale`, a program in its build folder (or unpacked from
/// the Windows zip) in `locale/`. Linux reads it through gettext; Windows, which has none,
/// through `MessageCatalogue`, choosing the language from the environment's locale variables
/// when set, else from the user's language of the system.
void init_messages(const std::filesystem::path& executable_folder);

/// The locale name the environment asks messages in (LC_ALL, LC_MESSAGES, LANG), the way the
/// C library reads it; empty when none is set.
std::string requested_locale();

/// Marks a text that is translated later, where it is used (the catalogue's extractor looks
/// for this name).
constexpr const char* to_translate(const char* english) { return english; }

/// `english` in the user's language (UTF-8); itself when no translation is there.
std::string tr(const char* english);

/// `tr(english)` with each "{}" replaced by the next of `values`.
std::string trf(const char* english, std::initializer_list<std::string> values);

}  // namespace shelf::cli
