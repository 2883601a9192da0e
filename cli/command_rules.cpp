/*
 * Shows how the options file's copy rules, merged with the rule flags, would apply to a list's
 * entries, without fetching or writing anything. The options file is taken from the chosen home,
 * or from the user config folder when no --home was given and the home's file is absent. A rules
 * parse failure is reported and returns EXIT_USAGE. Otherwise the preview is printed with terminal
 * controls stripped.
 */
#include <iostream>
#include <system_error>

#include "cli/cli_app.h"
#include "cli/cli_startup.h"
#include "cli/messages.h"
#include "cli/package_rules.h"
#include "cli/rules_preview.h"
#include "cli/session.h"
#include "cli/terminal_text.h"
#include "config/options_file.h"
#include "text/settings_encoding.h"

namespace shelf::cli {

namespace fs = std::filesystem;

/// `rules LISTFILE`: the preview, from the options file's rules and the flags; nothing is
/// fetched and nothing is written.
int preview_rules(Session& s, const std::vector<ItemEntry>& entries) {
    SystemPlatformPaths probe;
    const fs::path home =
        choose_home(s.args.home, probe.executable_folder(), probe.user_config_folder());
    fs::path file = home / OPTIONS_FOLDER_NAME / OPTIONS_FILE_NAME;
    std::error_code ec;
    // With an explicit --home the home's path is kept even when the file is absent.
    if (!s.args.home && !fs::exists(file, ec))
        file = probe.user_config_folder() / OPTIONS_FOLDER_NAME / OPTIONS_FILE_NAME;
    if (settings_file_is_utf8(file)) s.console.say(settings_utf8_notice(shown(file)));
    const CopyRulesParse rules =
        parse_copy_rules(rules_with_flags(read_copy_rules_text(file), s.args.rule_flags));
    if (!rules.ok()) {
        s.console.say(rule_refusal(rules, s.args.rule_flags, shown(file)));
        return EXIT_USAGE;
    }
    std::cout << strip_terminal_controls(rules_preview(entries, rules.rules)) << std::flush;
    return EXIT_ALL_WRITTEN;
}

}  // namespace shelf::cli
