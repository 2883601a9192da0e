// Both regular-expression engines with patterns built from scraped values, as the listing and
// item stages build them. Fields: flags, pattern (or scraped value), subject, format/right
// marker. Every result must be bytes of the subject, and matches start and end on characters.

#include "fuzz/fuzz_support.h"
#include "text/regex.h"

namespace {

using namespace shelf;

bool inside(std::string_view subject, const Text& piece) {
    return piece.empty() || subject.find(piece) != std::string_view::npos;
}

void check_com_engine(std::string_view pattern, std::string_view subject, unsigned flags) {
    RegexFacade facade;
    const bool global = (flags & 8) == 0;
    FUZZ_CHECK(facade.compile(pattern, (flags & 2) == 0, (flags & 4) == 0, global));
    const int count = facade.execute(subject);
    FUZZ_CHECK(count >= 0 && count == facade.match_count());
    if (!global) FUZZ_CHECK(count <= 1);
    for (int i = 1; i <= count && i <= 64; ++i) {
        for (int j = 1; j <= 4; ++j) FUZZ_CHECK(inside(subject, facade.submatch_text(i, j)));
    }
    FUZZ_CHECK(facade.submatch_text(count + 1, 1).empty());
    FUZZ_CHECK(facade.submatch_text(0, 1).empty());
}

void check_perl_engine(std::string_view pattern, std::string_view subject,
                       std::string_view format) {
    const PerlRegex regex(pattern);
    const std::vector<PerlMatch> matches = regex.find_all(subject);
    if (!regex.valid()) FUZZ_CHECK(matches.empty());
    std::size_t previous_end = 0;
    for (const PerlMatch& m : matches) {
        FUZZ_CHECK(m.position >= 0);
        const auto at = static_cast<std::size_t>(m.position);
        const Text whole = m.group(0);
        FUZZ_CHECK(at >= previous_end && at + whole.size() <= subject.size());
        FUZZ_CHECK(subject.substr(at, whole.size()) == whole);
        FUZZ_CHECK(!is_trail_byte(subject, at));
        FUZZ_CHECK(!is_trail_byte(subject, at + whole.size()));
        for (std::size_t k = 1; k < m.groups.size(); ++k) FUZZ_CHECK(inside(subject, m.group(k)));
        previous_end = at + whole.size();
    }
    // Putting every match back in its place gives the subject (or nothing, when the pattern is
    // invalid or its matching ran away).
    const Text same = regex.replace_all(subject, "$0");
    if (!matches.empty()) {
        FUZZ_CHECK(same == subject);
    } else {
        FUZZ_CHECK(same.empty() || same == subject);
    }
    (void)regex.replace_all(subject, format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = shelf::fuzz::fields(data, size, 4);
    const unsigned flags = shelf::fuzz::flags_of(f[0]);
    const std::string_view subject = f[2], other = f[3];
    Text pattern(f[1]);
    if (flags & 1) {
        // A scraped value between the literal parts of a listing pattern.
        pattern = "<a[^>]*data-id=\"" + pattern + "\"[^>]*>(.*?)</a>";
    }
    check_com_engine(pattern, subject, flags);
    check_perl_engine(pattern, subject, other);

    for (const Text& found : texts_between_all(subject, f[1], other)) {
        FUZZ_CHECK(inside(subject, found));
    }
    return 0;
}
