#include "text/ini_profile.h"

namespace shelf {

std::optional<Text> ini_get(std::string_view, std::string_view, std::string_view) { return std::nullopt; }
Bytes ini_set(std::string_view file_bytes, std::string_view, std::string_view, std::string_view) {
    return Bytes(file_bytes);
}
Text read_profile_string(const std::filesystem::path&, std::string_view, std::string_view,
                         std::string_view fallback) {
    return Text(fallback);
}
bool write_profile_string(const std::filesystem::path&, std::string_view, std::string_view,
                          std::string_view) {
    return false;
}
bool write_file_atomic(const std::filesystem::path&, std::string_view) { return false; }

}  // namespace shelf
