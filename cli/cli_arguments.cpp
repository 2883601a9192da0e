#include "cli/cli_arguments.h"

#include <algorithm>

#include "text/gbk_text.h"

namespace shelf::cli {

namespace {

bool all_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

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
        default:
            return "";
    }
}

// Which options each command takes.
bool takes(CliCommand command, const std::string& flag) {
    if (!rule_flag_key(flag).empty()) return command != CliCommand::list;
    if (flag == "--out") return command != CliCommand::rules;
    if (flag == "--mode" || flag == "--pages")
        return command == CliCommand::list || command == CliCommand::run;
    if (flag == "--format" || flag == "--recover" || flag == "--discard-journal" ||
        flag == "--overwrite" || flag == "--append")
        return command == CliCommand::collect || command == CliCommand::run;
    return false;
}

}  // namespace

std::string rule_flag_key(const std::string& flag) {
    static const std::map<std::string, std::string> FLAGS = {
        {"--price-factor", "price_factor"}, {"--price-add", "price_add"},
        {"--price-round", "price_round"},   {"--title-prefix", "title_prefix"},
        {"--title-suffix", "title_suffix"}, {"--skip-words", "skip_words"},
    };
    const auto found = FLAGS.find(flag);
    return found == FLAGS.end() ? std::string() : found->second;
}

std::optional<CollectMode> parse_collect_mode(const std::string& text) {
    if (text == "single") return CollectMode::single;
    if (text == "list") return CollectMode::list;
    if (text == "shop") return CollectMode::shop;
    return collect_mode_from_text(utf8_to_gbk(text));
}

std::optional<PageChoice> parse_page_choice(const std::string& text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) return std::nullopt;
    PageChoice choice{text.substr(0, dash), text.substr(dash + 1)};
    if (!all_digits(choice.first) || !all_digits(choice.last)) return std::nullopt;
    return choice;
}

CliArguments parse_cli_arguments(const std::vector<std::string>& args) {
    CliArguments a;
    std::vector<std::string> positional;
    // Options of a command are checked once the command is known: collect them first.
    std::vector<std::pair<std::string, std::string>> command_options;
    bool options_ended = false;

    for (std::size_t k = 0; k < args.size(); ++k) {
        std::string flag = args[k];
        if (options_ended || flag.empty() || flag[0] != '-' || flag == "-") {
            positional.push_back(flag);
            continue;
        }
        if (flag == "--") {
            options_ended = true;
            continue;
        }
        if (flag == "--help" || flag == "-h") {
            a.command = CliCommand::help;
            return a;
        }
        if (flag == "--version") {
            a.command = CliCommand::version;
            return a;
        }
        if (flag == "--create-home") {
            a.create_home = true;
            continue;
        }
        if (flag == "--recover" || flag == "--discard-journal" || flag == "--overwrite") {
            // Switches: they take no value.
            command_options.emplace_back(flag, "");
            continue;
        }
        std::string value;
        bool has_value = false;
        if (const std::size_t eq = flag.find('=');
            flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
            has_value = true;
        }
        static const std::vector<std::string> KNOWN = {"--home",   "--desktop", "--log",
                                                       "--mode",   "--pages",   "--out",
                                                       "--format", "--append"};
        const bool rule_flag = !rule_flag_key(flag).empty();
        if (!rule_flag && std::find(KNOWN.begin(), KNOWN.end(), flag) == KNOWN.end()) {
            a.error = "unknown option: " + args[k];
            return a;
        }
        if (!has_value) {
            if (k + 1 >= args.size()) {
                a.error = flag + " needs a value";
                return a;
            }
            value = args[++k];
        }
        // A rule flag may be empty: it clears the options file's rule for this run.
        if (value.empty() && !rule_flag) {
            a.error = flag + " needs a value";
            return a;
        }
        if (flag == "--home") {
            a.home = std::filesystem::path(value);
        } else if (flag == "--desktop") {
            a.desktop = std::filesystem::path(value);
        } else if (flag == "--log") {
            a.log_file = std::filesystem::path(value);
        } else {
            command_options.emplace_back(flag, value);
        }
    }

    if (positional.empty()) {
        a.error = "no command given (list, collect or run)";
        return a;
    }
    const std::string& command = positional.front();
    if (command == "list") {
        a.command = CliCommand::list;
    } else if (command == "collect") {
        a.command = CliCommand::collect;
    } else if (command == "run") {
        a.command = CliCommand::run;
    } else if (command == "rules") {
        a.command = CliCommand::rules;
    } else if (command == "help") {
        a.command = CliCommand::help;
        return a;
    } else {
        a.error = "unknown command: " + command + " (expected list, collect, run or rules)";
        return a;
    }
    const std::string name = command_name(a.command);

    for (const auto& [flag, value] : command_options) {
        if (!takes(a.command, flag)) {
            a.error = flag + " does not apply to " + name;
            return a;
        }
        if (const std::string key = rule_flag_key(flag); !key.empty()) {
            a.rule_flags[key] = value;
        } else if (flag == "--mode") {
            a.mode = parse_collect_mode(value);
            if (!a.mode) {
                a.error = "--mode: expected single, list or shop, not " + value;
                return a;
            }
        } else if (flag == "--pages") {
            a.pages = parse_page_choice(value);
            if (!a.pages) {
                a.error = "--pages: expected FIRST-LAST page numbers, such as 1-30, not " + value;
                return a;
            }
        } else if (flag == "--recover" || flag == "--discard-journal") {
            const JournalChoice choice =
                flag == "--recover" ? JournalChoice::recover : JournalChoice::discard;
            if (a.journal != JournalChoice::ask && a.journal != choice) {
                a.error = "--recover and --discard-journal exclude each other";
                return a;
            }
            a.journal = choice;
        } else if (flag == "--overwrite") {
            a.overwrite = true;
        } else if (flag == "--out") {
            a.out = std::filesystem::path(value);
        } else if (flag == "--append") {
            a.append = std::filesystem::path(value);
        } else if (flag == "--format") {
            if (value == "4") {
                a.format = PackageFormat::v4;
            } else if (value == "5") {
                a.format = PackageFormat::v5;
            } else {
                a.error = "--format: expected 4 or 5, not " + value;
                return a;
            }
        }
    }

    if (a.create_home && !a.home) {
        a.error = "--create-home needs --home DIR";
        return a;
    }
    if (a.append && (a.out || a.overwrite)) {
        a.error = "--append names the package itself: it excludes --out and --overwrite";
        return a;
    }
    if (a.overwrite && !a.out) {
        a.error = "--overwrite needs --out PATH.csv (the package to replace)";
        return a;
    }
    if (positional.size() > 2) {
        a.error = name + ": one " +
                  (a.command == CliCommand::collect || a.command == CliCommand::rules
                       ? "list file"
                       : "address") +
                  " expected, got also " + positional[2];
        return a;
    }
    const std::string operand = positional.size() == 2 ? positional[1] : std::string();

    if (a.command == CliCommand::collect || a.command == CliCommand::rules) {
        if (operand.empty()) {
            a.error = name + ": the list file is missing";
            return a;
        }
        a.list_file = std::filesystem::path(operand);
        return a;
    }

    if (!a.mode) {
        a.error = name + ": --mode single|list|shop is missing";
        return a;
    }
    if (trim_spaces(operand).empty()) {
        a.error = name + ": the address is missing";
        return a;
    }
    a.address = operand;
    if (a.command == CliCommand::list && !a.out) {
        a.error = "list: --out LISTFILE is missing";
        return a;
    }
    return a;
}

std::string cli_usage() {
    return "usage:\n"
           "  shelfmirror-cli list --mode single|list|shop ADDRESS [--pages FIRST-LAST] --out "
           "LISTFILE\n"
           "  shelfmirror-cli collect LISTFILE [--out PATH.csv [--overwrite] | --append PATH.csv]\n"
           "                          [--format 4|5] [--recover | --discard-journal]\n"
           "  shelfmirror-cli run --mode single|list|shop ADDRESS [--pages FIRST-LAST]\n"
           "                      [--out PATH.csv [--overwrite] | --append PATH.csv]\n"
           "                      [--format 4|5] [--recover | --discard-journal]\n"
           "  shelfmirror-cli rules LISTFILE\n"
           "  collect, run and rules also take the copy-rule flags below\n"
           "\n"
           "  list      turns an item, category or shop address into an item list file\n"
           "            (GBK, one item a line: name||ID||price||address)\n"
           "  collect   collects every item of a list file and writes the data package\n"
           "  run       both: lists the address and collects what it found\n"
           "  rules     shows what the copy rules make of the first rows of a list file\n"
           "            (name and price before -> after, rows left out); fetches nothing\n"
           "\n"
           "options:\n"
           "  --mode MODE         single (one item page), list (a shop category), shop (a whole "
           "shop)\n"
           "  --pages FIRST-LAST  pages to walk when a listing has more than 35 pages\n"
           "                      (at most 36 pages; FIRST below the page count)\n"
           "  --out PATH          list: the list file; collect, run: the package's CSV file, "
           "whose\n"
           "                      picture folder is made beside it (\".csv\" is added to a name\n"
           "                      without one). Default: DESKTOP/青岚生成数据包/csv<seconds>.csv\n"
           "                      (csv<seconds>_2.csv, ... when that name is taken). A package\n"
           "                      that is already there is never replaced without --overwrite\n"
           "  --overwrite         replace the package named by --out: the new one is collected\n"
           "                      beside it and takes its place (CSV and picture folder) only\n"
           "                      once it is written whole\n"
           "  --append PATH       add the items to the package PATH (made when it is not there):\n"
           "                      its own dialect, its picture folder; items already in it are\n"
           "                      skipped. A run that leaves items failed or not reached writes\n"
           "                      them to NAME.remaining.txt and prints the command that adds\n"
           "                      them to its package\n"
           "  --format 4|5        package dialect for this run only (the options file keeps its\n"
           "                      own setting)\n"
           "  --recover           a collection that was interrupted (crash, kill, power cut)\n"
           "                      left a journal beside its package: write its rows into that\n"
           "                      package (with --out the same package, this run adds the items\n"
           "                      still missing to it)\n"
           "  --discard-journal   delete such a journal instead. Without either, a terminal\n"
           "                      asks; otherwise the journal is left as it is\n"
           "copy rules (options.ini [RULES]; these flags replace its keys for this run only):\n"
           "  --price-factor X    multiply every price, SKU prices included (decimal, > 0)\n"
           "  --price-add X       then add X yuan (may be negative)\n"
           "  --price-round R     none (to the cent), 1 (whole yuan, half up), x.90 or x.99\n"
           "                      (the smallest price not below it ending in .90 / .99)\n"
           "  --title-prefix T    put T before every title, --title-suffix T after it (the\n"
           "                      title is then cut to 60 GBK bytes on a character boundary)\n"
           "  --skip-words W|W    leave out items whose title holds one of the words; they\n"
           "                      are counted as \"skipped by rules\", neither written nor failed\n"
           "  --home DIR          folder holding options/ (options.ini, network.ini, category "
           "cache)\n"
           "                      and cookies.txt; default: the program's folder, or the user's\n"
           "                      configuration folder for an installed program\n"
           "  --desktop DIR       the desktop folder that receives the default package folder\n"
           "  --log FILE          progress lines also go to FILE (default on a terminal:\n"
           "                      HOME/shelfmirror-cli.log)\n"
           "\n"
           "On a terminal a progress bar is drawn and the progress lines go to the log file;\n"
           "otherwise the progress lines go to standard error. Ctrl-C stops the job and writes\n"
           "the items finished so far.\n"
           "\n"
           "exit status: 0 every item written with every picture, 1 some items or pictures\n"
           "failed or were not reached (or nothing was listed or collected), 2 refused before\n"
           "any work (usage, unusable input or output, a package or journal in use),\n"
           "3 cannot start (maker service, options), 130 interrupted before anything was\n"
           "written\n";
}

}  // namespace shelf::cli
