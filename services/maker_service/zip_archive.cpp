#include "services/maker_service/zip_archive.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace shelf {

namespace {

// A growable in-memory file behind minizip's I/O callbacks; minizip seeks back to patch the
// local header after writing the data.
struct MemoryFile {
    std::string data;
    std::size_t position = 0;
};

voidpf ZCALLBACK memory_open(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK memory_read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    if (file->position >= file->data.size()) return 0;
    const std::size_t count = std::min<std::size_t>(size, file->data.size() - file->position);
    std::memcpy(buffer, file->data.data() + file->position, count);
    file->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK memory_write(voidpf, voidpf stream, const void* buffer, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    if (file->position + size > file->data.size()) file->data.resize(file->position + size);
    std::memcpy(file->data.data() + file->position, buffer, size);
    file->position += size;
    return size;
}

ZPOS64_T ZCALLBACK memory_tell(voidpf, voidpf stream) {
    return static_cast<MemoryFile*>(stream)->position;
}

long ZCALLBACK memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    ZPOS64_T base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = file->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = file->data.size();
            break;
        default:
            return -1;
    }
    const ZPOS64_T target = base + offset;
    if (target > file->data.size()) return -1;
    file->position = static_cast<std::size_t>(target);
    return 0;
}

int ZCALLBACK memory_close(voidpf, voidpf) { return 0; }
int ZCALLBACK memory_error(voidpf, voidpf) { return 0; }

}  // namespace

std::optional<Bytes> make_single_member_zip(std::string_view member_name, std::string_view content,
                                            const LocalTime& modified) {
    if (content.size() > std::numeric_limits<unsigned>::max()) return std::nullopt;
    MemoryFile file;
    zlib_filefunc64_def io{};
    io.zopen64_file = memory_open;
    io.zread_file = memory_read;
    io.zwrite_file = memory_write;
    io.ztell64_file = memory_tell;
    io.zseek64_file = memory_seek;
    io.zclose_file = memory_close;
    io.zerror_file = memory_error;
    io.opaque = &file;

    zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip) return std::nullopt;

    zip_fileinfo info{};
    // DOS dates cover 1980 to 2107.
    info.tmz_date.tm_year = static_cast<uInt>(std::clamp(modified.year, 1980, 2107));
    info.tmz_date.tm_mon = static_cast<uInt>(modified.month - 1);
    info.tmz_date.tm_mday = static_cast<uInt>(modified.day);
    info.tmz_date.tm_hour = static_cast<uInt>(modified.hour);
    info.tmz_date.tm_min = static_cast<uInt>(modified.minute);
    info.tmz_date.tm_sec = static_cast<uInt>(modified.second);

    const std::string name(member_name);
    bool ok = zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    if (ok && !content.empty())
        ok = zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())) ==
             ZIP_OK;
    if (ok) ok = zipCloseFileInZip(zip) == ZIP_OK;
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok) return std::nullopt;
    return std::move(file.data);
}

}  // namespace shelf
