/*
 * Runs the headless front end's start-up and reports each step's problems on the console.
 * absolute_folder and choose_home settle the home folder, and log_rotation_of reads the log limits
 * from the options file. run_startup works through the options file, the copy rules and picture
 * settings, the log, network.ini, the cookie file, the credential pool, the options and the
 * version notice, in that order. A fatal step sets an exit code and returns early, leaving the
 * later fields of the result empty. `holder` is only filled once every fatal check has passed.
 */
#include "cli/cli_startup.h"

#include <algorithm>
#include <system_error>

#include "cli/cli_app.h"
#include "cli/messages.h"
#include "cli/picture_flags.h"
#include "cli/rules_preview.h"
#include "maker/maker_service.h"
#include "maker/version_notice.h"
#include "net/cookie_store.h"
#include "net/request_events.h"
#include "text/ini_profile.h"
#include "text/settings_encoding.h"
#include "text/time_text.h"

namespace shelf::cli {

namespace fs = std::filesystem;

fs::path absolute_folder(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    // When the absolute form cannot be made, the folder is kept as given and is only normalised.
    if (ec) absolute = folder;
    // Normalising leaves a trailing separator, for example "a/b/.." becomes "a/", so the separator
    // is dropped next.
    absolute = absolute.lexically_normal();
    // "dir/" and "a/b/.." name the folder itself.
    if (absolute.has_relative_path() && absolute.filename().empty())
        absolute = absolute.parent_path();
    return absolute;
}

fs::path choose_home(const std::optional<fs::path>& given, const fs::path& executable_folder,
                     const fs::path& user_config_folder) {
    if (given) return absolute_folder(*given);
    // Without a given folder, program_home decides from paths fixed to the executable folder and
    // the user configuration folder, with the middle one left empty.
    return program_home(FixedPlatformPaths(executable_folder, {}, user_config_folder));
}

LogRotation log_rotation_of(const fs::path& options_file) {
    LogRotation rotation;
    // Takes only 1 to 12 decimal digits, so std::stoull can neither throw nor overflow. "2048"
    // gives 2048, while "5MB", "-1" or an empty value give the fallback.
    auto number = [&](std::string_view key, std::uintmax_t fallback) {
        const Text text = trim_spaces(read_profile_string(options_file, LOG_SECTION, key, ""));
        if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != Text::npos)
            return fallback;
        return static_cast<std::uintmax_t>(std::stoull(text));
    };
    // The floor applies to any value, so "100" becomes 1024 bytes. The fallback is LogRotation's
    // own default.
    rotation.max_bytes =
        std::max<std::uintmax_t>(number("log_max_bytes", rotation.max_bytes), 1024);
    // Values are capped at 100, so "500" keeps 100, and the cap also keeps the cast to int in
    // range. "0" stays 0.
    rotation.keep = static_cast<int>(std::min<std::uintmax_t>(number("log_keep", 3), 100));
    return rotation;
}

StartupResult run_startup(const StartupRequest& request, Console& console, OptionsHolder& holder) {
    StartupResult result;

    // A home named on the command line is where the user looks for the options: never keep
    // them somewhere else instead.
    result.options = ensure_options_file(request.paths, request.home_given
                                                            ? OptionsFallback::none
                                                            : OptionsFallback::user_config_folder);
    // Without --home, an unusable options file is not fatal here, and start-up goes on with the
    // location ensure_options_file reported.
    if (!result.options.usable && request.home_given) {
        console.say(
            trf("cannot use the options file {}: {} (--home names the folder that holds options/)",
                {result.options.file.string(), result.options.problem}));
        result.exit_code = EXIT_STARTUP;
        return result;
    }
    // The copy rules are checked before anything is fetched: a run never copies with half of
    // them.
    const CopyRulesParse rules = parse_copy_rules(
        rules_with_flags(read_copy_rules_text(result.options.file), request.rule_flags),
        {result.options.file.parent_path(), {}});
    // A refusal here returns before the log is opened or any network setting is installed.
    if (!rules.ok()) {
        console.say(rule_refusal(rules, request.rule_flags, result.options.file.string()));
        result.exit_code = EXIT_USAGE;
        return result;
    }
    const PictureSettingsParse pictures = parse_picture_settings(pictures_with_flags(
        read_picture_settings_text(result.options.file), request.picture_flags));
    if (!pictures.ok()) {
        console.say(
            picture_refusal(pictures, request.picture_flags, result.options.file.string()));
        result.exit_code = EXIT_USAGE;
        return result;
    }
    // The home is the folder above options/, and it is where the default log file goes.
    const fs::path home = result.options.folder.parent_path();
    std::string reason;
    // Read before either open_log call so the log opened below rotates by the file's limits.
    const LogRotation rotation = log_rotation_of(result.options.file);
    // An explicit --log is always tried, but the default log only on an interactive console. A log
    // that cannot be opened is reported and start-up goes on.
    if (request.log_file) {
        if (!console.open_log(*request.log_file, reason, rotation))
            console.say(
                trf("cannot open the log file {}: {}", {request.log_file->string(), reason}));
    } else if (console.interactive()) {
        const fs::path log = home / LOG_FILE_NAME;
        if (!console.open_log(log, reason, rotation))
            console.say(trf("cannot open the log file {}: {}", {log.string(), reason}));
    }
    if (!result.options.log_note.empty())
        console.progress(log_time_text() + result.options.log_note);
    if (settings_file_is_utf8(result.options.file))
        console.say(settings_utf8_notice(result.options.file.string()));

    // Every request from here on goes where network.ini says.
    NetworkSettingsLoad network = load_network_settings(result.options.folder);
    if (network.from_utf8)
        console.say(settings_utf8_notice((result.options.folder / NETWORK_SETTINGS_FILE).string()));
    for (const Text& warning : network.warnings) console.say(display_text(warning));
    if (network.unreadable_text) {
        // None of its keys can be read: a proxy set there would be bypassed.
        console.say(trf("{}: the file is neither GBK nor UTF-8 text (UTF-16?) and cannot be "
                        "read. Save it as GBK or UTF-8; nothing is sent until then",
                        {(result.options.folder / NETWORK_SETTINGS_FILE).string()}));
        result.exit_code = EXIT_STARTUP;
        return result;
    }
    if (!network.usable()) {
        // Going direct instead would send every request around the proxy the user set.
        console.say(trf("{}: the proxy line \"{}\" cannot be read. Write it as http://host:port or "
                        "socks5h://host:port (user:password@ may come before the host), or "
                        "remove the line; nothing is sent until then",
                        {(result.options.folder / NETWORK_SETTINGS_FILE).string(),
                         display_text(network.unparsed_proxy)}));
        result.exit_code = EXIT_STARTUP;
        return result;
    }
    // When installing fails, the settings already in force are copied back, so the result
    // describes what requests will really use.
    if (!install_network_settings(network.settings)) {
        console.say(tr("network.ini: the CA file cannot be used; the built-in settings stay"));
        network.settings = *network_settings();
    }
    result.settings = network.settings;

    // An empty request path means the cookie store's default file. A cookie file that cannot be
    // read only costs its cookies.
    result.cookie_file = request.cookie_file.empty() ? default_cookie_file() : request.cookie_file;
    if (!install_system_cookie_file(result.cookie_file))
        console.say(trf("cannot read the cookie file {}; listing goes on without its cookies",
                        {result.cookie_file.string()}));

    // Which service address failed, and why, goes before the system's own words.
    std::vector<Text> failures;
    CredentialPoolResult pool;
    {
        // The route lives only inside this block, so only failures during the pool fetch are
        // collected. They are printed only if the fetch fails.
        RequestEvents events;
        events.failed = [&failures](const RequestFailure& failure) {
            failures.push_back(failure_line(failure));
        };
        const RequestEventRoute route(std::move(events));
        pool = fetch_credential_pool();
    }
    if (!pool.ok()) {
        for (const Text& failure : failures) console.say(display_text(failure));
        console.say(trf("{}: {}", {display_text(Text(NOTICE_CAPTION)), display_text(pool.error)}));
        console.say(trf(
            "(the maker service at {} gave no usable credential pool; network.ini in {} chooses "
            "the servers)",
            {display_text(result.settings.maker_service_base), result.options.folder.string()}));
        result.exit_code = EXIT_STARTUP;
        return result;
    }
    result.pool = std::move(pool.pool);

    // The merged rules and picture settings from above replace what load_options read, in the
    // holder only.
    load_options(result.options.file, holder);
    Options saved_options = holder.saved();
    saved_options.copy_rules = rules.rules;  // with this run's flags; the file is not written
    saved_options.pictures = pictures.settings;
    holder.set_saved(saved_options);
    // The format goes into both the saved options and the page state so both agree for this run.
    if (request.format) {
        // This run only: the options file keeps the user's own choice.
        Options saved = holder.saved();
        saved.package_format = *request.format;
        holder.set_saved(saved);
        OptionsPageState page = holder.page();
        page.format_choice = *request.format;
        holder.set_page(page);
    }

    // Checked after the pool is in hand because the check is given the pool.
    if (check_version_notice(STATUS_VERSION_TEXT, result.pool))
        console.say(trf("{}: {}",
                        {display_text(Text(NOTICE_CAPTION)), display_text(Text(VERSION_NOTICE))}));
    // Reaching here leaves exit_code at 0 with every result field filled.
    return result;
}

}  // namespace shelf::cli
