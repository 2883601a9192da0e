#pragma once

// The property catalogue of a category (`CategoryPropertyData`): from a cache file in the
// options folder while it is fresh (30 days), else from the open platform's property tool;
// when the tool refuses, from the maker's archive; when that holds an empty data file, from
// the outside category service, followed by a missing-category report.
//
// Cache files are written through a temporary name and a rename, so a reader never sees a
// partly written file and two writers never write into one file. The tool request with its
// write, and the archive request with its unpacking, run under the job's category-cache lock.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "maker/maker_service.h"
#include "net/cancel_token.h"
#include "net/network_settings.h"
#include "text/gbk_text.h"

namespace shelf {

class StageContext;

/// The text the property tool answers when it refuses a request.
inline constexpr std::string_view TOOL_REFUSAL = "Insufficient isv permissions";
/// A cache file is fresh while its modification time plus this is not earlier than now.
inline constexpr std::chrono::hours CATEGORY_CACHE_LIFETIME{24 * 30};
/// Archive members and service replies larger than this are not taken (a catalogue is at
/// most a few megabytes).
inline constexpr std::size_t MAX_CATALOGUE_BYTES = 64u << 20;

/// True for a category id the cache and the services can take: 1 to 19 decimal digits.
bool is_category_id(std::string_view category_id);

/// The data file `member_name` of a ZIP archive held in memory, read without touching the
/// disk; nullopt when the bytes are no ZIP archive, the member is absent (its name must match
/// exactly, folders included), larger than `MAX_CATALOGUE_BYTES` or damaged.
std::optional<Bytes> zip_member(std::string_view archive, std::string_view member_name);

/// The remote sources, in the order they are tried. Every call may block for a request.
class CategorySources {
public:
    virtual ~CategorySources() = default;
    /// The property tool's reply (UTF-8 bytes), empty on failure.
    virtual Bytes property_tool(const Text& category_id, const CancelToken& cancel) = 0;
    /// The maker's archive K.txt.zip, empty on failure.
    virtual Bytes maker_archive(const Text& category_id, const CancelToken& cancel) = 0;
    /// The category service's reply as sent (compressed), empty on failure.
    virtual Bytes category_service(const Text& category_id, const CancelToken& cancel) = 0;
    virtual void report_missing_category(const Text& item_id, const Text& category_id,
                                         const CancelToken& cancel) = 0;
};

/// The real sources: the hosts of the network settings and the maker's service.
class RemoteCategorySources : public CategorySources {
public:
    /// `maker` may be null (no archives, no reports); it must outlive this object.
    /// `request_timeout_seconds`: deadline of each request (0: the runner's default).
    RemoteCategorySources(NetworkSettings hosts, const MakerService* maker,
                          int request_timeout_seconds = 0);
    Bytes property_tool(const Text& category_id, const CancelToken& cancel) override;
    Bytes maker_archive(const Text& category_id, const CancelToken& cancel) override;
    Bytes category_service(const Text& category_id, const CancelToken& cancel) override;
    void report_missing_category(const Text& item_id, const Text& category_id,
                                 const CancelToken& cancel) override;

private:
    NetworkSettings hosts_;
    const MakerService* maker_;
    int request_timeout_seconds_ = 0;
};

/// The current time as the cache files' modification times count it (injectable for tests).
using CacheNow = std::function<std::filesystem::file_time_type()>;

/// One options folder's cache. Thread-safe: callers share one object.
class CategoryDataCache {
public:
    explicit CategoryDataCache(std::filesystem::path folder, CacheNow now = {});

    /// The catalogue of `category_id` as GBK text, or empty when no source gave data (and at
    /// once for an id that is not a category number). `item_id` serves only the report.
    /// Every request is made after `context.checkpoint()` and with its cancel token; a halted
    /// job gets empty text and nothing is written.
    Text load_category_data(const Text& category_id, const Text& item_id, CategorySources& sources,
                            StageContext& context) const;

    /// The cache file of a category: folder / (id + ".txt").
    std::filesystem::path cache_file(const Text& category_id) const;
    /// The bytes of the cache file when it exists and is fresh.
    std::optional<Bytes> fresh_bytes(const Text& category_id) const;

private:
    std::filesystem::path folder_;
    CacheNow now_;
};

}  // namespace shelf
