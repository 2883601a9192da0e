#pragma once

// A compiled message catalogue (the .mo files msgfmt makes from cli/po/), read by the program
// itself where the system has no gettext (Windows): the same files, the same lookups.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace shelf::cli {

class MessageCatalogue {
public:
    /// The catalogue in `bytes` (either byte order); nullopt when they are no catalogue or
    /// point outside themselves.
    static std::optional<MessageCatalogue> parse(std::string_view bytes);

    /// The translation of `english`; `english` itself when the catalogue has none.
    std::string_view translate(std::string_view english) const;
    std::size_t size() const { return texts_.size(); }

private:
    std::map<std::string, std::string, std::less<>> texts_;
};

/// The language part ("zh_CN") of a locale name such as "zh_CN.UTF-8@x" or "zh-CN"; empty for
/// "C", "POSIX" and the empty name.
std::string language_of_locale(std::string_view locale);

}  // namespace shelf::cli
