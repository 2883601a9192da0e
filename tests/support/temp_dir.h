#pragma once

#include <filesystem>
#include <string>

namespace shelf::testing {

/// A fresh, uniquely named folder under the system temporary folder, removed on destruction.
/// Safe under `ctest -j`: no two instances share a name.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

/// Reads a whole file as bytes; empty when it cannot be read.
/// Whether a folder without write permission refuses new files for this user: not for the
/// superuser, nor on Windows, where the permission bits are not the folder's access.
bool folder_permissions_bind(const std::filesystem::path& scratch);

std::string read_file_bytes(const std::filesystem::path& path);

/// Writes bytes to a file, replacing it; returns false on failure.
bool write_file_bytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace shelf::testing
