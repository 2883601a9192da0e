// The INI reader and writer on arbitrary file bytes. Fields: file, section, key, value,
// another section, another key. Writing a key must read back as written and leave every other
// key of the file as it was.

#include "fuzz/fuzz_support.h"
#include "text/ini_profile.h"

namespace {

using namespace shelf;

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool single_line(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

/// A section name that a "[name]" line gives back: one line, and its closing "]" is the
/// first one that starts a character.
bool usable_section(std::string_view section) {
    const Text line = Text(trim_blanks(section)) + "]";
    return single_line(section) && find_text(line, "]") == static_cast<int>(line.size());
}

/// A key that a "key=value" line gives back: one line, no "=", not a comment or section line.
bool usable_key(std::string_view key) {
    const std::string_view k = trim_blanks(key);
    return single_line(key) && key.find('=') == std::string_view::npos &&
           (k.empty() || (k.front() != ';' && k.front() != '['));
}

bool same_name(std::string_view a, std::string_view b) {
    a = trim_blanks(a);
    b = trim_blanks(b);
    return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

/// What reading gives for a written value: its first line, without surrounding blanks and
/// without one pair of quotes.
Text value_read_back(std::string_view value) {
    std::string_view v =
        value.substr(0, std::min(value.find_first_of(std::string_view("\r\n\0", 3)), value.size()));
    v = trim_blanks(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return Text(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = shelf::fuzz::fields(data, size, 6);
    const std::string_view file = f[0], section = f[1], key = f[2], value = f[3];
    const std::string_view other_section = f[4], other_key = f[5];

    (void)ini_get(file, section, key);
    const Bytes written = ini_set(file, section, key, value);
    if (!usable_section(section) || !usable_key(key)) return 0;

    const std::optional<Text> read = ini_get(written, section, key);
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(*read == value_read_back(value));
    // Writing again with the same value changes nothing.
    FUZZ_CHECK(ini_set(written, section, key, value) == written);

    if (usable_section(other_section) && usable_key(other_key) &&
        !(same_name(section, other_section) && same_name(key, other_key))) {
        FUZZ_CHECK(ini_get(written, other_section, other_key) ==
                   ini_get(file, other_section, other_key));
    }
    return 0;
}
