/*
 * Tests the notes file kept beside a package CSV, whose path comes from the CSV's stem with
 * ".package.ini" in place of ".csv". Writing notes and reading them back must give equal notes,
 * and empty notes must leave no file behind. A move carries a staged package's notes onto the
 * final package, and removes the final package's notes when the staged one has none.
 * differing_rule_keys names only the rule keys whose texts really differ.
 */
#include "engine/package_notes.h"

#include <gtest/gtest.h>

#include "tests/engine/job_fixtures.h"
#include "tests/support/temp_dir.h"

namespace shelf {
namespace {

namespace fs = std::filesystem;

TEST(PackageNotes, WhatIsWrittenIsReadBackAndNothingIsNothing) {
    testing::TempDir dir;
    const fs::path csv = dir / "pkg.csv";
    EXPECT_EQ(package_notes_file(csv), dir / "pkg.package.ini");
    // Before any write there is no notes file, and reading gives empty notes rather than an error.
    EXPECT_TRUE(read_package_notes(csv).empty());

    CopyRulesText rules;
    rules.price_factor = "2";
    rules.title_prefix = utf8_to_gbk(" 【测试】");  // a space the INI reading would drop
    rules.title_suffix = "\"x\"";
    rules.skip_words = utf8_to_gbk("二手|样品");
    const struct {
        PackageNotes notes;
    } cases[] = {
        {{rules, {"1001", "610000003027"}}},
        {{CopyRulesText{}, {}}},  // no rules at all is something the package knows
        {{std::nullopt, {"1002"}}},
    };
    // All cases write to the same CSV, so each one also checks that a later write fully replaces
    // the notes of the one before.
    for (const auto& c : cases) {
        ASSERT_TRUE(write_package_notes(csv, c.notes));
        EXPECT_EQ(read_package_notes(csv), c.notes);
    }

    // Empty notes leave no file behind.
    ASSERT_TRUE(write_package_notes(csv, PackageNotes{}));
    EXPECT_FALSE(fs::exists(package_notes_file(csv)));
}

TEST(PackageNotes, MoveGoesWithThePackageThatTakesAnotherPlace) {
    testing::TempDir dir;
    const fs::path staged = dir / "pkg.replacing.csv";
    const fs::path final_csv = dir / "pkg.csv";
    const PackageNotes old_notes{std::nullopt, {"1"}};
    const PackageNotes new_notes{CopyRulesText{}, {"2"}};
    ASSERT_TRUE(write_package_notes(final_csv, old_notes));
    ASSERT_TRUE(write_package_notes(staged, new_notes));

    ASSERT_TRUE(move_package_notes(staged, final_csv));
    EXPECT_EQ(read_package_notes(final_csv), new_notes);
    EXPECT_FALSE(fs::exists(package_notes_file(staged)));
    // A new package without notes leaves none of the old one's.
    ASSERT_TRUE(move_package_notes(staged, final_csv));
    EXPECT_FALSE(fs::exists(package_notes_file(final_csv)));
}

TEST(PackageNotes, RuleKeysDifferOnlyInTheirTexts) {
    CopyRulesText a;
    a.price_factor = "2";
    a.title_prefix = "P";
    CopyRulesText b = a;
    b.price_factor = " 2 ";
    // Only leading and trailing spaces differ here, and they do not count as a difference.
    EXPECT_TRUE(differing_rule_keys(a, b).empty());
    b.title_prefix.clear();
    b.price_round = "x.90";
    // The expected keys are in alphabetical order, not in the order the fields were changed.
    EXPECT_EQ(differing_rule_keys(a, b),
              (std::vector<std::string_view>{"price_round", "title_prefix"}));
}

}  // namespace
}  // namespace shelf
