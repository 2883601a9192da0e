#pragma once

// A helper shared by the description stage and the end-of-job passes.

#include "text/gbk_text.h"
#include "text/regex.h"

namespace shelf::description_detail {

/// `subject` with every match of `pattern` replaced by `literal`, taken as it stands (no group
/// references, so "$" and "\" in a replacement link stay themselves). A pattern that runs away
/// matches nothing, so the subject then stays whole instead of being emptied.
inline Text replace_literally(const PerlRegex& pattern, std::string_view subject,
                              std::string_view literal) {
    const std::vector<PerlMatch> matches = pattern.find_all(subject);
    if (matches.empty()) return Text(subject);
    Text out;
    out.reserve(subject.size());
    std::size_t from = 0;
    for (const PerlMatch& m : matches) {
        const auto at = static_cast<std::size_t>(m.position);
        out.append(subject.substr(from, at - from));
        out.append(literal);
        from = at + m.group(0).size();
    }
    out.append(subject.substr(from));
    return out;
}

}  // namespace shelf::description_detail
