/*
 * Tests for parse_cli_arguments and parse_page_choice: each test feeds an argument vector and
 * checks the CliArguments fields it yields. Global options such as --home and --desktop may come
 * before the command. Switches and options may stand before or after a command's operands. A
 * refused line always gives ok() false, with an error text naming the part at fault, and the tests
 * look for that part.
 */
#include "cli/cli_arguments.h"

#include <gtest/gtest.h>

namespace shelf::cli {
namespace {

// Takes the vector by value so each test can pass a braced list of literals straight in.
CliArguments parse(std::vector<std::string> args) { return parse_cli_arguments(args); }

TEST(CliArguments, ListTakesModeAddressPagesAndOut) {
    // Shows both option spellings: "--out l.txt" takes the next word, while "--pages=5-40" carries
    // its value after '=', and the range text is split at the dash.
    const CliArguments a = parse({"--home", "/h", "list", "--mode", "shop", "https://s.example/",
                                  "--pages=5-40", "--out", "l.txt"});
    ASSERT_TRUE(a.ok()) << a.error;
    EXPECT_EQ(a.command, CliCommand::list);
    EXPECT_EQ(a.mode, CollectMode::shop);
    EXPECT_EQ(a.address, "https://s.example/");
    EXPECT_EQ(a.pages, (PageChoice{"5", "40"}));
    EXPECT_EQ(a.out, std::filesystem::path("l.txt"));
    EXPECT_EQ(a.home, std::filesystem::path("/h"));
    // format is only set by --format, so it stays empty for a list command that never named one.
    EXPECT_FALSE(a.format);
}

TEST(CliArguments, CollectTakesListFileOutAndFormat) {
    // "--format 4" maps the digit to PackageFormat::v4; --desktop is a global option here, written
    // after the operand.
    const CliArguments a = parse({"collect", "items.txt", "--format", "4", "--desktop", "/d"});
    ASSERT_TRUE(a.ok()) << a.error;
    EXPECT_EQ(a.command, CliCommand::collect);
    EXPECT_EQ(a.list_file, std::filesystem::path("items.txt"));
    EXPECT_EQ(a.format, PackageFormat::v4);
    EXPECT_EQ(a.desktop, std::filesystem::path("/d"));
    EXPECT_FALSE(a.out);
}

TEST(CliArguments, JournalSwitchesTakeNoValue) {
    // With neither journal switch given, the choice is ask, so the program decides at run time.
    EXPECT_EQ(parse({"collect", "a.txt"}).journal, JournalChoice::ask);
    // --recover stands before the operand and does not take "a.txt" as a value, so the list file
    // is still found.
    const CliArguments a = parse({"collect", "--recover", "a.txt", "--out", "p.csv"});
    ASSERT_TRUE(a.ok()) << a.error;
    EXPECT_EQ(a.journal, JournalChoice::recover);
    EXPECT_EQ(a.list_file, std::filesystem::path("a.txt"));
    const CliArguments b = parse({"run", "--mode", "shop", "x", "--discard-journal"});
    ASSERT_TRUE(b.ok()) << b.error;
    EXPECT_EQ(b.journal, JournalChoice::discard);
    // Giving the same switch twice is accepted; only --recover with --discard-journal is refused,
    // as the refusal table shows.
    EXPECT_TRUE(parse({"collect", "a.txt", "--recover", "--recover"}).ok());
    EXPECT_FALSE(parse({"collect", "a.txt", "--out", "p.csv"}).overwrite);
    const CliArguments c = parse({"collect", "--overwrite", "a.txt", "--out", "p.csv"});
    ASSERT_TRUE(c.ok()) << c.error;
    EXPECT_TRUE(c.overwrite);
    EXPECT_EQ(c.list_file, std::filesystem::path("a.txt"));
    // mixed_rules is false unless named, even with --append; the next case names it before the
    // operand.
    EXPECT_FALSE(parse({"collect", "a.txt", "--append", "p.csv"}).mixed_rules);
    const CliArguments d = parse({"collect", "--mixed-rules", "a.txt", "--append", "p.csv"});
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_TRUE(d.mixed_rules);
    EXPECT_EQ(d.list_file, std::filesystem::path("a.txt"));
}

// The mode may also be written in the system's own language; the bytes arrive as a terminal passes
// them and still map to shop.
TEST(CliArguments, RunAcceptsTheSystemsModeTexts) {
    // 店铺 in UTF-8, as a terminal passes it.
    const CliArguments a = parse({"run", "--mode", "\xE5\xBA\x97\xE9\x93\xBA", "https://x/"});
    ASSERT_TRUE(a.ok()) << a.error;
    EXPECT_EQ(a.mode, CollectMode::shop);
    EXPECT_FALSE(a.out);
}

TEST(CliArguments, DoubleDashLetsAnAddressStartWithADash) {
    // After "--" no word is read as an option, so an address beginning with a dash reaches the
    // address field.
    const CliArguments a = parse({"run", "--mode", "single", "--", "-odd"});
    ASSERT_TRUE(a.ok()) << a.error;
    EXPECT_EQ(a.address, "-odd");
}

TEST(CliArguments, HelpAndVersion) {
    // Help comes from --help, from -h after a command, or from the help command itself.
    EXPECT_EQ(parse({"--help"}).command, CliCommand::help);
    EXPECT_EQ(parse({"collect", "-h"}).command, CliCommand::help);
    EXPECT_EQ(parse({"help"}).command, CliCommand::help);
    EXPECT_EQ(parse({"--version"}).command, CliCommand::version);
}

TEST(CliArguments, RefusesWhatItCannotRun) {
    // Each refused line is paired with a fragment its error text must contain; the blank "   "
    // address counts as no address, and "--out=" with nothing after '=' counts as a missing value.
    const struct {
        std::vector<std::string> args;
        std::string error_part;
    } cases[] = {
        {{}, "no command"},
        {{"fetch"}, "unknown command"},
        {{"list", "--mode", "shop", "https://x/"}, "--out"},
        {{"list", "https://x/", "--out", "l.txt"}, "--mode"},
        {{"list", "--mode", "shop", "--out", "l.txt"}, "address"},
        {{"list", "--mode", "shop", "   ", "--out", "l.txt"}, "address"},
        {{"list", "--mode", "mall", "x", "--out", "l.txt"}, "--mode"},
        {{"list", "--mode", "shop", "x", "--out", "l.txt", "--format", "5"}, "does not apply"},
        {{"collect"}, "list file"},
        {{"collect", "a.txt", "b.txt"}, "b.txt"},
        {{"collect", "a.txt", "--mode", "shop"}, "does not apply"},
        {{"collect", "a.txt", "--format", "6"}, "--format"},
        {{"collect", "a.txt", "--out"}, "needs a value"},
        {{"collect", "a.txt", "--out="}, "needs a value"},
        {{"collect", "a.txt", "--colour"}, "unknown option"},
        {{"run", "--mode", "shop", "x", "--pages", "5"}, "--pages"},
        {{"run", "--mode", "shop", "x", "--pages", "a-b"}, "--pages"},
        {{"run", "--mode", "shop", "x", "--pages", "-3-4"}, "--pages"},
        {{"run", "--mode", "shop", "x", "--pages", "1-"}, "--pages"},
        {{"collect", "a.txt", "--recover", "--discard-journal"}, "exclude each other"},
        {{"list", "--mode", "shop", "x", "--out", "l.txt", "--recover"}, "does not apply"},
        {{"list", "--mode", "shop", "x", "--out", "l.txt", "--overwrite"}, "does not apply"},
        {{"collect", "a.txt", "--overwrite"}, "needs --out"},
        {{"collect", "a.txt", "--create-home"}, "needs --home"},
        {{"collect", "a.txt", "--out", "p.csv", "--append", "q.csv"}, "excludes --out"},
        {{"collect", "a.txt", "--out", "p.csv", "--mixed-rules"}, "goes with --append"},
        {{"list", "--mode", "shop", "x", "--out", "l.txt", "--mixed-rules"}, "does not apply"},
        {{"list", "--mode", "shop", "x", "--out", "l.txt", "--square", "800"}, "does not apply"},
        {{"rules", "a.txt", "--watermark", "m.png"}, "does not apply"},
        {{"collect", "a.txt", "--square"}, "needs a value"},
        {{"collect", "a.txt", "--format-picture", "jpeg"}, "unknown option"},
    };
    // Both the refusal and the error fragment are checked, and PrintToString names the failing
    // line in the output.
    for (const auto& c : cases) {
        const CliArguments a = parse(c.args);
        EXPECT_FALSE(a.ok()) << ::testing::PrintToString(c.args);
        EXPECT_NE(a.error.find(c.error_part), std::string::npos)
            << ::testing::PrintToString(c.args) << " gave: " << a.error;
    }
}

// The watch command takes an action word first, and each action allows its own operands and flags.
TEST(CliArguments, WatchActionsTakeTheirOwnOperandsAndFlags) {
    // Rule flags such as --price-add are kept as text in rule_flags under an underscore key, and
    // --mode list is accepted for watch add.
    const CliArguments add = parse({"watch", "add", "https://s.example/", "--price-add", "1",
                                    "--format", "4", "--mode", "list"});
    ASSERT_TRUE(add.ok()) << add.error;
    EXPECT_EQ(add.command, CliCommand::watch);
    EXPECT_EQ(add.watch_action, WatchAction::add);
    EXPECT_EQ(add.address, "https://s.example/");
    EXPECT_EQ(add.mode, CollectMode::list);
    EXPECT_EQ(add.rule_flags.at("price_add"), "1");
    // With no --mode, watch add uses shop mode.
    EXPECT_EQ(parse({"watch", "add", "https://s.example/"}).mode, CollectMode::shop);
    EXPECT_EQ(parse({"watch", "add", "https://s.example/", "--pages", "1-30"}).pages,
              (PageChoice{"1", "30"}));

    const CliArguments run =
        parse({"watch", "run", "2", "https://s.example/", "--out", "/r", "--notify",
               "http://127.0.0.1:9/hook"});
    ASSERT_TRUE(run.ok()) << run.error;
    EXPECT_EQ(run.watch_action, WatchAction::run);
    EXPECT_EQ(run.watch_targets, (std::vector<std::string>{"2", "https://s.example/"}));
    EXPECT_EQ(run.notify_url, "http://127.0.0.1:9/hook");
    EXPECT_EQ(parse({"watch", "list"}).watch_action, WatchAction::list);
    EXPECT_EQ(parse({"watch", "remove", "1"}).watch_targets, (std::vector<std::string>{"1"}));

    // Refused: no action, an unknown action, add without an address or with two, single mode,
    // --notify on add, rule flags or --pages on run, a non-http --notify, list with an operand,
    // remove with no target. Only ok() is checked here.
    const std::vector<std::vector<std::string>> refused = {
        {"watch"},
        {"watch", "look"},
        {"watch", "add"},
        {"watch", "add", "a", "b"},
        {"watch", "add", "a", "--mode", "single"},
        {"watch", "add", "a", "--notify", "http://x/"},
        {"watch", "run", "--price-add", "1"},
        {"watch", "run", "--notify", "ftp://x/"},
        {"watch", "run", "--pages", "1-2"},
        {"watch", "list", "a"},
        {"watch", "remove"},
    };
    for (const auto& line : refused) {
        const CliArguments a = parse(line);
        EXPECT_FALSE(a.ok()) << ::testing::PrintToString(line);
    }
}

TEST(CliArguments, PictureFlagsSetTheirKeysForCollectAndRun) {
    // Each picture flag lands in picture_flags under an underscore key; --picture-format is kept
    // under "format", and "--min-side=" keeps an empty value, which --out refuses.
    const CliArguments a =
        parse({"collect", "a.txt", "--square", "800", "--picture-format=jpeg", "--max-side", "750",
               "--watermark-position", "centre", "--min-side=", "--dedupe", "no"});
    ASSERT_TRUE(a.ok()) << a.error;
    EXPECT_EQ(a.picture_flags, (std::map<std::string, std::string>{{"square", "800"},
                                                                    {"format", "jpeg"},
                                                                    {"max_side", "750"},
                                                                    {"watermark_position", "centre"},
                                                                    {"min_side", ""},
                                                                    {"dedupe", "no"}}));
    EXPECT_FALSE(a.format);  // the package's --format is another flag
    EXPECT_TRUE(parse({"run", "--mode", "shop", "x", "--watermark", "m.png"}).ok());
}

TEST(CliArguments, PageChoiceKeepsTheTextsForTheRangeRules) {
    // The range keeps its texts as typed, so "007" is not turned into a number; spaces around the
    // dash, or a third part, give an empty result.
    EXPECT_EQ(parse_page_choice("1-36"), (PageChoice{"1", "36"}));
    EXPECT_EQ(parse_page_choice("007-10"), (PageChoice{"007", "10"}));
    EXPECT_FALSE(parse_page_choice("1 - 3"));
    EXPECT_FALSE(parse_page_choice("1-2-3"));
}

}  // namespace
}  // namespace shelf::cli
