#pragma once

// The question put to the person at the terminal about the journals of interrupted
// collections.

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "engine/row_journal.h"
#include "text/gbk_text.h"

namespace shelf::cli {

/// Reads an answer typed at the terminal: y/yes/是/恢复 recover, d/delete/删除 discard; anything
/// else (n, an empty line, the end of input) keeps the journal.
JournalAnswer journal_answer(const std::string& line);

/// Shows the groups and the question "恢复上次中断的采集结果？" on `console`, reads one line of
/// `in`.
JournalAnswer ask_about_journals(Console& console, std::istream& in,
                                 const std::vector<JournalGroup>& groups);

/// One line per group for the person at the terminal: "发现上次中断的采集：PATH，已完成的宝贝：K".
std::string journal_group_line(const JournalGroup& group);

}  // namespace shelf::cli
