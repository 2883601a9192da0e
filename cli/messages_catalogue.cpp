// The messages where the system has no gettext (Windows): the program reads its compiled
// catalogue itself.

#include <memory>
#include <system_error>

#include "cli/message_catalogue.h"
#include "cli/messages.h"
#include "text/file_io.h"
#include "text/platform.h"

namespace shelf::cli {

namespace fs = std::filesystem;

namespace {

// Set once at start-up, before any thread that prints exists.
std::unique_ptr<const MessageCatalogue> catalogue;

}  // namespace

void init_messages(const fs::path& executable_folder) {
    std::string language = language_of_locale(requested_locale());
    if (language.empty() && requested_locale().empty()) language = platform::user_language();
    if (language.empty()) return;
    std::error_code ec;
    fs::path folder = executable_folder / ".." / "share" / "locale";
    if (!fs::is_directory(folder, ec)) folder = executable_folder / "locale";
    // "zh_CN", then "zh", as gettext looks.
    for (const std::string& name : {language, language.substr(0, language.find('_'))}) {
        const std::optional<std::string> bytes = read_whole_file(
            folder / name / "LC_MESSAGES" / (std::string(MESSAGE_DOMAIN) + ".mo"));
        if (!bytes) continue;
        if (std::optional<MessageCatalogue> parsed = MessageCatalogue::parse(*bytes)) {
            catalogue = std::make_unique<const MessageCatalogue>(std::move(*parsed));
            return;
        }
    }
}

std::string tr(const char* english) {
    return catalogue ? std::string(catalogue->translate(english)) : std::string(english);
}

}  // namespace shelf::cli
