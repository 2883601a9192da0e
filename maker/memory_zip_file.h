#pragma once

// A file in memory behind minizip's I/O callbacks, so that category archives are made and read
// without an archive file, and no member name from an archive ever reaches the file system.

#include <minizip/ioapi.h>

#include <cstddef>
#include <string>

namespace shelf {

struct MemoryZipFile {
    std::string data;           ///< the archive's bytes: given for reading, grown by writing
    std::size_t position = 0;
    bool writable = false;      ///< writers set it; a read-only file refuses writes
};

/// minizip's 64-bit file functions over `file`, which must outlive the archive handle.
zlib_filefunc64_def memory_zip_functions(MemoryZipFile& file);

}  // namespace shelf
