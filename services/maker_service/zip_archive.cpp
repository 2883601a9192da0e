/*
 * Builds a ZIP archive with one deflated member entirely in memory. minizip writes through the I/O
 * functions of a MemoryZipFile, and the collected bytes are moved out only when opening the
 * member, writing it, closing it and closing the archive all succeed.
 */
#include "services/maker_service/zip_archive.h"

#include <minizip/zip.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "maker/memory_zip_file.h"

namespace shelf {

std::optional<Bytes> make_single_member_zip(std::string_view member_name, std::string_view content,
                                            const LocalTime& modified) {
    // minizip takes the length as unsigned, so longer content is turned down rather than cut
    // short.
    if (content.size() > std::numeric_limits<unsigned>::max()) return std::nullopt;
    MemoryZipFile file;
    file.writable = true;
    zlib_filefunc64_def io = memory_zip_functions(file);

    zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &io);
    if (!zip) return std::nullopt;

    zip_fileinfo info{};
    // DOS dates cover 1980 to 2107.
    info.tmz_date.tm_year = static_cast<uInt>(std::clamp(modified.year, 1980, 2107));
    // The zip date counts months from 0, so January (1) becomes 0.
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
    // The archive is closed even after a failed member step. Because ok is tested second, zipClose
    // always runs.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok) return std::nullopt;
    return std::move(file.data);
}

}  // namespace shelf
