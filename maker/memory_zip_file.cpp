/*
 * Adapts a MemoryZipFile to minizip's 64-bit I/O callback table. Each callback reaches the
 * MemoryZipFile through the opaque pointer, which memory_open also hands back as the stream.
 * Reads, writes and seeks all move one position over the data string, and nothing here is closed
 * or freed.
 */
#include "maker/memory_zip_file.h"

#include <algorithm>
#include <cstring>

namespace shelf {

namespace {

MemoryZipFile& file_of(voidpf stream) { return *static_cast<MemoryZipFile*>(stream); }

voidpf ZCALLBACK memory_open(voidpf opaque, const void*, int mode) {
    // Opening for writing fails with a null stream unless the file is writable. Any other mode
    // returns the file itself, and later calls receive it as their stream.
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0 && !file_of(opaque).writable) return nullptr;
    return opaque;
}

uLong ZCALLBACK memory_read(voidpf, voidpf stream, void* buffer, uLong size) {
    MemoryZipFile& file = file_of(stream);
    if (file.position >= file.data.size()) return 0;
    // Reads are short near the end: with 10 bytes left and 64 asked, 10 are copied. At or past the
    // end, 0 means end of file.
    const std::size_t count = std::min<std::size_t>(size, file.data.size() - file.position);
    std::memcpy(buffer, file.data.data() + file.position, count);
    file.position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK memory_write(voidpf, voidpf stream, const void* buffer, uLong size) {
    MemoryZipFile& file = file_of(stream);
    if (!file.writable) return 0;
    // Writing past the end grows the string. A write after seeking back overwrites bytes in place.
    if (file.position + size > file.data.size()) file.data.resize(file.position + size);
    std::memcpy(file.data.data() + file.position, buffer, size);
    file.position += size;
    return size;
}

ZPOS64_T ZCALLBACK memory_tell(voidpf, voidpf stream) { return file_of(stream).position; }

// minizip's writer seeks back to patch each local header after writing the data.
long ZCALLBACK memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    MemoryZipFile& file = file_of(stream);
    ZPOS64_T base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = file.position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = file.data.size();
            break;
        default:
            return -1;
    }
    // Targets beyond the current size are refused and the position stays: with 100 bytes, SEEK_CUR
    // 30 from position 80 gives -1.
    if (offset > file.data.size() || base > file.data.size() - offset) return -1;
    file.position = static_cast<std::size_t>(base + offset);
    return 0;
}

int ZCALLBACK memory_close(voidpf, voidpf) { return 0; }
int ZCALLBACK memory_error(voidpf, voidpf) { return 0; }

}  // namespace

zlib_filefunc64_def memory_zip_functions(MemoryZipFile& file) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = memory_open;
    functions.zread_file = memory_read;
    functions.zwrite_file = memory_write;
    functions.ztell64_file = memory_tell;
    functions.zseek64_file = memory_seek;
    functions.zclose_file = memory_close;
    functions.zerror_file = memory_error;
    functions.opaque = &file;
    return functions;
}

}  // namespace shelf
