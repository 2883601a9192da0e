/*
 * Turns the command line into a CliArguments value and builds the help text, with no file or
 * network access. Parsing runs in two passes: the first walks the words, separates operands from
 * options, acts at once on help, version and the global flags, and stores every other option as it
 * was typed. Once the first operand has named the command, the second pass checks each stored
 * option against takes() and applies it, and then the combined rules and the operands are checked.
 * Watch lines finish in finish_watch_arguments. The first error found is kept in `error`, and
 * parsing stops there.
 */
#include "cli/cli_arguments.h"

#include <algorithm>

#include "cli/messages.h"
#include "cli/picture_flags.h"
#include "text/gbk_text.h"
#include "text/platform.h"

namespace shelf::cli {

namespace {

// An empty string gives false, so page choices such as "5-" or "-40" fail. Only the ASCII digits 0
// to 9 count, so signs, spaces and full-width digits are refused.
bool all_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives the name used in error messages. It is only called once `command` is one of the five word
// commands; none, help and version would give an empty name.
const char* command_name(CliCommand command) {
    switch (command) {
        case CliCommand::list:
            return "list";
        case CliCommand::collect:
            return "collect";
        case CliCommand::run:
            return "run";
        case CliCommand::rules:
            return "rules";
        case CliCommand::watch:
            return "watch";
        default:
            return "";
    }
}

// Which options each command takes.
bool takes(CliCommand command, const std::string& flag) {
    // Watch accepts the rule flags, --mode, --format, --out, --notify and --pages here, but no
    // picture flag. Which watch action each of these belongs to is checked later, in
    // finish_watch_arguments.
    if (command == CliCommand::watch)
        return !rule_flag_key(flag).empty() || flag == "--mode" || flag == "--format" ||
               flag == "--out" || flag == "--notify" || flag == "--pages";
    // Rule flags go with collect, run and rules, never with list.
    if (!rule_flag_key(flag).empty()) return command != CliCommand::list;
    if (!picture_flag_key(flag).empty())
        return command == CliCommand::collect || command == CliCommand::run;
    // --out goes with list, collect and run; watch was already answered above.
    if (flag == "--out") return command != CliCommand::rules;
    if (flag == "--mode" || flag == "--pages")
        return command == CliCommand::list || command == CliCommand::run;
    if (flag == "--format" || flag == "--recover" || flag == "--discard-journal" ||
        flag == "--overwrite" || flag == "--append" || flag == "--mixed-rules")
        return command == CliCommand::collect || command == CliCommand::run;
    // Anything not matched, such as --notify outside watch, does not apply.
    return false;
}

/// The command that "--help" (or "help COMMAND") asks about: the first command word.
CliCommand help_topic_of(const std::vector<std::string>& args) {
    // Scans every word, flag values included, so a value spelled like a command word also counts.
    // For example, `--out run --help` gives the run topic. No match gives none, which cli_usage
    // treats as a request for the full help.
    for (const std::string& word : args) {
        if (word == "list") return CliCommand::list;
        if (word == "collect") return CliCommand::collect;
        if (word == "run") return CliCommand::run;
        if (word == "rules") return CliCommand::rules;
        if (word == "watch") return CliCommand::watch;
    }
    return CliCommand::none;
}

}  // namespace

namespace {

/// `watch ACTION ...`: the action's own operands and flags.
CliArguments& finish_watch_arguments(CliArguments& a, const std::vector<std::string>& positional) {
    // The action is the second operand. The targets are every operand after it; the min keeps
    // begin()+2 inside the vector when there are fewer than two operands.
    const std::string action = positional.size() > 1 ? positional[1] : std::string();
    a.watch_targets.assign(positional.begin() + std::min<std::size_t>(2, positional.size()),
                           positional.end());
    if (action == "add") {
        a.watch_action = WatchAction::add;
    } else if (action == "list") {
        a.watch_action = WatchAction::list;
    } else if (action == "remove") {
        a.watch_action = WatchAction::remove;
    } else if (action == "run") {
        a.watch_action = WatchAction::run;
    } else {
        // A missing action and an unknown one get different messages; the unknown word is quoted
        // back.
        a.error = action.empty() ? tr("watch: expected add, list, remove or run")
                                 : trf("watch: expected add, list, remove or run, not {}", {action});
        return a;
    }
    const bool adds = a.watch_action == WatchAction::add;
    const bool runs = a.watch_action == WatchAction::run;
    // takes() let these flags through for every watch action, so here they are tied to add, whose
    // source keeps them.
    if (!adds && (a.mode || a.format || a.pages || !a.rule_flags.empty())) {
        a.error = tr("watch: --mode, --pages, --format and the rule flags go with watch add");
        return a;
    }
    // --out and --notify are only for watch run.
    if (!runs && (a.out || a.notify_url)) {
        a.error = tr("watch: --out and --notify go with watch run");
        return a;
    }
    if (adds) {
        // Exactly one target is needed, and it must not be blank after trimming; the target itself
        // is kept untrimmed.
        if (a.watch_targets.size() != 1 || trim_spaces(a.watch_targets.front()).empty()) {
            a.error = tr("watch add: one address expected");
            return a;
        }
        // With no --mode, add defaults to shop. Single is refused, because a watched source is a
        // shop or a category page.
        if (!a.mode) a.mode = CollectMode::shop;
        if (*a.mode == CollectMode::single) {
            a.error = tr("watch add: --mode shop or list (a shop or a category page)");
            return a;
        }
        // The address is stored as typed, so callers read it from `address` just as they do for
        // list and run.
        a.address = a.watch_targets.front();
    }
    // This check and the remove check can be reached only after the add, list, remove and run
    // match above has succeeded.
    if (a.watch_action == WatchAction::list && !a.watch_targets.empty()) {
        a.error = tr("watch list: takes no address");
        return a;
    }
    if (a.watch_action == WatchAction::remove && a.watch_targets.empty()) {
        a.error = tr("watch remove: name the sources (their number in watch list, or address)");
        return a;
    }
    if (a.notify_url && a.notify_url->rfind("http://", 0) != 0 &&
        a.notify_url->rfind("https://", 0) != 0) {
        a.error = trf("--notify: expected an http:// or https:// address, not {}", {*a.notify_url});
        return a;
    }
    return a;
}

// Maps each copy-rule flag to its [RULES] key. Each key appears once, so the reverse lookup has at
// most one match.
const std::map<std::string, std::string> RULE_FLAGS = {
    {"--price-factor", "price_factor"},   {"--price-add", "price_add"},
    {"--price-round", "price_round"},     {"--title-prefix", "title_prefix"},
    {"--title-suffix", "title_suffix"},   {"--skip-words", "skip_words"},
    {"--price-bands", "price_bands"},     {"--word-rules", "word_rules"},
    {"--ad-words", "ad_words"},           {"--desc-links", "desc_links"},
    {"--desc-contacts", "desc_contacts"}, {"--desc-shop-name", "desc_shop_name"},
};
}  // namespace

// Returns an empty string for any flag not in the table. Callers use that empty result as the test
// for "is a rule flag".
std::string rule_flag_key(const std::string& flag) {
    const auto found = RULE_FLAGS.find(flag);
    return found == RULE_FLAGS.end() ? std::string() : found->second;
}

// A linear scan over the table, fine at this size; an unknown key gives an empty string.
std::string rule_flag_of_key(const std::string& key) {
    for (const auto& [flag, flag_key] : RULE_FLAGS) {
        if (flag_key == key) return flag;
    }
    return {};
}

// The English names are matched exactly and case-sensitively first. Any other text is converted
// from UTF-8 to GBK and passed to collect_mode_from_text, whose answer is returned as it is.
std::optional<CollectMode> parse_collect_mode(const std::string& text) {
    if (text == "single") return CollectMode::single;
    if (text == "list") return CollectMode::list;
    if (text == "shop") return CollectMode::shop;
    return collect_mode_from_text(utf8_to_gbk(text));
}

// Splits at the first dash: "1-30" gives first "1" and last "30". "1-2-3" gives last "2-3", which
// fails the digit test. The numbers are not compared or range-checked here, and leading zeros are
// kept as typed.
std::optional<PageChoice> parse_page_choice(const std::string& text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) return std::nullopt;
    PageChoice choice{text.substr(0, dash), text.substr(dash + 1)};
    if (!all_digits(choice.first) || !all_digits(choice.last)) return std::nullopt;
    return choice;
}

// Every return below yields the partly filled value. Callers must test ok() before reading any
// other field.
CliArguments parse_cli_arguments(const std::vector<std::string>& args) {
    CliArguments a;
    std::vector<std::string> positional;
    // Options of a command are checked once the command is known: collect them first.
    std::vector<std::pair<std::string, std::string>> command_options;
    // Once "--" is seen, every later word is an operand, even "--help".
    bool options_ended = false;

    for (std::size_t k = 0; k < args.size(); ++k) {
        std::string flag = args[k];
        // Empty words, a lone "-" and any word not starting with '-' are operands, so an address
        // or list file may be written anywhere on the line.
        if (options_ended || flag.empty() || flag[0] != '-' || flag == "-") {
            positional.push_back(flag);
            continue;
        }
        if (flag == "--") {
            options_ended = true;
            continue;
        }
        // --help or -h anywhere before "--" ends parsing at once. Errors elsewhere on the line are
        // not reported, and the topic is taken from all the words.
        if (flag == "--help" || flag == "-h") {
            a.command = CliCommand::help;
            a.help_topic = help_topic_of(args);
            return a;
        }
        if (flag == "--version") {
            a.command = CliCommand::version;
            return a;
        }
        // --create-home is global and takes no value. Its need for --home is checked only after
        // the loop.
        if (flag == "--create-home") {
            a.create_home = true;
            continue;
        }
        // These switches take no value, so the next word is never consumed. --append, which looks
        // similar, does take a value.
        if (flag == "--recover" || flag == "--discard-journal" || flag == "--overwrite" ||
            flag == "--mixed-rules") {
            // Switches: they take no value.
            command_options.emplace_back(flag, "");
            continue;
        }
        std::string value;
        bool has_value = false;
        // Only words starting with "--" are split, and at the first '=': "--out=a=b.csv" gives
        // flag "--out" and value "a=b.csv". A single-dash word keeps its '='.
        if (const std::size_t eq = flag.find('=');
            flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
            has_value = true;
        }
        // These are the options that take a value, besides the rule and picture flags; any other
        // dashed word is refused.
        static const std::vector<std::string> KNOWN = {
            "--home", "--desktop", "--log",    "--mode",  "--pages",
            "--out",  "--format",  "--append", "--notify"};
        const bool rule_flag = !rule_flag_key(flag).empty() || !picture_flag_key(flag).empty();
        if (!rule_flag && std::find(KNOWN.begin(), KNOWN.end(), flag) == KNOWN.end()) {
            // The message quotes the word as typed, including any "=value" part.
            a.error = trf("unknown option: {}", {args[k]});
            return a;
        }
        if (!has_value) {
            // Without '=', the next word is taken as the value even when it starts with a dash.
            // For example, "--out --overwrite" makes "--overwrite" the output path.
            if (k + 1 >= args.size()) {
                a.error = trf("{} needs a value", {flag});
                return a;
            }
            value = args[++k];
        }
        // A rule or picture flag may be empty: it clears the options file's key for this run.
        if (value.empty() && !rule_flag) {
            a.error = trf("{} needs a value", {flag});
            return a;
        }
        // The global options are applied at once, whatever the command; a repeated one keeps its
        // last value.
        if (flag == "--home") {
            a.home = platform::path_from_utf8(value);
        } else if (flag == "--desktop") {
            a.desktop = platform::path_from_utf8(value);
        } else if (flag == "--log") {
            a.log_file = platform::path_from_utf8(value);
        } else {
            command_options.emplace_back(flag, value);
        }
    }

    // This is also reached when every word was an option.
    if (positional.empty()) {
        a.error = tr("no command given (list, collect or run)");
        return a;
    }
    // The first operand names the command, and any others are its operands.
    const std::string& command = positional.front();
    if (command == "list") {
        a.command = CliCommand::list;
    } else if (command == "collect") {
        a.command = CliCommand::collect;
    } else if (command == "run") {
        a.command = CliCommand::run;
    } else if (command == "rules") {
        a.command = CliCommand::rules;
    } else if (command == "watch") {
        a.command = CliCommand::watch;
    } else if (command == "help") {
        a.command = CliCommand::help;
        // "help COMMAND": the topic is looked up among the operands only.
        a.help_topic = help_topic_of(positional);
        return a;
    } else {
        a.error =
            trf("unknown command: {} (expected list, collect, run, rules or watch)", {command});
        return a;
    }
    const std::string name = command_name(a.command);

    // Options are applied in the order typed, and the first one the command does not take stops
    // parsing. For maps and optionals, a repeated flag's later value replaces the earlier one.
    for (const auto& [flag, value] : command_options) {
        if (!takes(a.command, flag)) {
            a.error = trf("{} does not apply to {}", {flag, name});
            return a;
        }
        // The value is kept as typed. Checking it is left to whatever reads the [RULES] key.
        if (const std::string key = rule_flag_key(flag); !key.empty()) {
            a.rule_flags[key] = value;
        } else if (const std::string picture_key = picture_flag_key(flag); !picture_key.empty()) {
            a.picture_flags[picture_key] = value;
        } else if (flag == "--mode") {
            a.mode = parse_collect_mode(value);
            if (!a.mode) {
                a.error = trf("--mode: expected single, list or shop, not {}", {value});
                return a;
            }
        } else if (flag == "--pages") {
            // Only the shape is checked here; "40-5" passes.
            a.pages = parse_page_choice(value);
            if (!a.pages) {
                a.error =
                    trf("--pages: expected FIRST-LAST page numbers, such as 1-30, not {}", {value});
                return a;
            }
        } else if (flag == "--recover" || flag == "--discard-journal") {
            // Repeating the same journal switch is accepted; mixing the two is refused in either
            // order.
            const JournalChoice choice =
                flag == "--recover" ? JournalChoice::recover : JournalChoice::discard;
            if (a.journal != JournalChoice::ask && a.journal != choice) {
                a.error = tr("--recover and --discard-journal exclude each other");
                return a;
            }
            a.journal = choice;
        } else if (flag == "--overwrite") {
            a.overwrite = true;
        } else if (flag == "--mixed-rules") {
            a.mixed_rules = true;
        } else if (flag == "--out") {
            a.out = platform::path_from_utf8(value);
        } else if (flag == "--append") {
            a.append = platform::path_from_utf8(value);
        } else if (flag == "--notify") {
            a.notify_url = value;
        } else if (flag == "--format") {
            // Only the exact strings "4" and "5" are accepted; "v5" or " 5" are refused.
            if (value == "4") {
                a.format = PackageFormat::v4;
            } else if (value == "5") {
                a.format = PackageFormat::v5;
            } else {
                a.error = trf("--format: expected 4 or 5, not {}", {value});
                return a;
            }
        }
    }

    // This is checked before the watch branch, so it holds for every command.
    if (a.create_home && !a.home) {
        a.error = tr("--create-home needs --home DIR");
        return a;
    }
    // Watch returns here, so the --append, --overwrite and operand rules below never apply to it.
    // takes() already refused --append and --overwrite for watch.
    if (a.command == CliCommand::watch) return finish_watch_arguments(a, positional);
    // Checked before the two rules below, so "--append X --overwrite" reports this conflict rather
    // than the missing --out.
    if (a.append && (a.out || a.overwrite)) {
        a.error = tr("--append names the package itself: it excludes --out and --overwrite");
        return a;
    }
    if (a.mixed_rules && !a.append) {
        a.error = tr("--mixed-rules goes with --append PATH.csv (the package the rows are added to)");
        return a;
    }
    if (a.overwrite && !a.out) {
        a.error = tr("--overwrite needs --out PATH.csv (the package to replace)");
        return a;
    }
    // Watch has already returned, so a third operand is an error for every command that reaches
    // this point; the message names the first extra word.
    if (positional.size() > 2) {
        a.error = a.command == CliCommand::collect || a.command == CliCommand::rules
                      ? trf("{}: one list file expected, got also {}", {name, positional[2]})
                      : trf("{}: one address expected, got also {}", {name, positional[2]});
        return a;
    }
    // Empty when the command word stood alone.
    const std::string operand = positional.size() == 2 ? positional[1] : std::string();

    // Collect and rules need only the list file. takes() already refused --mode and --pages for
    // them.
    if (a.command == CliCommand::collect || a.command == CliCommand::rules) {
        if (operand.empty()) {
            a.error = trf("{}: the list file is missing", {name});
            return a;
        }
        a.list_file = platform::path_from_utf8(operand);
        return a;
    }

    // The missing mode is reported before a missing address, so a bare `run` asks for --mode
    // first.
    if (!a.mode) {
        a.error = trf("{}: --mode single|list|shop is missing", {name});
        return a;
    }
    // A blank or all-space address is refused, but `address` keeps the operand untrimmed.
    if (trim_spaces(operand).empty()) {
        a.error = trf("{}: the address is missing", {name});
        return a;
    }
    a.address = operand;
    // Only list needs --out; run without it leaves the package path to its default.
    if (a.command == CliCommand::list && !a.out) {
        a.error = tr("list: --out LISTFILE is missing");
        return a;
    }
    return a;
}

namespace {

// The help, block by block: each command's help takes the blocks that concern it.
const char* const USAGE_LIST =
    "  shelfmirror-cli list --mode single|list|shop ADDRESS [--pages FIRST-LAST] --out LISTFILE\n";
// Each USAGE_ block is the synopsis of one command and is appended to the help untranslated.
const char* const USAGE_COLLECT =
    "  shelfmirror-cli collect LISTFILE [--out PATH.csv [--overwrite] |\n"
    "                          --append PATH.csv [--mixed-rules]] [--format 4|5]\n"
    "                          [--recover | --discard-journal] [RULE FLAGS]\n";
const char* const USAGE_RUN =
    "  shelfmirror-cli run --mode single|list|shop ADDRESS [--pages FIRST-LAST]\n"
    "                      [--out PATH.csv [--overwrite] | --append PATH.csv [--mixed-rules]]\n"
    "                      [--format 4|5] [--recover | --discard-journal] [RULE FLAGS]\n";
const char* const USAGE_RULES = "  shelfmirror-cli rules LISTFILE [RULE FLAGS]\n";
const char* const USAGE_WATCH =
    "  shelfmirror-cli watch add ADDRESS [--mode shop|list] [--pages FIRST-LAST]\n"
    "                            [--format 4|5] [RULE FLAGS]\n"
    "  shelfmirror-cli watch list\n"
    "  shelfmirror-cli watch remove ID|ADDRESS...\n"
    "  shelfmirror-cli watch run [ID|ADDRESS...] [--out DIR] [--notify URL]\n";

// The ABOUT_ and OPTIONS_ blocks are passed through tr() when cli_usage appends them, unlike the
// USAGE_ blocks.
const char* const ABOUT_LIST = to_translate(
    "  list      turns an item, category or shop address into an item list file\n"
    "            (GBK, one item a line: name||ID||price||address)\n");
const char* const ABOUT_COLLECT =
    to_translate("  collect   collects every item of a list file and writes the data package\n");
const char* const ABOUT_RUN =
    to_translate("  run       both: lists the address and collects what it found\n");
const char* const ABOUT_RULES = to_translate(
    "  rules     shows what the copy rules make of the first rows of a list file\n"
    "            (name and price before -> after, rows left out); fetches nothing\n");

const char* const ABOUT_WATCH = to_translate(
    "  watch     keeps a list of shops and category pages to watch; each run lists them\n"
    "            and writes only what is new (one package) and what changed its price or\n"
    "            name (a second package, collected afresh), with a change report\n"
    "            (report.csv, report.html); an item missing from two runs in a row is gone\n");
// Used only for the watch topic and the full help; the rule-flag list that follows covers the
// flags kept by watch add.
const char* const OPTIONS_WATCH = to_translate(
    "  watch add: --mode shop (default) or list, --pages (a listing of more than 35\n"
    "             pages), --format and the rule flags are kept with the source and\n"
    "             apply to each of its runs\n"
    "  watch run: every source, or those named (number or address)\n"
    "  --out DIR           the folder that receives the run's folder\n"
    "                      (watch-YYYYMMDD-HHMMSS); default DESKTOP/青岚生成数据包\n"
    "  --notify URL        POST the run's summary there as JSON (a group robot's webhook)\n"
    "The state lives in HOME/state/watch.sqlite. A run that is stopped or killed is\n"
    "resumed by the next one: nothing is collected twice.\n");
const char* const ABOUT_WATCH_EXIT = to_translate(
    "watch run exit status: 0 nothing new, changed or gone, 10 new or changed items\n"
    "written (or items gone), 1 failed (a source not listed, items not written),\n"
    "2 refused, 3 cannot start, 130 interrupted (the next run resumes it)\n");
// Shared by list and run. The watch topic does not include it, although watch add takes --mode and
// --pages.
const char* const OPTIONS_LISTING = to_translate(
    "  --mode MODE         single (one item page), list (a shop category), shop (a whole shop)\n"
    "  --pages FIRST-LAST  pages to walk when a listing has more than 35 pages\n"
    "                      (at most 36 pages; FIRST below the page count)\n");
const char* const OPTIONS_LIST_OUT = to_translate("  --out LISTFILE      the list file to write\n");
// Shared by collect and run; it describes --out, --overwrite, --append, --mixed-rules, --format
// and the journal switches together.
const char* const OPTIONS_PACKAGE = to_translate(
    "  --out PATH          the package's CSV file, whose picture folder is made beside it\n"
    "                      (\".csv\" is added to a name without one). Default:\n"
    "                      DESKTOP/青岚生成数据包/csv<seconds>.csv (csv<seconds>_2.csv, ...\n"
    "                      when that name is taken). A package that is already there is\n"
    "                      never replaced without --overwrite\n"
    "  --overwrite         replace the package named by --out: the new one is collected\n"
    "                      beside it and takes its place (CSV and picture folder) only\n"
    "                      once it is written whole\n"
    "  --append PATH       add the items to the package PATH (made when it is not there):\n"
    "                      its own dialect, its picture folder; items already in it are\n"
    "                      skipped. A run that leaves items failed or not reached writes\n"
    "                      them, and the items written without all their pictures, to\n"
    "                      NAME.remaining.txt and prints the command that finishes its\n"
    "                      package (the rows lacking pictures are made again in place)\n"
    "  --mixed-rules       with --append: add rows even when this run's copy rules differ\n"
    "                      from those the package was made with (NAME.package.ini keeps\n"
    "                      them); without it such a run is refused\n"
    "  --format 4|5        package dialect for this run only (the options file keeps its\n"
    "                      own setting)\n"
    "  --recover           a collection that was interrupted (crash, kill, power cut)\n"
    "                      left a journal beside its package: write its rows into that\n"
    "                      package (with --out the same package, this run adds the items\n"
    "                      still missing to it)\n"
    "  --discard-journal   delete such a journal instead. Without either, a terminal\n"
    "                      asks; otherwise the journal is left as it is\n");
// Shown for collect, run, rules and watch, the commands whose takes() accepts the rule flags.
const char* const OPTIONS_RULES = to_translate(
    "copy rules (options.ini [RULES]; these flags replace its keys for this run only):\n"
    "  --price-factor X    multiply every price, SKU prices included (decimal, > 0)\n"
    "  --price-add X       then add X yuan (may be negative)\n"
    "  --price-round R     none (to the cent), 1 (whole yuan, half up), x.90 or x.99\n"
    "                      (the smallest price not below it ending in .90 / .99)\n"
    "  --title-prefix T    put T before every title, --title-suffix T after it (the\n"
    "                      title is then cut to 60 GBK bytes on a character boundary)\n"
    "  --skip-words W|W    leave out items whose title holds one of the words; they\n"
    "                      are counted as \"skipped by rules\", neither written nor failed\n"
    "  --price-bands B     price by the source price's band, such as\n"
    "                      0-5:*2;5-15:+10;15-:*1.5 (instead of --price-factor/--price-add)\n"
    "  --word-rules R      WORDS:FIELDS:ACTION;... (WORDS w|w or @FILE; FIELDS title, desc,\n"
    "                      mobile_desc, selling_point, sku_alias, prop_alias or all;\n"
    "                      ACTION remove, replace=TEXT or skip)\n"
    "  --ad-words A        off, remove or skip: the shipped list of advertising words\n"
    "  --desc-links L      keep, or remove the links that leave the marketplace's item pages\n"
    "  --desc-contacts C   keep, or remove phone numbers, QQ, WeChat ids and e-mail addresses\n"
    "  --desc-shop-name S  keep, or remove the source shop's name from the descriptions\n");
// Shown only for collect and run, matching the commands whose takes() accepts picture flags.
const char* const OPTIONS_PICTURES = to_translate(
    "picture settings (options.ini [PICTURES]; these flags replace its keys for this run\n"
    "only; without any, pictures are written exactly as downloaded):\n"
    "  --square N          main and sales-value pictures fitted into NxN on white, nothing\n"
    "                      cropped (400 to 1600)\n"
    "  --max-side N        description pictures made smaller to fit NxN\n"
    "  --picture-format F  keep (JPEG stays JPEG, others become PNG) or jpeg\n"
    "  --jpeg-quality N    1 to 100 (default 85); re-encoded pictures lose EXIF, GPS and\n"
    "                      comments\n"
    "  --watermark FILE    drawn on main pictures (a PNG with transparency works best);\n"
    "                      --watermark-position top_left|top_right|bottom_left|\n"
    "                      bottom_right|centre, --watermark-size 0.2 (of the shorter side),\n"
    "                      --watermark-opacity 0.5, --watermark-description yes (also on\n"
    "                      description pictures)\n"
    "  --min-side N        description pictures with a shorter side below N (spacers,\n"
    "                      icons) are left out and counted\n"
    "  --dedupe no         identical pictures keep a file each (default: stored once)\n");
// Shown in every help, since these options are read before the command is known.
const char* const OPTIONS_GLOBAL = to_translate(
    "anywhere on the line:\n"
    "  --home DIR          folder holding options/ (options.ini, network.ini, category cache)\n"
    "                      and cookies.txt; default: the program's folder, or the user's\n"
    "                      configuration folder for an installed program. A folder that is\n"
    "                      not there is refused unless --create-home is given too\n"
    "  --desktop DIR       the desktop folder that receives the default package folder\n"
    "  --log FILE          progress lines also go to FILE (default on a terminal:\n"
    "                      HOME/shelfmirror-cli.log, rotated past 5 MB, 3 kept)\n");
const char* const ABOUT_TERMINAL = to_translate(
    "On a terminal a progress bar is drawn and the progress lines go to the log file;\n"
    "otherwise the progress lines go to standard error. Ctrl-C stops the job and writes\n"
    "the items finished so far.\n");
const char* const ABOUT_EXIT = to_translate(
    "exit status: 0 every item written with every picture, 1 some items or pictures\n"
    "failed or were not reached (or nothing was listed or collected), 2 refused before\n"
    "any work (usage, unusable input or output, a package or journal in use),\n"
    "3 cannot start (maker service, options, proxy setting), 130 interrupted before\n"
    "anything was written\n");

}  // namespace

// Any topic other than the five word commands (none, help or version) gives the full help.
// Otherwise each block is appended only when its command list holds the topic. For example, the
// rules topic gives USAGE_RULES, ABOUT_RULES, OPTIONS_RULES, OPTIONS_GLOBAL and ABOUT_EXIT.
std::string cli_usage(CliCommand topic) {
    const bool all = topic != CliCommand::list && topic != CliCommand::collect &&
                     topic != CliCommand::run && topic != CliCommand::rules &&
                     topic != CliCommand::watch;
    // In the full help every block is wanted, so each block appears once, in the fixed order
    // below.
    auto wants = [&](std::initializer_list<CliCommand> commands) {
        if (all) return true;
        for (CliCommand c : commands)
            if (c == topic) return true;
        return false;
    };
    using C = CliCommand;
    std::string text = tr("usage:\n");
    if (wants({C::list})) text += USAGE_LIST;
    if (wants({C::collect})) text += USAGE_COLLECT;
    if (wants({C::run})) text += USAGE_RUN;
    if (wants({C::rules})) text += USAGE_RULES;
    if (wants({C::watch})) text += USAGE_WATCH;
    text += "\n";
    if (wants({C::list})) text += tr(ABOUT_LIST);
    if (wants({C::collect})) text += tr(ABOUT_COLLECT);
    if (wants({C::run})) text += tr(ABOUT_RUN);
    if (wants({C::rules})) text += tr(ABOUT_RULES);
    if (wants({C::watch})) text += tr(ABOUT_WATCH);
    text += "\n" + tr("options:\n");
    if (wants({C::list, C::run})) text += tr(OPTIONS_LISTING);
    if (wants({C::list})) text += tr(OPTIONS_LIST_OUT);
    if (wants({C::collect, C::run})) text += tr(OPTIONS_PACKAGE);
    if (wants({C::watch})) text += tr(OPTIONS_WATCH);
    if (wants({C::collect, C::run, C::rules, C::watch})) text += tr(OPTIONS_RULES);
    if (wants({C::collect, C::run})) text += tr(OPTIONS_PICTURES);
    // The global options and ABOUT_EXIT are added for every topic, with no test.
    text += tr(OPTIONS_GLOBAL);
    text += "\n";
    if (wants({C::collect, C::run})) text += tr(ABOUT_TERMINAL) + "\n";
    text += tr(ABOUT_EXIT);
    // The watch exit statuses come after the general ones, which also apply to the other watch
    // actions.
    if (wants({C::watch})) text += tr(ABOUT_WATCH_EXIT);
    // Only the full help ends by pointing to the per-command help.
    if (all) text += "\n" + tr("shelfmirror-cli COMMAND --help shows the help of one command.\n");
    return text;
}

}  // namespace shelf::cli
