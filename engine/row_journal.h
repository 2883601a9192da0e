#pragma once

// The row journal: while a job runs, every row appended to its package text is also appended
// to a file beside the package, so that the rows already collected survive a crash or a kill
// of the process. A finished, written package deletes its journal; a journal found later
// holds the rows of a job that never wrote its package, and can be replayed into one.
//
// Place: the package's CSV path + ".journal" (csv1447837200.csv.journal). When that name is
// taken by a journal still waiting for its user, the next free "<csv>.N.journal" is used, so
// an older journal is never touched.
//
// Format (all integers little-endian):
//   magic "SHELFJOURNAL1\n"
//   records: u32 payload length, u32 CRC-32 of the payload, payload
//   first record (header): 'H', u8 format (4 or 5), i64 start time (Unix seconds),
//                          text csv_path
//   every other record (row): 'R', u8 format, text name, text price, text address, text id,
//                          text row (package-text form: field quotes as placeholders)
//   text = u32 byte count + the GBK bytes
// Each record is written with one write() on a file opened for appending, so a kill leaves at
// most one torn record at the end; reading stops at the first record that is incomplete or
// fails its check, and drops it and anything after it.
//
// A job holds an exclusive lock (flock) on its journal for as long as it uses it; a journal
// that is locked belongs to a live job and is never replayed, carried or deleted by another.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/options.h"
#include "engine/item_list.h"
#include "text/gbk_text.h"

namespace shelf {

inline constexpr std::string_view JOURNAL_SUFFIX = ".journal";
inline constexpr std::string_view JOURNAL_MAGIC = "SHELFJOURNAL1\n";

// 恢复上次中断的采集结果？
inline constexpr std::string_view JOURNAL_QUESTION =
    "\xBB\xD6\xB8\xB4\xC9\xCF\xB4\xCE\xD6\xD0\xB6\xCF\xB5\xC4\xB2\xC9\xBC\xAF\xBD\xE1\xB9\xFB"
    "\xA3\xBF";
// 发现上次中断的采集：  (followed by the package path)
inline constexpr std::string_view JOURNAL_FOUND =
    "\xB7\xA2\xCF\xD6\xC9\xCF\xB4\xCE\xD6\xD0\xB6\xCF\xB5\xC4\xB2\xC9\xBC\xAF\xA3\xBA";
// ，已完成的宝贝：  (followed by the row count)
inline constexpr std::string_view JOURNAL_FOUND_ROWS =
    "\xA3\xAC\xD2\xD1\xCD\xEA\xB3\xC9\xB5\xC4\xB1\xA6\xB1\xB4\xA3\xBA";
//   已恢复上次中断的采集结果：  (followed by the row count and LINE_JOURNAL_ITEMS)
inline constexpr std::string_view LINE_JOURNAL_RECOVERED =
    "  \xD2\xD1\xBB\xD6\xB8\xB4\xC9\xCF\xB4\xCE\xD6\xD0\xB6\xCF\xB5\xC4\xB2\xC9\xBC\xAF\xBD\xE1"
    "\xB9\xFB\xA3\xBA";
//  个宝贝
inline constexpr std::string_view LINE_JOURNAL_ITEMS = " \xB8\xF6\xB1\xA6\xB1\xB4";
//   采集记录文件写入失败，中断后这次采集的结果不能全部恢复：  (followed by the journal's path)
inline constexpr std::string_view LINE_JOURNAL_WRITE_FAILED =
    "\x20\x20\xB2\xC9\xBC\xAF\xBC\xC7\xC2\xBC\xCE\xC4\xBC\xFE\xD0\xB4\xC8\xEB\xCA\xA7\xB0\xDC"
    "\xA3\xAC\xD6\xD0\xB6\xCF\xBA\xF3\xD5\xE2\xB4\xCE\xB2\xC9\xBC\xAF\xB5\xC4\xBD\xE1\xB9\xFB"
    "\xB2\xBB\xC4\xDC\xC8\xAB\xB2\xBF\xBB\xD6\xB8\xB4\xA3\xBA";
//   采集记录文件不能写入，中断后这次采集的结果不能恢复：  (followed by the journal's path)
inline constexpr std::string_view LINE_JOURNAL_FAILED =
    "  \xB2\xC9\xBC\xAF\xBC\xC7\xC2\xBC\xCE\xC4\xBC\xFE\xB2\xBB\xC4\xDC\xD0\xB4\xC8\xEB\xA3\xAC"
    "\xD6\xD0\xB6\xCF\xBA\xF3\xD5\xE2\xB4\xCE\xB2\xC9\xBC\xAF\xB5\xC4\xBD\xE1\xB9\xFB\xB2\xBB"
    "\xC4\xDC\xBB\xD6\xB8\xB4\xA3\xBA";
// 原有的数据包已改名保存为：  (followed by the new name of a package that was in the way)
inline constexpr std::string_view LINE_JOURNAL_KEPT_PACKAGE =
    "  \xD4\xAD\xD3\xD0\xB5\xC4\xCA\xFD\xBE\xDD\xB0\xFC\xD2\xD1\xB8\xC4\xC3\xFB\xB1\xA3\xB4\xE6"
    "\xCE\xAA\xA3\xBA";

// 上次中断的采集结果没有恢复，采集记录文件仍然保留：  (followed by the journal's path)
inline constexpr std::string_view MESSAGE_JOURNAL_NOT_RECOVERED =
    "\xC9\xCF\xB4\xCE\xD6\xD0\xB6\xCF\xB5\xC4\xB2\xC9\xBC\xAF\xBD\xE1\xB9\xFB\xC3\xBB"
    "\xD3\xD0\xBB\xD6\xB8\xB4\xA3\xAC\xB2\xC9\xBC\xAF\xBC\xC7\xC2\xBC\xCE\xC4\xBC\xFE"
    "\xC8\xD4\xC8\xBB\xB1\xA3\xC1\xF4\xA3\xBA";

struct JournalHeader {
    PackageFormat format = PackageFormat::v5;  ///< the saved format when the job started
    std::int64_t started = 0;                  ///< Unix seconds (UTC+8 clock) of the start
    Text csv_path;                             ///< the package the job was to write (GBK)
    bool operator==(const JournalHeader&) const = default;
};

struct JournalRow {
    PackageFormat format = PackageFormat::v5;  ///< the template the row was made with
    ItemEntry entry;                           ///< the list row it came from
    Text row_text;                             ///< package-text form, ended by CR LF
    bool operator==(const JournalRow&) const = default;
};

enum class JournalReadStatus {
    ok,
    missing,        ///< no such file
    unreadable,     ///< it exists but cannot be read
    not_a_journal,  ///< no magic or no intact header: nothing here to replay
};

struct JournalContents {
    JournalReadStatus status = JournalReadStatus::missing;
    JournalHeader header;
    std::vector<JournalRow> rows;
    std::size_t dropped_bytes = 0;  ///< a torn or damaged tail left out

    bool ok() const { return status == JournalReadStatus::ok; }
    /// The dialect a package of these rows takes: that of the last row (a format saved during
    /// the job applies to the header too), else the header's.
    PackageFormat package_format() const;
};

/// Reads a journal; never throws. Records after the first damaged one are dropped.
JournalContents read_journal(const std::filesystem::path& file);

/// The journal beside a package: the CSV path + ".journal".
std::filesystem::path journal_path_for(const std::filesystem::path& csv_file);

/// The journals in `folder` (files ending ".journal" that start with the magic), by name.
std::vector<std::filesystem::path> find_journals(const std::filesystem::path& folder);

/// Deletes journal files whose rows are in their package now (a file that is gone is no error).
void delete_journal_files(const std::vector<std::filesystem::path>& files);

/// The bytes of one record around `payload`. Exposed for tests that build damaged journals.
std::string journal_record(std::string_view payload);
std::string journal_header_payload(const JournalHeader& header);
std::string journal_row_payload(const JournalRow& row);

/// The journals of one package (usually one file).
struct JournalGroup {
    Text csv_path;  ///< the package they belong to (GBK)
    std::vector<std::filesystem::path> files;
    int rows = 0;
};

/// The readable journals in `folder` of jobs that no longer run, grouped by package. With
/// `only_package`, just the journals of that package. A journal that a running job holds (its
/// lock is taken) is left out, and listed in `in_use` when given.
std::vector<JournalGroup> pending_journals(const std::filesystem::path& folder,
                                           const Text* only_package = nullptr,
                                           std::vector<std::filesystem::path>* in_use = nullptr);

/// A front end's answer to "恢复上次中断的采集结果？".
enum class JournalAnswer {
    keep,     ///< not now: the journal stays as it is
    recover,  ///< write its rows into its package
    discard,  ///< delete it
};

/// "发现上次中断的采集：PATH，已完成的宝贝：K" (GBK), the line that introduces a group.
Text journal_group_text(const JournalGroup& group);

/// The journal of one running job. Thread-safe: workers append at the same time.
class RowJournal {
public:
    enum class Durability {
        process,  ///< survives a crash or kill of the process: one write() per row
        system,   ///< also survives a crash of the system: each row is flushed to the disk
    };

    /// Creates a journal for the package `csv_file` beside it, holding `header` and then
    /// `carried` (rows of earlier journals taken over by this job). `replaces`: journals whose
    /// rows are carried; once the new journal is in place they are deleted. Null with `error`
    /// set when the file cannot be made; nothing is deleted then.
    static std::unique_ptr<RowJournal> create(const std::filesystem::path& csv_file,
                                              const JournalHeader& header,
                                              const std::vector<JournalRow>& carried,
                                              const std::vector<std::filesystem::path>& replaces,
                                              Durability durability, std::string& error);
    ~RowJournal();
    RowJournal(const RowJournal&) = delete;
    RowJournal& operator=(const RowJournal&) = delete;

    /// Appends one row as one write(). False when it could not be written; the journal then
    /// stays as it was before the call (a partial record is cut off again), or, when even
    /// that fails, takes no more rows.
    bool append(const JournalRow& row);
    /// With `Durability::system`, flushes what was appended; call outside any shared lock.
    void sync();
    /// Closes and deletes the file: its rows are safe in a written package.
    bool discard();
    /// Closes the file and keeps it for a later replay.
    void close();

    const std::filesystem::path& file() const { return file_; }
    /// False once a row could not be written.
    bool healthy() const;

private:
    RowJournal(std::filesystem::path file, int fd, Durability durability, std::uint64_t size);

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    int fd_ = -1;
    Durability durability_;
    std::uint64_t size_ = 0;  ///< bytes of whole records written so far
    bool healthy_ = true;
};

}  // namespace shelf
