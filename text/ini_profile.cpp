#include "text/ini_profile.h"

#include <mutex>

#include "text/gbk_codec.h"

namespace shelf {

namespace {

struct Line {
    std::size_t begin = 0;  // first byte of the line
    std::size_t end = 0;    // end of its content (before CR LF, LF or CR)
    std::size_t next = 0;   // first byte after its line break
};

// CR LF, LF and a lone CR each end a line, as they do for the profile functions: a file saved
// with CR line ends must not read as one long line.
std::vector<Line> split_lines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        Line line;
        line.begin = pos;
        const std::size_t brk = bytes.find_first_of("\r\n", pos);
        if (brk == std::string_view::npos) {
            line.end = line.next = bytes.size();
        } else {
            line.end = brk;
            line.next = brk + 1;
            if (bytes[brk] == '\r' && line.next < bytes.size() && bytes[line.next] == '\n')
                ++line.next;
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

std::string_view trim_blanks(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

/// The name of a "[section]" line, or nullopt for any other line.
std::optional<std::string_view> section_name(std::string_view content) {
    const std::string_view t = trim_blanks(content);
    if (t.empty() || t[0] != '[') return std::nullopt;
    const std::string_view inner = t.substr(1);
    // "]" can be the second byte of a GBK character: search it as text.
    const int close = find_text(inner, "]");
    return trim_blanks(close == -1 ? inner : inner.substr(0, static_cast<std::size_t>(close - 1)));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> key_line(std::string_view content) {
    const std::string_view t = trim_blanks(content);
    if (t.empty() || t[0] == ';') return std::nullopt;
    const std::size_t eq = t.find('=');  // "=" (0x3D) is never the second byte of a character
    if (eq == std::string_view::npos) return std::nullopt;
    KeyLine kl;
    kl.key = trim_blanks(t.substr(0, eq));
    kl.value = trim_blanks(t.substr(eq + 1));
    // Like the profile functions, drop one pair of quotes around the value.
    if (kl.value.size() >= 2 && (kl.value.front() == '"' || kl.value.front() == '\'') &&
        kl.value.back() == kl.value.front()) {
        kl.value = kl.value.substr(1, kl.value.size() - 2);
    }
    return kl;
}

struct Located {
    std::optional<std::size_t> section;  // index of the section line
    std::optional<std::size_t> key;      // index of the key line within that section
    std::size_t last_entry = 0;  // last line of the section that is no blank or comment line
};

Located locate(std::string_view bytes, const std::vector<Line>& lines, std::string_view section,
               std::string_view key) {
    Located found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view content =
            bytes.substr(lines[i].begin, lines[i].end - lines[i].begin);
        const auto name = section_name(content);
        if (!found.section) {
            if (name && same_name(trim_blanks(*name), trim_blanks(section))) {
                found.section = i;
                found.last_entry = i;
            }
            continue;
        }
        if (name) break;  // the next section begins
        const std::string_view t = trim_blanks(content);
        if (!t.empty() && t[0] != ';') found.last_entry = i;
        if (!found.key) {
            const auto kl = key_line(content);
            if (kl && same_name(kl->key, trim_blanks(key))) found.key = i;
        }
    }
    return found;
}

// A value is stored on one line; the text model ends it at a zero byte.
std::string_view single_line(std::string_view value) {
    return value.substr(0,
                        std::min(value.find_first_of(std::string_view("\r\n\0", 3)), value.size()));
}

std::string_view line_break_of(std::string_view bytes) {
    const std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos || (lf > 0 && bytes[lf - 1] == '\r')) return "\r\n";
    return "\n";
}


/// The caller's default as the profile functions take it: without trailing spaces.
std::string_view trim_default(std::string_view fallback) {
    while (fallback.ends_with(' ')) fallback.remove_suffix(1);
    return fallback;
}

Text cut_to_limit(std::string_view value) {
    if (value.size() <= PROFILE_VALUE_LIMIT) return Text(value);
    std::size_t end = 0;
    while (end < value.size()) {
        const std::size_t len = gbk_codec::char_length(value, end);
        if (end + len > PROFILE_VALUE_LIMIT) break;
        end += len;
    }
    return Text(value.substr(0, end));
}

}  // namespace

std::optional<Text> ini_get(std::string_view file_bytes, std::string_view section,
                            std::string_view key) {
    const auto lines = split_lines(file_bytes);
    const Located found = locate(file_bytes, lines, section, key);
    if (!found.key) return std::nullopt;
    const Line& line = lines[*found.key];
    const auto kl = key_line(file_bytes.substr(line.begin, line.end - line.begin));
    return Text(kl->value);
}

Bytes ini_set(std::string_view file_bytes, std::string_view section, std::string_view key,
              std::string_view value) {
    const std::string_view nl = line_break_of(file_bytes);
    const std::string_view v = single_line(value);
    const auto lines = split_lines(file_bytes);
    const Located found = locate(file_bytes, lines, section, key);
    Bytes out;
    out.reserve(file_bytes.size() + key.size() + v.size() + section.size() + 8);
    // Every line written here ends with a line break, the last line of the file included.
    if (found.key) {
        // Replace the line in place, keeping the key's spelling from the file.
        const Line& line = lines[*found.key];
        const auto kl = key_line(file_bytes.substr(line.begin, line.end - line.begin));
        out.append(file_bytes.substr(0, line.begin));
        out.append(kl->key).append("=").append(v);
        if (line.next == line.end) out.append(nl);
        out.append(file_bytes.substr(line.end));
    } else if (found.section) {
        // After the section's last key: comment lines that close the section stay last.
        const Line& after = lines[found.last_entry];
        out.append(file_bytes.substr(0, after.next));
        if (after.next == after.end) out.append(nl);
        out.append(trim_blanks(key)).append("=").append(v).append(nl);
        out.append(file_bytes.substr(after.next));
    } else {
        out.append(file_bytes);
        if (!lines.empty() && lines.back().next == lines.back().end) out.append(nl);
        out.append("[").append(trim_blanks(section)).append("]").append(nl);
        out.append(trim_blanks(key)).append("=").append(v).append(nl);
    }
    return out;
}

Text read_profile_string(const std::filesystem::path& path, std::string_view section,
                         std::string_view key, std::string_view fallback) {
    std::error_code ec;
    const std::string_view given = trim_default(fallback);
    if (!std::filesystem::is_regular_file(path, ec)) return cut_to_limit(given);
    const auto text = read_settings_file(path);
    if (!text) return cut_to_limit(given);
    const auto value = ini_get(text->text, section, key);
    return cut_to_limit(value ? std::string_view(*value) : given);
}

bool write_profile_string(const std::filesystem::path& path, std::string_view section,
                          std::string_view key, std::string_view value) {
    // Read-modify-write: two writers of this process must not lose each other's key.
    static std::mutex writers;
    const std::lock_guard<std::mutex> lock(writers);
    std::error_code ec;
    std::string old;
    if (std::filesystem::exists(path, ec)) {
        auto text = read_settings_file(path);
        if (!text) return false;      // never replace a file we could not read
        old = std::move(text->text);  // a UTF-8 file is written back in GBK
    } else if (ec) {
        return false;
    }
    return write_file_atomic(path, ini_set(old, section, key, value));
}

}  // namespace shelf
