/*
 * Turns typed answers into JournalAnswer values and puts the question to the terminal, showing
 * each group's line before reading a single line of input.
 */
#include "cli/journal_prompt.h"
#include "cli/messages.h"

#include <algorithm>

namespace shelf::cli {

namespace fs = std::filesystem;

JournalAnswer journal_answer(const std::string& line) {
    // The GBK helpers trim the spaces, then only ASCII A to Z is lowered, so "  YES " gives
    // recover while the Chinese words pass byte for byte.
    std::string word = gbk_to_utf8(trim_spaces(utf8_to_gbk(line)));
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    if (word == "y" || word == "yes" || word == "是" || word == "恢复")
        return JournalAnswer::recover;
    if (word == "d" || word == "delete" || word == "删除") return JournalAnswer::discard;
    return JournalAnswer::keep;
}

std::string journal_group_line(const JournalGroup& group) {
    return display_text(journal_group_text(group));
}

JournalAnswer ask_about_journals(Console& console, std::istream& in,
                                 const std::vector<JournalGroup>& groups) {
    for (const JournalGroup& group : groups) console.say(journal_group_line(group));
    console.say(
        trf("{} [y 恢复 / n 保留，以后再说 / d 删除记录]", {display_text(Text(JOURNAL_QUESTION))}));
    std::string line;
    // End of input keeps the journals.
    if (!std::getline(in, line)) return JournalAnswer::keep;
    return journal_answer(line);
}

}  // namespace shelf::cli
