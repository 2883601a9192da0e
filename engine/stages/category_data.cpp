#include "engine/stages/category_data.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/item_stages.h"
#include "net/http_types.h"
#include "net/timed_request.h"
#include "text/ini_profile.h"

namespace shelf {

namespace fs = std::filesystem;

bool is_category_id(std::string_view category_id) {
    if (category_id.empty() || category_id.size() > 19) return false;
    for (char c : category_id) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// ZIP archives in memory: minizip reads through these callbacks, so no archive file and no
// member name from the archive ever reach the file system.

namespace {

struct MemoryArchive {
    std::string_view bytes;
    std::size_t position = 0;
};

voidpf ZCALLBACK memory_open(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
    return opaque;
}

uLong ZCALLBACK memory_read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* archive = static_cast<MemoryArchive*>(stream);
    const std::size_t left = archive->bytes.size() - archive->position;
    const std::size_t count = std::min<std::size_t>(left, size);
    std::memcpy(buffer, archive->bytes.data() + archive->position, count);
    archive->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK memory_write(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memory_tell(voidpf, voidpf stream) {
    return static_cast<MemoryArchive*>(stream)->position;
}

long ZCALLBACK memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* archive = static_cast<MemoryArchive*>(stream);
    ZPOS64_T base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = archive->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = archive->bytes.size();
            break;
        default:
            return -1;
    }
    if (offset > archive->bytes.size() || base > archive->bytes.size() - offset) return -1;
    archive->position = static_cast<std::size_t>(base + offset);
    return 0;
}

int ZCALLBACK memory_close(voidpf, voidpf) { return 0; }
int ZCALLBACK memory_error(voidpf, voidpf) { return 0; }

std::optional<Bytes> read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

}  // namespace

std::optional<Bytes> zip_member(std::string_view archive, std::string_view member_name) {
    if (archive.size() < 22 || member_name.empty()) return std::nullopt;
    MemoryArchive memory{archive, 0};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = memory_open;
    functions.zread_file = memory_read;
    functions.zwrite_file = memory_write;
    functions.ztell64_file = memory_tell;
    functions.zseek64_file = memory_seek;
    functions.zclose_file = memory_close;
    functions.zerror_file = memory_error;
    functions.opaque = &memory;

    unzFile zip = unzOpen2_64("memory", &functions);
    if (zip == nullptr) return std::nullopt;
    std::optional<Bytes> result;
    const std::string name(member_name);
    unz_file_info64 info{};
    if (unzLocateFile(zip, name.c_str(), 1) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.uncompressed_size <= MAX_CATALOGUE_BYTES && unzOpenCurrentFile(zip) == UNZ_OK) {
        Bytes data;
        data.reserve(static_cast<std::size_t>(info.uncompressed_size));
        char buffer[8192];
        bool ok = true;
        for (;;) {
            const int got = unzReadCurrentFile(zip, buffer, sizeof buffer);
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0) break;
            data.append(buffer, static_cast<std::size_t>(got));
            if (data.size() > MAX_CATALOGUE_BYTES) {
                ok = false;
                break;
            }
        }
        // The close checks the member's CRC: a damaged member is not taken.
        if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
        if (ok) result = std::move(data);
    }
    unzClose(zip);
    return result;
}

// ---------------------------------------------------------------------------------------------

RemoteCategorySources::RemoteCategorySources(NetworkSettings hosts, const MakerService* maker)
    : hosts_(std::move(hosts)), maker_(maker) {}

Bytes RemoteCategorySources::property_tool(const Text& category_id, const CancelToken& cancel) {
    HttpRequest request;
    request.url = "http://" + hosts_.open_platform_host +
                  "/apitools/ajax_props.do?act=props&cid=" + category_id;
    request.cancel = cancel;
    return timed_request(request);
}

Bytes RemoteCategorySources::maker_archive(const Text& category_id, const CancelToken& cancel) {
    return maker_ ? maker_->fetch_category_archive(category_id, cancel) : Bytes();
}

Bytes RemoteCategorySources::category_service(const Text& category_id, const CancelToken& cancel) {
    HttpRequest request;
    request.url = hosts_.category_service + "/cat2.aspx?cid=" + category_id;
    request.cancel = cancel;
    return timed_request(request);
}

void RemoteCategorySources::report_missing_category(const Text& item_id, const Text& category_id,
                                                    const CancelToken& cancel) {
    if (maker_) maker_->report_missing_category(item_id, category_id, cancel);
}

// ---------------------------------------------------------------------------------------------

CategoryDataCache::CategoryDataCache(fs::path folder, CacheNow now)
    : folder_(std::move(folder)), now_(std::move(now)) {
    if (!now_) now_ = [] { return fs::file_time_type::clock::now(); };
}

fs::path CategoryDataCache::cache_file(const Text& category_id) const {
    return folder_ / (category_id + ".txt");
}

std::optional<Bytes> CategoryDataCache::fresh_bytes(const Text& category_id) const {
    const fs::path path = cache_file(category_id);
    std::error_code ec;
    const fs::file_time_type modified = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    if (modified + CATEGORY_CACHE_LIFETIME < now_()) return std::nullopt;
    return read_whole_file(path);
}

Text CategoryDataCache::load_category_data(const Text& category_id, const Text& item_id,
                                           CategorySources& sources, StageContext& context) const {
    // The id names a file: anything but a category number would let a page choose a path.
    if (!is_category_id(category_id)) return {};
    const fs::path path = cache_file(category_id);
    const CancelToken& cancel = context.cancel_token();

    Bytes data = fresh_bytes(category_id).value_or(Bytes());
    if (data.empty()) {
        if (!context.checkpoint()) return {};
        std::lock_guard lock(context.category_cache_lock());
        data = sources.property_tool(category_id, cancel);
        if (context.halted()) return {};
        write_file_atomic(path, data);
    }

    if (contains_text(data, TOOL_REFUSAL)) {
        if (!context.checkpoint()) return {};
        std::optional<Bytes> member;
        {
            std::lock_guard lock(context.category_cache_lock());
            const Bytes archive = sources.maker_archive(category_id, cancel);
            if (context.halted()) return {};
            member = zip_member(archive, category_id + ".txt");
            if (member) write_file_atomic(path, *member);
        }
        // Without the member the file keeps what it held (often the refusal itself).
        data = member ? *member : read_whole_file(path).value_or(Bytes());

        if (data.empty()) {
            if (!context.checkpoint()) return {};
            const Bytes reply = sources.category_service(category_id, cancel);
            if (context.halted()) return {};
            data = gbk_to_utf8(gunzip_reply(reply));
            write_file_atomic(path, data);
            if (!context.checkpoint()) return {};
            sources.report_missing_category(item_id, category_id, cancel);
        }
    }
    return utf8_to_ansi(data);
}

}  // namespace shelf
