// The copy rules on a description: the word rules of the shipped advertising list (one pass
// for every word) and the whole cleaning (links, contacts, words) over 1 MB of description
// HTML. Budget for the word rules: 5 ms per 1 MB.

#include <benchmark/benchmark.h>

#include <string>

#include "config/copy_rules.h"
#include "engine/stages/text_rules.h"

namespace {

using shelf::Text;

// About 1 MB of description as shops write it: paragraphs of Chinese text with entities,
// attributes and pictures, some advertising words, a contact and a link now and then.
Text description() {
    const std::string pieces[] = {
        "<p "
        "style=\"\"text-align:center;\"\">韩版简约加厚连衣裙&nbsp;实物拍摄，颜色以实物为准。</p>",
        "<img src=\"\"http://img.shop.example/desc/610000001009/d0.jpg\"\" "
        "align=\"\"absmiddle\"\">",
        "<p>最好的面料，顶级做工，全网最低价！</p>",
        "<table width=\"\"750\"\"><tr><td "
        "background=\"\"http://img.shop.example/bg.jpg\"\">满199减20 限时促销</td></tr></table>",
        "<p>面料成分：棉95% 氨纶5%，洗涤请勿暴晒，尺码偏小建议拍大一码。</p>",
        "<p>微信：abc123 <a href=\"\"http://shop1001.shop.example/\"\">进店看看</a></p>",
        "<p>屏幕尺寸 15.6&quot; 高清 2020款 型号X9</p>",
    };
    Text text;
    for (std::size_t k = 0; text.size() < 1'000'000; ++k) {
        text += shelf::utf8_to_gbk(pieces[k % (sizeof pieces / sizeof pieces[0])]);
    }
    return text;
}

shelf::CopyRules rules(bool cleaning) {
    shelf::CopyRulesText text;
    text.ad_words = "remove";
    if (cleaning) {
        text.desc_links = "remove";
        text.desc_contacts = "remove";
    }
    const shelf::CopyRulesParse parsed =
        shelf::parse_copy_rules(text, {{}, std::filesystem::path(SHELF_AD_WORDS_FILE)});
    return parsed.rules;
}

void BM_WordRules1MB(benchmark::State& state) {
    const Text subject = description();
    const shelf::CopyRules word_rules = rules(false);
    if (word_rules.word_rules.empty()) state.SkipWithError("the shipped list was not read");
    for (auto _ : state) {
        shelf::TextRuleOutcome outcome;
        const Text out =
            shelf::apply_word_rules(subject, shelf::FIELD_DESCRIPTION, word_rules, outcome);
        if (outcome.total_hits() == 0) state.SkipWithError("no word was found");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subject.size()));
}
BENCHMARK(BM_WordRules1MB)->Unit(benchmark::kMillisecond);

void BM_DescriptionCleaning1MB(benchmark::State& state) {
    const Text subject = description();
    const shelf::CopyRules all = rules(true);
    for (auto _ : state) {
        shelf::ItemRecord record;
        record.description = subject;
        const shelf::TextRuleOutcome outcome =
            shelf::apply_description_rules(record, all, {"item.shop.example"}, "");
        benchmark::DoNotOptimize(outcome);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subject.size()));
}
BENCHMARK(BM_DescriptionCleaning1MB)->Unit(benchmark::kMillisecond);

}  // namespace
