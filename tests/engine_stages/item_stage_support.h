/*
 * Lets stage tests run engine code without a running job. FakeStageContext answers every
 * StageContext query from public fields that a test fills in beforehand. It counts checkpoints and
 * picture outcomes in atomics that the test reads afterwards, and it keeps log lines and shared
 * pictures under one mutex. LogHost plays the JobHost side: it stores log lines, messages,
 * summaries and the save-path box under its own lock and ignores controls, counts and questions.
 * The archive builders produce ZIP and gzip bytes in memory with zlib.
 */
#pragma once

// Shared pieces of the stage tests: a stage context for one item outside a job, a job host
// that records what the engine shows, a plain RFC 4180 reader, a ZIP writer for archives in
// memory, and GBK from UTF-8 literals.

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/item_stages.h"
#include "engine/job_host.h"
#include "engine/job_texts.h"
#include "text/gbk_text.h"
#include "text/time_text.h"
#include "tests/support/csv_reader.h"

namespace shelf::testing {

// Test literals are UTF-8, so any literal compared with engine text is converted first.
inline Text gbk(const std::string& utf8) { return utf8_to_gbk(utf8); }

/// The context of worker 1, item 1 of 1, outside a job: records log lines; `halt()` makes
/// every later checkpoint fail and cancels the token.
class FakeStageContext : public StageContext {
public:
    // A fixed clock makes every time the stages read the same on every run.
    FakeStageContext() : clock_(LocalTime{2015, 11, 18, 17, 0, 0, 0}) {}

    int worker_number() const override { return worker_; }
    int item_number() const override { return item_; }
    int total_count() const override { return total_; }
    const ApiCredential& credential() const override { return credential_; }
    const LiveOptions& options() const override { return options_; }
    const SaveTarget& save_target() const override { return target_; }
    const Clock& clock() const override { return clock_; }
    // Appending under mutex_ keeps each line from concurrent callers whole and in arrival order.
    void log_line(const Text& line) override {
        std::lock_guard lock(mutex_);
        log_.push_back(line);
    }
    // Every call is counted, halted or not; the result turns false only after halt().
    bool checkpoint() override {
        ++checkpoints_;
        return !halted_;
    }
    bool halted() const override { return halted_; }
    const CancelToken& cancel_token() const override { return cancel_; }
    // This lock is handed out, not taken here: callers lock it themselves, and it is separate from
    // mutex_.
    std::mutex& category_cache_lock() override { return cache_lock_; }
    void count_failed_picture() override { ++failed_pictures_; }
    void count_left_out_picture() override { ++left_out_pictures_; }
    /// One package's shared pictures, as a job keeps them.
    Text store_picture_once(const Text& key, const Text& value) override {
        std::lock_guard lock(mutex_);
        // try_emplace keeps the first value stored under a key and returns it to every later
        // caller. Storing b after a under the same key returns a.
        return stored_.try_emplace(key, value).first->second;
    }
    Text stored_picture(const Text& key) const override {
        std::lock_guard lock(mutex_);
        const auto found = stored_.find(key);
        // An unknown key gives an empty Text.
        return found == stored_.end() ? Text() : found->second;
    }

    // Sets the flag and then cancels the token; from then on checkpoint() returns false and
    // halted() returns true.
    void halt() {
        halted_ = true;
        cancel_.cancel();
    }
    std::vector<Text> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

    // These are public so a test can set the item position, credential, options and target before
    // handing the context to a stage.
    int worker_ = 1;
    int item_ = 1;
    int total_ = 1;
    ApiCredential credential_;
    LiveOptions options_;
    SaveTarget target_;
    FixedClock clock_;
    // Atomic so that increments from any thread are not lost; tests read the totals afterwards.
    std::atomic<int> checkpoints_{0};
    std::atomic<int> failed_pictures_{0};
    std::atomic<int> left_out_pictures_{0};

private:
    std::atomic<bool> halted_{false};
    CancelToken cancel_;
    std::mutex cache_lock_;
    mutable std::mutex mutex_;
    std::vector<Text> log_;
    std::map<Text, Text> stored_;
};

/// Records the log and the summary; answers nothing.
class LogHost : public JobHost {
public:
    // Each recorder appends under mutex_, and each getter returns a copy taken under it, so a test
    // can read while the job still runs.
    void append_log(const Text& line) override {
        std::lock_guard lock(mutex_);
        log_.push_back(line);
    }
    // Counts, controls and the pause caption are discarded.
    void show_count(std::size_t) override {}
    void set_controls(const JobControls&) override {}
    void set_pause_caption(const Text&) override {}
    // Always returns the hint text, so set_save_path_text never changes what the engine reads
    // back; the text it sets is kept only for box().
    Text save_path_text() override { return Text(job_texts::SAVE_PATH_HINT); }
    void set_save_path_text(const Text& text) override {
        std::lock_guard lock(mutex_);
        box_ = text;
    }
    // The caption argument is dropped; only message texts are recorded.
    void show_message(const Text& text, const Text&) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(text);
    }
    void show_summary(const CompletionSummary& summary) override {
        std::lock_guard lock(mutex_);
        summaries_.push_back(summary);
        changed_.notify_all();
    }
    // Questions are never answered, so nothing here confirms a stop.
    void ask_stop_question(const StopQuestion&) override {}

    std::vector<Text> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::vector<CompletionSummary> summaries() const {
        std::lock_guard lock(mutex_);
        return summaries_;
    }
    std::vector<Text> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    Text box() const {
        std::lock_guard lock(mutex_);
        return box_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Text> log_;
    std::vector<CompletionSummary> summaries_;
    std::vector<Text> messages_;
    Text box_;
};

/// A ZIP archive (stored members) of the given name and content pairs.
inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& members) {
    // Writes 16 bits little-endian, so 0x1234 becomes 0x34 then 0x12. u32 writes the low half
    // first, so the whole value is little-endian too.
    auto u16 = [](std::string& out, unsigned v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::string& out, unsigned long v) {
        u16(out, static_cast<unsigned>(v & 0xFFFF));
        u16(out, static_cast<unsigned>((v >> 16) & 0xFFFF));
    };
    std::string body;
    std::string directory;
    for (const auto& [name, data] : members) {
        // zlib's crc32 seeded with 0 gives the standard CRC-32 of the raw data, which both headers
        // need.
        const unsigned long crc =
            crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        // The local header's offset from the archive start is taken before writing it, so the
        // central entry can point back to it.
        const unsigned long offset = body.size();
        // The local file header holds: signature, version 20, no flags, method 0 (stored), zero
        // time and date, and the CRC. It then gives equal compressed and uncompressed sizes, since
        // nothing is compressed, the name length and no extra field. The name and the raw data
        // follow.
        u32(body, 0x04034b50);
        u16(body, 20);
        u16(body, 0);
        u16(body, 0);  // stored
        u16(body, 0);
        u16(body, 0);
        u32(body, crc);
        u32(body, data.size());
        u32(body, data.size());
        u16(body, static_cast<unsigned>(name.size()));
        u16(body, 0);
        body += name;
        body += data;

        // The central directory entry repeats those fields. It adds zero comment length, disk
        // number and attributes, plus the offset of its local header.
        u32(directory, 0x02014b50);
        u16(directory, 20);
        u16(directory, 20);
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u32(directory, crc);
        u32(directory, data.size());
        u32(directory, data.size());
        u16(directory, static_cast<unsigned>(name.size()));
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u32(directory, 0);
        u32(directory, offset);
        directory += name;
    }
    // The directory follows every member body, so its offset is body.size(). The end record gives
    // disk numbers 0, the entry count twice, the directory size, that offset and an empty comment.
    std::string zip = body + directory;
    u32(zip, 0x06054b50);
    u16(zip, 0);
    u16(zip, 0);
    u16(zip, static_cast<unsigned>(members.size()));
    u16(zip, static_cast<unsigned>(members.size()));
    u32(zip, directory.size());
    u32(zip, body.size());
    u16(zip, 0);
    return zip;
}

/// Gzip of `data`.
inline std::string make_gzip(const std::string& data) {
    z_stream zs{};
    // Window bits 31 is 15 plus 16, which asks zlib for a gzip wrapper instead of the zlib one. A
    // failed initialisation returns an empty string.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    // deflateBound plus slack sizes the buffer for the whole output, so one deflate call with
    // Z_FINISH completes, and the string is then cut to total_out.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace shelf::testing
