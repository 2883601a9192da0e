#pragma once

// The command line of shelfmirror-cli. Pure: nothing here touches the file system or the
// network, so every rule can be checked with a table of cases.
//
//   shelfmirror-cli [GLOBAL] list    --mode MODE ADDRESS [--pages FIRST-LAST] --out LISTFILE
//   shelfmirror-cli [GLOBAL] collect LISTFILE [--out PATH.csv [--overwrite] |
//                                    --append PATH.csv [--mixed-rules]]
//                                    [--format 4|5]
//                                    [--recover | --discard-journal]
//   shelfmirror-cli [GLOBAL] run     --mode MODE ADDRESS [--pages FIRST-LAST] [--out PATH.csv]
//                                    [--overwrite | --append PATH.csv [--mixed-rules]]
//                                    [--format 4|5] [--recover | --discard-journal]
//   shelfmirror-cli [GLOBAL] rules   LISTFILE [RULE FLAGS]
//   shelfmirror-cli [GLOBAL] watch   add ADDRESS [--mode shop|list] [--pages FIRST-LAST]
//                                        [--format 4|5] [RULE FLAGS]
//                                    | list | remove ID|ADDRESS...
//                                    | run [ID|ADDRESS...] [--out DIR] [--notify URL]
//   RULE FLAGS (collect, run, rules; this run only): --price-factor X, --price-add X,
//                                    --price-round none|1|x.90|x.99, --title-prefix T,
//                                    --title-suffix T, --skip-words W|W
//   PICTURE FLAGS (collect, run; this run only): --square N, --max-side N,
//                                    --picture-format keep|jpeg, --jpeg-quality N,
//                                    --watermark FILE, --watermark-position P,
//                                    --watermark-size S, --watermark-opacity O,
//                                    --watermark-description yes|no, --min-side N,
//                                    --dedupe yes|no
//   GLOBAL: --home DIR, --desktop DIR, --log FILE (anywhere on the line)

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/options.h"
#include "listing/collect_mode.h"

namespace shelf::cli {

enum class CliCommand { none, list, collect, run, rules, watch, help, version };

/// What `watch` is asked to do.
enum class WatchAction { none, add, list, remove, run };

/// What to do with the journal of an interrupted collection (collect and run).
enum class JournalChoice {
    ask,      ///< ask on a terminal; otherwise leave it and say so
    recover,  ///< --recover: write its rows into its package
    discard,  ///< --discard-journal: delete it
};

/// The two boxes of the page-range choice, as typed ("5-40" gives "5" and "40").
struct PageChoice {
    std::string first;
    std::string last;
    bool operator==(const PageChoice&) const = default;
};

struct CliArguments {
    CliCommand command = CliCommand::none;
    std::optional<CollectMode> mode;
    std::string address;                       ///< UTF-8, as typed
    std::optional<PageChoice> pages;           ///< list and run
    std::filesystem::path list_file;           ///< collect, rules: the list file to read
    std::optional<std::filesystem::path> out;  ///< list: the list file; collect, run: the package
    std::optional<PackageFormat> format;       ///< this run only; the options file is not changed
    JournalChoice journal = JournalChoice::ask;
    bool overwrite = false;  ///< --overwrite: the package named by --out may be replaced
    /// --append: the package the rows are added to (collect, run)
    std::optional<std::filesystem::path> append;
    /// --mixed-rules: --append may add rows made with other copy rules than the package's
    bool mixed_rules = false;
    std::optional<std::filesystem::path> home;
    bool create_home = false;  ///< --create-home: a --home that is not there is made
    std::optional<std::filesystem::path> desktop;
    std::optional<std::filesystem::path> log_file;
    /// Copy-rule flags for this run: [RULES] key (price_factor, ...) → value as typed (UTF-8).
    /// They replace the options file's keys; an empty value clears one.
    std::map<std::string, std::string> rule_flags;
    WatchAction watch_action = WatchAction::none;
    /// watch add: the address; watch remove and run: the sources named (ids or addresses)
    std::vector<std::string> watch_targets;
    /// watch run: where the run's folder goes; default the desktop's package folder (`out`)
    std::optional<std::string> notify_url;  ///< watch run --notify: the summary is POSTed here
    /// Picture flags for this run: [PICTURES] key (square, ...) → value as typed (UTF-8). They
    /// replace the options file's keys; an empty value clears one.
    std::map<std::string, std::string> picture_flags;
    CliCommand help_topic = CliCommand::none;  ///< help: the command it was asked for
    std::string error;  ///< empty when the line was understood

    bool ok() const { return error.empty(); }
};

/// Reads the arguments (without the program name). "--flag value" and "--flag=value" are
/// both accepted; "--" ends the options.
CliArguments parse_cli_arguments(const std::vector<std::string>& args);

/// The [RULES] key a copy-rule flag sets ("--price-factor" → "price_factor"), or empty.
std::string rule_flag_key(const std::string& flag);
/// The copy-rule flag that sets a [RULES] key ("price_factor" → "--price-factor"), or empty.
std::string rule_flag_of_key(const std::string& key);

/// The mode named by `text`: single, list, shop, or the system's own 单品, 列表, 店铺 (UTF-8).
std::optional<CollectMode> parse_collect_mode(const std::string& text);

/// "FIRST-LAST" with both parts made of ASCII digits; nothing for anything else.
std::optional<PageChoice> parse_page_choice(const std::string& text);

/// The help: of one command (`list`, `collect`, `run`, `rules`, `watch`), else of all, in the user's
/// language.
std::string cli_usage(CliCommand topic = CliCommand::none);

}  // namespace shelf::cli
