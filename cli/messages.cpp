/*
 * Reads the wanted locale from the environment and fills translated patterns with values.
 */
#include "cli/messages.h"

#include <cstdlib>

namespace shelf::cli {

std::string requested_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

std::string trf(const char* english, std::initializer_list<std::string> values) {
    const std::string pattern = tr(english);
    std::string out;
    auto value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Extra placeholders stay literal and extra values are dropped: "{} of {}" with {"3"}
        // gives "3 of {}".
        if (pattern.compare(i, 2, "{}") == 0 && value != values.end()) {
            out += *value++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace shelf::cli
