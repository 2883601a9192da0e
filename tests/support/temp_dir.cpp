/*
 * Implements the scratch folder and the whole-file helpers for tests. TempDir names its folder
 * from the process id, a per-process counter and a random number, creates it on construction and
 * removes it with everything inside on destruction. folder_permissions_bind uses write_file_bytes
 * to probe whether permission bits stop a write.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "text/platform.h"

namespace shelf::testing {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    std::ostringstream name;
    // For example, the third instance in process 4242 is named shelf-test-4242-2- followed by the
    // random number in hex. The counter separates instances within one process, and the id
    // separates processes.
    name << "shelf-test-" << platform::process_id() << '-' << counter++ << '-' << std::hex << rd();
    path_ = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are restored first so remove_all can enter a folder a test made read-only;
    // both calls take ec so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

bool folder_permissions_bind(const std::filesystem::path& scratch) {
    namespace fs = std::filesystem;
    const fs::path folder = scratch / ".permission-probe";
    std::error_code ec;
    fs::create_directory(folder, ec);
    // Read and search but no write: if the probe write still succeeds, the bits do not bind for
    // this user.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, ec);
    const bool refused = !write_file_bytes(folder / "probe", "x");
    fs::permissions(folder, fs::perms::owner_all, ec);
    fs::remove_all(folder, ec);
    return refused;
}

std::string read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool write_file_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush result also reports failures of the buffered write, such as a full disk.
    return static_cast<bool>(out.flush());
}

}  // namespace shelf::testing
