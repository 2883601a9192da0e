#include "text/gbk_text.h"

namespace shelf {

bool is_trail_byte(std::string_view, std::size_t) { return false; }
int find_text(std::string_view, std::string_view, int, bool) { return -1; }
int find_last_text(std::string_view, std::string_view, bool) { return -1; }
bool contains_text(std::string_view, std::string_view, bool) { return false; }
bool starts_with_text(std::string_view, std::string_view, bool) { return false; }
bool ends_with_text(std::string_view, std::string_view, bool) { return false; }
Text replace_all(std::string_view text, std::string_view, std::string_view, bool) { return Text(text); }
Text to_upper_ascii(std::string_view text) { return Text(text); }
Text to_lower_ascii(std::string_view text) { return Text(text); }
Text trim_spaces(std::string_view text) { return Text(text); }
Text remove_spaces(std::string_view text) { return Text(text); }
std::vector<Text> split_text(std::string_view text, std::string_view) { return {Text(text)}; }
Text join_texts(const std::vector<Text>&, std::string_view) { return {}; }
Text expand_quote_marker(std::string_view marker) { return Text(marker); }
Text text_between(std::string_view, std::string_view, std::string_view) { return {}; }
Text text_between_at(std::string_view, std::string_view, std::string_view, int, bool) { return {}; }
Text text_before(std::string_view, std::string_view) { return {}; }
Text text_after_last(std::string_view, std::string_view) { return {}; }
Text utf8_to_ansi(std::string_view) { return {}; }
Bytes ansi_to_utf8(std::string_view) { return {}; }
std::string gbk_to_utf8(std::string_view) { return {}; }
Text utf8_to_gbk(std::string_view) { return {}; }
Text bytes_to_hex(std::string_view) { return {}; }
Bytes hex_to_bytes(std::string_view) { return {}; }
Text md5_hex(std::string_view, bool) { return {}; }
Bytes gunzip_reply(std::string_view) { return {}; }

}  // namespace shelf
