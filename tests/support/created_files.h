#pragma once

// Records how every file that `write_file_atomic` writes came into being: its temporary's name
// and permission bits at the moment of creation, before anything could change them. One
// recorder at a time; the writes it watches must run while it lives.

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "text/file_io.h"

namespace shelf::testing {

struct CreatedFile {
    std::string name;  ///< the temporary's file name
    mode_t mode = 0;   ///< its permission bits when created
};

class CreatedFileRecorder {
public:
    CreatedFileRecorder() {
        clear();
        set_atomic_write_created_hook(&record);
    }
    ~CreatedFileRecorder() { set_atomic_write_created_hook(nullptr); }
    CreatedFileRecorder(const CreatedFileRecorder&) = delete;
    CreatedFileRecorder& operator=(const CreatedFileRecorder&) = delete;

    /// The files created so far whose temporary name is made from `file_name`.
    std::vector<CreatedFile> of(const std::string& file_name) const {
        std::lock_guard lock(mutex());
        std::vector<CreatedFile> found;
        for (const CreatedFile& file : files())
            if (file.name.starts_with("." + file_name + ".")) found.push_back(file);
        return found;
    }

private:
    static void record(const std::filesystem::path& temporary) {
        struct stat st {};
        const mode_t mode = ::stat(temporary.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
        std::lock_guard lock(mutex());
        files().push_back({temporary.filename().string(), mode});
    }
    static void clear() {
        std::lock_guard lock(mutex());
        files().clear();
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<CreatedFile>& files() {
        static std::vector<CreatedFile> f;
        return f;
    }
};

}  // namespace shelf::testing
