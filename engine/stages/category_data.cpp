#include "engine/stages/category_data.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>

#include "config/platform_paths.h"
#include "engine/item_stages.h"
#include "engine/stages/item_basics.h"
#include "engine/stages/item_texts.h"
#include "maker/memory_zip_file.h"
#include "net/http_types.h"
#include "net/timed_request.h"
#include "text/ini_profile.h"
#include "text/file_io.h"

namespace shelf {

namespace fs = std::filesystem;

bool is_category_id(std::string_view category_id) {
    if (category_id.empty() || category_id.size() > 19) return false;
    for (char c : category_id) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

namespace {

/// Whether `inflated` is the whole content of the gzip reply `packed`: its trailer holds the
/// size of the content (modulo 2^32), which a cut reply does not match.
bool whole_gzip_content(std::string_view packed, std::string_view inflated) {
    if (packed.size() < 18 || inflated.empty()) return false;
    std::uint32_t size = 0;
    for (int k = 1; k <= 4; ++k)
        size = (size << 8) |
               static_cast<unsigned char>(packed[packed.size() - static_cast<std::size_t>(k)]);
    return size == static_cast<std::uint32_t>(inflated.size());
}

}  // namespace

std::optional<Bytes> zip_member(std::string_view archive, std::string_view member_name) {
    if (archive.size() < 22 || member_name.empty()) return std::nullopt;
    // Read through memory: no archive file, and no member name reaches the file system.
    MemoryZipFile memory{Bytes(archive), 0, false};
    zlib_filefunc64_def functions = memory_zip_functions(memory);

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
        // The close checks the member's CRC, but only once every declared byte was read: a
        // stream that ends early (or runs long) is damaged too.
        if (data.size() != info.uncompressed_size) ok = false;
        if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
        if (ok) result = std::move(data);
    }
    unzClose(zip);
    return result;
}

// ---------------------------------------------------------------------------------------------

RemoteCategorySources::RemoteCategorySources(NetworkSettings hosts, const MakerService* maker,
                                             int request_timeout_seconds)
    : hosts_(std::move(hosts)), maker_(maker), request_timeout_seconds_(request_timeout_seconds) {}

namespace {

/// The body of a reply that succeeded; empty for an error status (a 5xx page is no catalogue,
/// and would otherwise be cached as one for a month) and for any failure.
Bytes successful_body(const HttpRequest& request) {
    HttpResponse response;
    Bytes body = timed_request(request, &response);
    const bool ok = response.outcome == HttpOutcome::completed && response.status_code >= 200 &&
                    response.status_code < 300;
    return ok ? body : Bytes();
}

}  // namespace

Bytes RemoteCategorySources::property_tool(const Text& category_id, const CancelToken& cancel) {
    HttpRequest request;
    request.url = "http://" + hosts_.open_platform_host +
                  "/apitools/ajax_props.do?act=props&cid=" + category_id;
    request.cancel = cancel;
    request.timeout_seconds = request_timeout_seconds_;
    return successful_body(request);
}

Bytes RemoteCategorySources::maker_archive(const Text& category_id, const CancelToken& cancel) {
    return maker_ ? maker_->fetch_category_archive(category_id, cancel) : Bytes();
}

Bytes RemoteCategorySources::category_service(const Text& category_id, const CancelToken& cancel) {
    HttpRequest request;
    request.url = hosts_.category_service + "/cat2.aspx?cid=" + category_id;
    request.cancel = cancel;
    request.timeout_seconds = request_timeout_seconds_;
    return successful_body(request);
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

    // A cache file that cannot be written (read-only or full options folder) costs only the
    // next job a request: the data in hand is used all the same, and the log says so.
    auto keep = [&](const Bytes& bytes) {
        if (bytes.empty() || write_file_atomic(path, bytes)) return;
        context.log_line(stage_report_start(context) + Text(item_texts::LINE_CACHE_NOT_WRITTEN) +
                         text_from_path(path) + "\r\n");
    };

    Bytes data = fresh_bytes(category_id).value_or(Bytes());
    if (data.empty()) {
        if (!context.checkpoint()) return {};
        std::lock_guard lock(context.category_cache_lock());
        // Another worker may have fetched the same category while this one waited.
        data = fresh_bytes(category_id).value_or(Bytes());
        if (data.empty()) {
            data = sources.property_tool(category_id, cancel);
            if (context.halted()) return {};
            keep(data);
        }
    }

    if (contains_text(data, TOOL_REFUSAL)) {
        if (!context.checkpoint()) return {};
        std::optional<Bytes> member;
        {
            std::lock_guard lock(context.category_cache_lock());
            const Bytes archive = sources.maker_archive(category_id, cancel);
            if (context.halted()) return {};
            member = zip_member(archive, category_id + ".txt");
            if (member) keep(*member);
        }
        // Without the member the file keeps what it held (often the refusal itself). A file
        // that could not be written holds nothing: the refusal is no catalogue, so the
        // category service is asked.
        data = member ? *member : read_whole_file(path).value_or(Bytes());

        if (data.empty()) {
            if (!context.checkpoint()) return {};
            const Bytes reply = sources.category_service(category_id, cancel);
            if (context.halted()) return {};
            const Bytes inflated = gunzip_reply(reply);
            if (!reply.empty() && !whole_gzip_content(reply, inflated)) {
                // Half a catalogue would convert half the properties, and stay for a month.
                context.log_line(stage_report_start(context) +
                                 Text(item_texts::LINE_CATALOGUE_TRUNCATED) + category_id + "\r\n");
            } else {
                data = gbk_to_utf8(inflated);
                keep(data);
            }
            if (!context.checkpoint()) return {};
            sources.report_missing_category(item_id, category_id, cancel);
        }
    }
    return utf8_to_ansi(data);
}

}  // namespace shelf
