/*
 * Parks the calling thread at the named point for a test: it parses the hold setting, checks the
 * folder, drops a marker file, then polls for the go file until a deadline.
 */
#include "engine/hold_point.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "text/file_io.h"

namespace shelf {

namespace fs = std::filesystem;

void hold_point(std::string_view point) {
    const char* value = std::getenv(HOLD_VARIABLE);
    if (value == nullptr) return;
    const std::string_view setting(value);
    const std::size_t colon = setting.find(':');
    // The setting splits at its first colon, so a folder path may itself contain colons.
    if (colon == std::string_view::npos || setting.substr(0, colon) != point) return;
    const fs::path folder(std::string(setting.substr(colon + 1)));
    // Only a test that made the folder waits on it: a stray setting never stalls a run.
    std::error_code exists_ec;
    if (!fs::is_directory(folder, exists_ec)) return;
    write_file_atomic(folder / ("held-" + std::string(point)), "", WriteDurability::unsynced);
    std::error_code ec;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // An error while checking counts as no go file, so the wait then lasts until the minute
    // passes.
    while (!fs::exists(folder / "go", ec) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace shelf
