#include "cli/messages.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <system_error>

namespace shelf::cli {

namespace fs = std::filesystem;

void init_messages(const fs::path& executable_folder) {
    const std::string wanted = requested_locale();
    // Translated texts, ours and the system's (error reasons), are UTF-8 on the terminal.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // Only the messages follow the locale: numbers and text handling stay as they are.
    if (std::setlocale(LC_MESSAGES, "") == nullptr && !wanted.empty() && wanted != "C" &&
        wanted != "POSIX" && !wanted.starts_with("C.")) {
        // A locale the system has not generated (common on servers): its catalogue is still
        // ours to use, chosen through LANGUAGE under a UTF-8 C locale.
        if (std::setlocale(LC_MESSAGES, "C.UTF-8") != nullptr && std::getenv("LANGUAGE") == nullptr)
            ::setenv("LANGUAGE", wanted.substr(0, wanted.find('.')).c_str(), 1);
    }
    std::error_code ec;
    fs::path folder = executable_folder / ".." / "share" / "locale";
    if (!fs::is_directory(folder, ec)) folder = executable_folder / "locale";
    ::bindtextdomain(MESSAGE_DOMAIN, folder.lexically_normal().c_str());
    ::bind_textdomain_codeset(MESSAGE_DOMAIN, "UTF-8");
}

std::string tr(const char* english) { return ::dgettext(MESSAGE_DOMAIN, english); }

}  // namespace shelf::cli
