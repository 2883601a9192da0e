#include "text/regex.h"

namespace shelf {

namespace regex_detail {
struct Compiled {};
struct MatchList {};
}  // namespace regex_detail

bool RegexFacade::compile(std::string_view, bool, bool, bool) { return true; }
int RegexFacade::execute(std::string_view) { return 0; }
int RegexFacade::match_count() const { return 0; }
Text RegexFacade::submatch_text(int, int) const { return {}; }

bool RegexSearch::search(std::string_view pattern, std::string_view subject, bool case_sensitive,
                         bool multiline, bool global) {
    if (!facade_.compile(pattern, !case_sensitive, multiline, global)) return false;
    facade_.execute(subject);
    return true;
}
int RegexSearch::match_count() const { return facade_.match_count(); }
Text RegexSearch::submatch_text(int i, int j) const { return facade_.submatch_text(i, j); }

std::vector<Text> texts_between_all(std::string_view, std::string_view, std::string_view) {
    return {};
}

Text PerlMatch::group(std::size_t k) const {
    return k < groups.size() && groups[k] ? *groups[k] : Text();
}

PerlRegex::PerlRegex(std::string_view) {}
PerlRegex::~PerlRegex() = default;
PerlRegex::PerlRegex(PerlRegex&&) noexcept = default;
PerlRegex& PerlRegex::operator=(PerlRegex&&) noexcept = default;
bool PerlRegex::valid() const { return false; }
std::vector<PerlMatch> PerlRegex::find_all(std::string_view) const { return {}; }
Text PerlRegex::replace_all(std::string_view, std::string_view) const { return {}; }

}  // namespace shelf
