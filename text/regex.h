#pragma once

// The two regular-expression engines of the system, both working on GBK texts.
//
// COM-style engine (`RegexFacade`, `RegexSearch`, `texts_between_all`): JavaScript-like
// syntax; "." matches any character except LF (CR included); multi-line, ignore-case and
// global by default.
// Perl-style engine (`PerlRegex`): "." matches every character; always case-insensitive.
//
// On both, results are the exact matched bytes, a match never starts or ends inside a
// double-byte character, and case folding never touches double-byte characters.
// Patterns are often built from scraped text: an invalid pattern, or one whose matching
// runs away, counts as "no match". The work of one search is bounded linearly in the subject:
// a runaway pattern gives up after about 8 ms on 20 KB and about 0.3 s on 1 MB. No call throws.
//
// Each thread keeps its last decoded subject, so repeated searches of one large text (the
// category catalogue, a page) skip the decoding.
//
// Objects are not shared between threads; every user creates its own.

#include <memory>
#include <optional>
#include <vector>

#include "text/gbk_text.h"

namespace shelf {

namespace regex_detail {
struct Compiled;
struct MatchList;
}  // namespace regex_detail

class RegexFacade {
public:
    /// Compiles `pattern`; false only when no engine can be created (an invalid pattern
    /// compiles "successfully" and then matches nothing).
    bool compile(std::string_view pattern, bool ignore_case = true, bool multiline = true,
                 bool global = true);
    /// Number of matches in `subject`.
    int execute(std::string_view subject);
    int match_count() const;
    /// Group j (from 1) of match i (from 1); empty when out of range or not taking part.
    Text submatch_text(int i, int j) const;

private:
    std::shared_ptr<const regex_detail::Compiled> engine_;
    std::shared_ptr<const regex_detail::MatchList> matches_;
};

class RegexSearch {
public:
    /// Compiles and runs in one step; true when a match collection was produced (also empty).
    bool search(std::string_view pattern, std::string_view subject, bool case_sensitive = false,
                bool multiline = true, bool global = true);
    int match_count() const;
    Text submatch_text(int i, int j) const;

private:
    RegexFacade facade_;
};

/// Every text between `left` and `right` (case-insensitive). Only "?", "*" and "+" in the
/// markers are escaped: a "." in a marker matches any character.
std::vector<Text> texts_between_all(std::string_view text, std::string_view left,
                                    std::string_view right);

/// One match of the Perl-style engine.
struct PerlMatch {
    int position = 0;                         ///< byte offset (0-based) of the match
    std::vector<std::optional<Text>> groups;  ///< group 0 is the whole match
    /// Text of group k; empty when absent.
    Text group(std::size_t k) const;
};

class PerlRegex {
public:
    explicit PerlRegex(std::string_view pattern);
    ~PerlRegex();
    PerlRegex(PerlRegex&&) noexcept;
    PerlRegex& operator=(PerlRegex&&) noexcept;

    bool valid() const;
    /// Every non-overlapping match, left to right; none when invalid or runaway.
    std::vector<PerlMatch> find_all(std::string_view subject) const;
    /// Replaces every match; "$n" or "\n" in `format` stand for group n. The empty text when
    /// the pattern is invalid or matching runs away.
    Text replace_all(std::string_view subject, std::string_view format) const;

private:
    std::unique_ptr<regex_detail::Compiled> compiled_;
};

}  // namespace shelf
