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
#include "engine/package_writer.h"
#include "net/network_settings.h"
#include "text/file_io.h"
#include "text/settings_encoding.h"

namespace shelf::cli {

namespace fs = std::filesystem;

namespace {
// Larger than any package of 1000 items with their descriptions.
constexpr std::uintmax_t MAX_PACKAGE_PREVIEW_BYTES = 512ull * 1024 * 1024;
}  // namespace

/// `rules LISTFILE`: the preview, from the options file's rules and the flags; nothing is
/// fetched and nothing is written.
bool read_collected_items(const Session& s, std::vector<ItemRecord>& collected) {
    const fs::path file =
        s.args.list_file.is_absolute() ? s.args.list_file : s.working_folder / s.args.list_file;
    std::error_code ec;
    // A package is the seller tool's CSV file; a list file is never one.
    if (fs::file_size(file, ec) > MAX_PACKAGE_PREVIEW_BYTES || ec) return false;
    const std::optional<std::string> text = read_whole_file(file);
    if (!text || !package_format_of(*text)) return false;
    collected = package_records(*text);
    return true;
}

int preview_rules(Session& s, const std::vector<ItemEntry>& entries,
                  const std::vector<ItemRecord>& collected) {
    SystemPlatformPaths probe;
    const fs::path home =
        choose_home(s.args.home, probe.executable_folder(), probe.user_config_folder());
    fs::path file = home / OPTIONS_FOLDER_NAME / OPTIONS_FILE_NAME;
    std::error_code ec;
    if (!s.args.home && !fs::exists(file, ec))
        file = probe.user_config_folder() / OPTIONS_FOLDER_NAME / OPTIONS_FILE_NAME;
    if (settings_file_is_utf8(file)) s.console.say(settings_utf8_notice(shown(file)));
    const CopyRulesParse rules = parse_copy_rules(
        rules_with_flags(read_copy_rules_text(file), s.args.rule_flags), {file.parent_path(), {}});
    if (!rules.ok()) {
        s.console.say(rule_refusal(rules, s.args.rule_flags, shown(file)));
        return EXIT_USAGE;
    }
    if (!collected.empty() || entries.empty()) {
        const auto hosts = network_settings();
        std::cout << strip_terminal_controls(collected_rules_preview(
                         collected, rules.rules, {hosts->item_host, hosts->mall_item_host}))
                  << std::flush;
        return EXIT_ALL_WRITTEN;
    }
    std::cout << strip_terminal_controls(rules_preview(entries, rules.rules)) << std::flush;
    return EXIT_ALL_WRITTEN;
}

}  // namespace shelf::cli
