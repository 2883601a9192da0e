#include "text/regex.h"

#include <boost/regex.hpp>
#include <array>
#include <cstdint>
#include <exception>
#include <iterator>
#include <locale>
#include <string>
#include <utility>

#include "text/gbk_codec.h"
#include "text/platform.h"
#include "text/regex_prefix.h"

// Both engines run Boost.Regex over GBK texts decoded to 32-bit code units: one unit
// per character, defined double-byte characters as their Unicode code points (so that "\u4e00"
// style ranges work) and every other byte sequence as a private unit that maps back to its
// bytes. A table of byte offsets turns unit ranges back into the exact matched bytes, so a
// match can never start or end inside a double-byte character.

namespace shelf::regex_detail {

/// Character classes of the regex traits below (ASCII only).
inline constexpr std::uint32_t ALPHA = 1u << 0, DIGIT = 1u << 1, LOWER = 1u << 2,
                              UPPER = 1u << 3, SPACE = 1u << 4, PUNCT = 1u << 5,
                              CNTRL = 1u << 6, XDIGIT = 1u << 7, BLANK = 1u << 8,
                              PRINT = 1u << 9, UNDERSCORE = 1u << 10,
                              HORIZONTAL = 1u << 11, VERTICAL = 1u << 12,
                              // Characters above U+00FF: a class no character here is in, as
                              // classes stop at ASCII.
                              UNICODE_ABOVE_LATIN1 = 1u << 13;

constexpr char32_t ascii_fold(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c; }

/// The classes of each ASCII character, worked out once.
inline constexpr std::array<std::uint32_t, 0x80> ASCII_CLASSES = [] {
    std::array<std::uint32_t, 0x80> classes{};
    for (char32_t c = 0; c < 0x80; ++c) {
        const bool lower = c >= U'a' && c <= U'z';
        const bool upper = c >= U'A' && c <= U'Z';
        const bool digit = c >= U'0' && c <= U'9';
        std::uint32_t have = 0;
        if (lower) have |= ALPHA | LOWER;
        if (upper) have |= ALPHA | UPPER;
        if (digit) have |= DIGIT;
        if (digit || (ascii_fold(c) >= U'a' && ascii_fold(c) <= U'f')) have |= XDIGIT;
        if (c == U' ' || (c >= U'\t' && c <= U'\r')) have |= SPACE;
        if (c == U' ' || c == U'\t') have |= BLANK | HORIZONTAL;
        if (c >= U'\n' && c <= U'\r') have |= VERTICAL;
        if (c < 0x20 || c == 0x7F) have |= CNTRL;
        if (c >= 0x20 && c < 0x7F) have |= PRINT;
        if (c > 0x20 && c < 0x7F && !lower && !upper && !digit) have |= PUNCT;
        if (c == U'_') have |= UNDERSCORE;
        classes[c] = have;
    }
    return classes;
}();

/// Traits for 32-bit code units (every platform: Windows' wchar_t has only 16 bits, and the
/// private units reach 0xFFFFF). Folding and character classes are limited to ASCII:
/// full-width letters and every other double-byte character keep their case and belong to no
/// class.
class GbkTraits {
public:
    using char_type = char32_t;
    using size_type = std::size_t;
    using string_type = std::u32string;
    using locale_type = std::locale;
    using char_class_type = std::uint32_t;
    /// Boost uses these traits as they are (every extension below is given).
    using boost_extensions_tag = void;

    static constexpr char32_t fold(char32_t c) { return ascii_fold(c); }
    static constexpr char32_t unfold(char32_t c) { return (c >= U'a' && c <= U'z') ? c - (U'a' - U'A') : c; }

    static size_type length(const char_type* p) { return std::char_traits<char32_t>::length(p); }
    char_type translate(char_type c) const { return c; }
    char_type translate_nocase(char_type c) const { return fold(c); }
    char_type translate(char_type c, bool icase) const { return icase ? fold(c) : c; }
    char_type tolower(char_type c) const { return fold(c); }
    char_type toupper(char_type c) const { return unfold(c); }
    string_type transform(const char_type* p1, const char_type* p2) const {
        return string_type(p1, p2);
    }
    string_type transform_primary(const char_type* p1, const char_type* p2) const {
        string_type out(p1, p2);
        for (char32_t& c : out) c = fold(c);
        return out;
    }

    boost::regex_constants::syntax_type syntax_type(char_type c) const {
        return c < 0x80 ? boost::BOOST_REGEX_DETAIL_NS::get_default_syntax_type(static_cast<char>(c))
                        : boost::regex_constants::syntax_char;
    }
    boost::regex_constants::escape_syntax_type escape_syntax_type(char_type c) const {
        return c < 0x80 ? boost::BOOST_REGEX_DETAIL_NS::get_default_escape_syntax_type(
                              static_cast<char>(c))
                        : boost::regex_constants::escape_type_identity;
    }
    std::string error_string(boost::regex_constants::error_type e) const {
        return boost::BOOST_REGEX_DETAIL_NS::get_default_error_string(e);
    }



    char_class_type lookup_classname(const char_type* p1, const char_type* p2) const {
        std::string name;
        for (const char_type* p = p1; p != p2; ++p) {
            if (*p >= 0x80) return 0;
            name += static_cast<char>(fold(*p));  // "W" names the class of "\W"
        }
        static const std::pair<const char*, char_class_type> CLASSES[] = {
            {"alnum", ALPHA | DIGIT}, {"alpha", ALPHA}, {"blank", BLANK}, {"cntrl", CNTRL},
            {"d", DIGIT}, {"digit", DIGIT}, {"graph", ALPHA | DIGIT | PUNCT},
            {"h", HORIZONTAL}, {"l", LOWER}, {"lower", LOWER}, {"print", PRINT},
            {"punct", PUNCT}, {"s", SPACE}, {"space", SPACE}, {"u", UPPER},
            {"unicode", UNICODE_ABOVE_LATIN1}, {"upper", UPPER}, {"v", VERTICAL},
            {"w", ALPHA | DIGIT | UNDERSCORE}, {"word", ALPHA | DIGIT | UNDERSCORE},
            {"xdigit", XDIGIT},
        };
        for (const auto& [class_name, mask] : CLASSES)
            if (name == class_name) return mask;
        return 0;
    }
    bool isctype(char_type c, char_class_type mask) const {
        return c < 0x80 && (ASCII_CLASSES[c] & mask) != 0;
    }
    string_type lookup_collatename(const char_type* p1, const char_type* p2) const {
        std::string name;
        for (const char_type* p = p1; p != p2; ++p) {
            if (*p >= 0x80) return p2 - p1 == 1 ? string_type(p1, p2) : string_type();
            name += static_cast<char>(*p);
        }
        const std::string known = boost::BOOST_REGEX_DETAIL_NS::lookup_default_collate_name(name);
        if (!known.empty()) return string_type(known.begin(), known.end());
        return p2 - p1 == 1 ? string_type(p1, p2) : string_type();
    }
    int value(char_type c, int radix) const {
        int v = -1;
        if (c >= U'0' && c <= U'9') v = static_cast<int>(c - U'0');
        else if (fold(c) >= U'a' && fold(c) <= U'z') v = static_cast<int>(fold(c) - U'a') + 10;
        return v < radix ? v : -1;
    }
    boost::intmax_t toi(const char_type*& p1, const char_type* p2, int radix) const {
        return boost::BOOST_REGEX_DETAIL_NS::global_toi(p1, p2, radix, *this);
    }
    locale_type imbue(locale_type l) { return std::exchange(locale_, l); }
    locale_type getloc() const { return locale_; }

private:
    std::locale locale_;
};

using Unit = char32_t;
using Units = std::u32string;
using Iter = const Unit*;
using Regex = boost::basic_regex<Unit, GbkTraits>;
using Match = boost::match_results<Iter>;
using MatchIterator = boost::regex_iterator<Iter, Unit, GbkTraits>;

}  // namespace shelf::regex_detail

namespace boost::BOOST_REGEX_DETAIL_NS {

// Patterns are built from scraped text, so a pattern may backtrack without end. Boost's own
// limit grows with the square of the subject (up to 10^8 states, seconds of work); ours grows
// linearly: an ordinary search costs a few states per character plus its lazy scans, while a
// runaway pattern now gives up (error_complexity) after about 10 ns x (100,000 + 32 x length)
// and counts as "no match".
template <>
void perl_matcher<
    shelf::regex_detail::Iter, std::allocator<boost::sub_match<shelf::regex_detail::Iter>>,
    shelf::regex_detail::GbkTraits>::estimate_max_state_count(std::random_access_iterator_tag*) {
    constexpr std::ptrdiff_t BASE_STATES = 100'000;
    constexpr std::ptrdiff_t STATES_PER_UNIT = 32;
    const std::ptrdiff_t dist = last - base;
    max_state_count = BASE_STATES + STATES_PER_UNIT * dist;
}

}  // namespace boost::BOOST_REGEX_DETAIL_NS

namespace shelf {

namespace regex_detail {

namespace {

// Subjects beyond this size count as "no match" (offsets are 32-bit).
constexpr std::size_t MAX_SUBJECT_BYTES = std::size_t{1} << 30;

/// A GBK text as code units, with the byte offset of every unit (and of the end).
struct Decoded {
    Units units;
    std::vector<std::uint32_t> offsets;
};

void decode(std::string_view text, Decoded& out) {
    // Sized once for the worst case (one unit per byte) and cut to length at the end: this
    // runs over every subject, often megabytes.
    const std::size_t n = text.size();
    out.units.resize(n);
    out.offsets.resize(n + 1);
    Unit* units = out.units.data();
    std::uint32_t* offsets = out.offsets.data();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t k = 0;
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = bytes[i];
        offsets[k] = static_cast<std::uint32_t>(i);
        if (b < 0x80) {
            units[k++] = static_cast<Unit>(b);
            ++i;
        } else if (i + 1 < n && bytes[i + 1] != 0) {
            units[k++] = static_cast<Unit>(gbk_codec::pair_to_unit(b, bytes[i + 1]));
            i += 2;
        } else {
            units[k++] = static_cast<Unit>(gbk_codec::PRIVATE_BASE + b);
            ++i;
        }
    }
    offsets[k] = static_cast<std::uint32_t>(n);
    out.units.resize(k);
    out.offsets.resize(k + 1);
}

Units decode_units(std::string_view text) {
    Decoded d;
    decode(text, d);
    return std::move(d.units);
}

// The catalogue and the item page are searched many times in turn by one worker: keep the
// last two decoded subjects of each thread.
const Decoded& decoded_subject(std::string_view subject) {
    struct Entry {
        std::string bytes;
        Decoded decoded;
        bool filled = false;
    };
    struct Cache {
        Entry entries[2];
        int newest = 0;
    };
    // By pointer, cleaned up through the platform layer (see at_thread_exit).
    thread_local Cache* cache_of_thread = nullptr;
    if (cache_of_thread == nullptr) {
        cache_of_thread = new Cache;
        platform::at_thread_exit([](void* cache) { delete static_cast<Cache*>(cache); },
                                 cache_of_thread);
    }
    Cache& cache = *cache_of_thread;
    for (int k : {cache.newest, 1 - cache.newest}) {
        Entry& e = cache.entries[k];
        if (e.filled && e.bytes.size() == subject.size() && e.bytes == subject) {
            cache.newest = k;
            return e.decoded;
        }
    }
    const int k = 1 - cache.newest;  // replace the older one
    Entry& e = cache.entries[k];
    e.filled = false;
    e.bytes.assign(subject);
    decode(subject, e.decoded);
    e.filled = true;
    cache.newest = k;
    return e.decoded;
}

bool is_hex(Unit c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
bool is_digit(Unit c) { return c >= U'0' && c <= U'9'; }

// Length of a "{n}", "{n,}" or "{n,m}" quantifier at `i`, or 0 when "{" starts none.
std::size_t quantifier_length(const Units& p, std::size_t i) {
    std::size_t k = i + 1;
    const std::size_t digits_start = k;
    while (k < p.size() && is_digit(p[k])) ++k;
    if (k == digits_start) return 0;
    if (k < p.size() && p[k] == U',') {
        ++k;
        while (k < p.size() && is_digit(p[k])) ++k;
    }
    return (k < p.size() && p[k] == U'}') ? k + 1 - i : 0;
}

// "\\<", "\\>", "\\`" and "\\'" are plain characters in both source syntaxes, but Boost reads
// them as word and buffer boundaries.
bool is_boost_only_escape(Unit d) { return d == U'<' || d == U'>' || d == U'`' || d == U'\''; }

void append_literal(Units& out, Unit c) {
    static const char32_t* HEX = U"0123456789ABCDEF";
    out.append(U"\\x{");
    out.push_back(HEX[(c >> 4) & 0xF]);
    out.push_back(HEX[c & 0xF]);
    out.push_back(U'}');
}

// The Perl-style patterns as Boost must read them: only the boundary escapes above change.
Units perl_to_boost(const Units& p) {
    Units out;
    out.reserve(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == U'\\' && i + 1 < p.size()) {
            if (is_boost_only_escape(p[i + 1])) {
                append_literal(out, p[i + 1]);
            } else {
                out.push_back(p[i]);
                out.push_back(p[i + 1]);
            }
            ++i;
            continue;
        }
        out.push_back(p[i]);
    }
    return out;
}

// Turns a pattern of the COM-style (JavaScript-like) syntax into Boost's Perl syntax:
// "." refuses only LF (Boost's no-newline dot would also refuse CR and FF), "\uXXXX" is a
// code point, "{" and "}" that form no quantifier are literal, "[" inside a class is a plain
// character rather than the start of a POSIX class, "[]" matches nothing and "[^]" anything.
Units com_to_boost(const Units& p) {
    Units out;
    out.reserve(p.size() + 16);
    bool in_class = false;
    std::size_t i = 0;
    while (i < p.size()) {
        const Unit c = p[i];
        if (c == U'\\') {
            if (i + 1 >= p.size()) {
                out.push_back(c);  // a trailing backslash: left for Boost to reject
                ++i;
                continue;
            }
            const Unit d = p[i + 1];
            if (d == U'u' && i + 5 < p.size() && is_hex(p[i + 2]) && is_hex(p[i + 3]) &&
                is_hex(p[i + 4]) && is_hex(p[i + 5])) {
                out.append(U"\\x{");
                out.append(p, i + 2, 4);
                out.push_back(U'}');
                i += 6;
            } else if (d >= 0x80) {
                out.push_back(d);  // an escaped non-ASCII character is that character
                i += 2;
            } else if (is_boost_only_escape(d)) {
                append_literal(out, d);
                i += 2;
            } else {
                out.push_back(c);
                out.push_back(d);
                i += 2;
            }
            continue;
        }
        if (in_class) {
            if (c == U']') {
                in_class = false;
                out.push_back(c);
            } else if (c == U'[') {
                out.append(U"\\[");
            } else {
                out.push_back(c);
            }
            ++i;
            continue;
        }
        switch (c) {
            case U'[':
                // JavaScript: "[]" matches nothing and "[^]" matches every character.
                if (p.compare(i, 2, U"[]") == 0) {
                    out.append(U"(?!)");
                    i += 2;
                    break;
                }
                if (p.compare(i, 3, U"[^]") == 0) {
                    out.append(U"[\\s\\S]");
                    i += 3;
                    break;
                }
                in_class = true;
                out.push_back(c);
                ++i;
                if (i < p.size() && p[i] == U'^') out.push_back(p[i++]);
                break;
            case U'.':
                out.append(U"[^\\n]");
                ++i;
                break;
            case U'{': {
                const std::size_t len = quantifier_length(p, i);
                if (len == 0) {
                    out.append(U"\\{");
                    ++i;
                } else {
                    out.append(p, i, len);
                    i += len;
                }
                break;
            }
            case U'}':
                out.append(U"\\}");
                ++i;
                break;
            default:
                out.push_back(c);
                ++i;
        }
    }
    return out;
}

}  // namespace

struct Compiled {
    std::optional<Regex> regex;  // none when the pattern is invalid
    PrefixFinder prefix;         // the literal every match begins with, when there is one
    bool global = true;

    void compile(const Units& pattern, boost::regex_constants::syntax_option_type flags);
};

namespace {

// Every match, left to right (only the first when `all` is false). False when the subject
// is too large or matching failed (runaway, memory); `on_match` is then ignored by callers.
// With a literal prefix each search starts where the prefix next occurs: no match can begin
// before it, so the matches are the same as a search from the last match's end.
template <typename OnMatch>
bool for_each_match(const Compiled& compiled, const Decoded& subject, bool all,
                    OnMatch on_match) {
    if (subject.offsets.back() > MAX_SUBJECT_BYTES) return false;
    const Regex& re = *compiled.regex;
    try {
        const Iter begin = subject.units.data();
        const Iter end = begin + subject.units.size();
        if (compiled.prefix.empty()) {
            for (MatchIterator it(begin, end, re), stop; it != stop; ++it) {
                on_match(*it);
                if (!all) break;
            }
            return true;
        }
        const std::size_t size = subject.units.size();
        std::size_t from = 0;
        Match m;
        while (from <= size) {
            const std::size_t at = compiled.prefix.find(begin, size, from);
            if (at == PrefixFinder::npos) break;
            const auto flags = at > 0 ? boost::match_prev_avail : boost::match_default;
            if (!boost::regex_search(begin + at, end, m, re, flags, begin)) break;
            on_match(m);
            if (!all) break;
            const auto next = static_cast<std::size_t>(m[0].second - begin);
            from = next > at ? next : at + 1;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    } catch (...) {
        return false;
    }
}

std::optional<Regex> compile_units(const Units& pattern,
                                   boost::regex_constants::syntax_option_type flags) {
    try {
        return Regex(pattern.data(), pattern.data() + pattern.size(), flags);
    } catch (const std::exception&) {
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::size_t unit_index(const Decoded& d, Iter it) {
    return static_cast<std::size_t>(it - d.units.data());
}

std::vector<std::optional<Text>> group_texts(const Match& m, const Decoded& d,
                                             std::string_view subject) {
    std::vector<std::optional<Text>> groups;
    groups.reserve(m.size());
    const int count = static_cast<int>(m.size());
    for (int k = 0; k < count; ++k) {
        if (!m[k].matched) {
            groups.emplace_back(std::nullopt);
            continue;
        }
        const std::size_t from = d.offsets[unit_index(d, m[k].first)];
        const std::size_t to = d.offsets[unit_index(d, m[k].second)];
        groups.emplace_back(Text(subject.substr(from, to - from)));
    }
    return groups;
}

}  // namespace

void Compiled::compile(const Units& pattern, boost::regex_constants::syntax_option_type flags) {
    regex = compile_units(pattern, flags);
    prefix = regex ? PrefixFinder(required_prefix(pattern),
                                  (flags & boost::regex_constants::icase) != 0)
                   : PrefixFinder();
}

struct MatchList {
    std::vector<std::vector<std::optional<Text>>> matches;  // group 0 is the whole match
};

}  // namespace regex_detail

using namespace regex_detail;

bool RegexFacade::compile(std::string_view pattern, bool ignore_case, bool multiline, bool global) {
    matches_.reset();
    engine_.reset();
    auto compiled = std::make_shared<Compiled>();
    compiled->global = global;
    namespace rc = boost::regex_constants;
    const rc::syntax_option_type flags =
        rc::perl | (ignore_case ? rc::icase : rc::normal) | (multiline ? rc::normal : rc::no_mod_m);
    try {
        compiled->compile(com_to_boost(decode_units(pattern)), flags);
    } catch (...) {
        compiled->regex.reset();  // out of memory while rewriting: matches nothing
    }
    engine_ = std::move(compiled);
    return true;
}

int RegexFacade::execute(std::string_view subject) {
    matches_.reset();
    if (!engine_ || !engine_->regex) return 0;
    try {
        auto list = std::make_shared<MatchList>();
        const Decoded& d = decoded_subject(subject);
        const bool ok = for_each_match(*engine_, d, engine_->global, [&](const Match& m) {
            list->matches.push_back(group_texts(m, d, subject));
        });
        if (!ok) list->matches.clear();
        matches_ = std::move(list);
    } catch (...) {
        matches_.reset();
    }
    return match_count();
}

int RegexFacade::match_count() const {
    return matches_ ? static_cast<int>(matches_->matches.size()) : 0;
}

Text RegexFacade::submatch_text(int i, int j) const {
    if (!matches_ || i < 1 || j < 1) return {};
    const auto mi = static_cast<std::size_t>(i - 1);
    const auto gj = static_cast<std::size_t>(j);
    if (mi >= matches_->matches.size()) return {};
    const auto& groups = matches_->matches[mi];
    if (gj >= groups.size() || !groups[gj]) return {};
    return *groups[gj];
}

bool RegexSearch::search(std::string_view pattern, std::string_view subject, bool case_sensitive,
                         bool multiline, bool global) {
    if (!facade_.compile(pattern, !case_sensitive, multiline, global)) return false;
    facade_.execute(subject);
    return true;
}

int RegexSearch::match_count() const { return facade_.match_count(); }

Text RegexSearch::submatch_text(int i, int j) const { return facade_.submatch_text(i, j); }

std::vector<Text> texts_between_all(std::string_view text, std::string_view left,
                                    std::string_view right) {
    const auto escape = [](std::string_view marker) {
        Text out = replace_all(marker, "?", "\\?");
        out = replace_all(out, "*", "\\*");
        return replace_all(out, "+", "\\+");
    };
    RegexSearch search;
    search.search(escape(left) + "(.*?)" + escape(right), text);
    std::vector<Text> found;
    const int count = search.match_count();
    found.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) found.push_back(search.submatch_text(i, 1));
    return found;
}

Text PerlMatch::group(std::size_t k) const {
    return k < groups.size() && groups[k] ? *groups[k] : Text();
}

PerlRegex::PerlRegex(std::string_view pattern) : compiled_(std::make_unique<Compiled>()) {
    try {
        namespace rc = boost::regex_constants;
        compiled_->compile(perl_to_boost(decode_units(pattern)), rc::perl | rc::icase | rc::mod_s);
    } catch (...) {
        compiled_->regex.reset();
    }
}

PerlRegex::~PerlRegex() = default;
PerlRegex::PerlRegex(PerlRegex&&) noexcept = default;
PerlRegex& PerlRegex::operator=(PerlRegex&&) noexcept = default;

bool PerlRegex::valid() const { return compiled_ && compiled_->regex.has_value(); }

std::vector<PerlMatch> PerlRegex::find_all(std::string_view subject) const {
    std::vector<PerlMatch> found;
    if (!valid()) return found;
    try {
        const Decoded& d = decoded_subject(subject);
        const bool ok = for_each_match(*compiled_, d, true, [&](const Match& m) {
            PerlMatch match;
            match.position = static_cast<int>(d.offsets[unit_index(d, m[0].first)]);
            match.groups = group_texts(m, d, subject);
            found.push_back(std::move(match));
        });
        if (!ok) found.clear();
    } catch (...) {
        found.clear();
    }
    return found;
}

Text PerlRegex::replace_all(std::string_view subject, std::string_view format) const {
    if (!valid()) return {};
    try {
        const Units fmt = decode_units(format);
        const Decoded& d = decoded_subject(subject);
        const Regex& re = *compiled_->regex;
        Text out;
        out.reserve(subject.size());
        std::size_t copied = 0;  // bytes of the subject already handled
        const bool ok = for_each_match(*compiled_, d, true, [&](const Match& m) {
            const std::size_t from = d.offsets[unit_index(d, m[0].first)];
            out.append(subject.substr(copied, from - copied));
            for (Unit u : m.format(fmt, boost::format_perl, re)) {
                gbk_codec::append_unit_bytes(out, static_cast<char32_t>(u));
            }
            copied = d.offsets[unit_index(d, m[0].second)];
        });
        if (!ok) return {};
        out.append(subject.substr(copied));
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace shelf
