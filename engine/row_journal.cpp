/*
 * Writes, reads and finds the row journals that keep a running job's rows on disk. Each record is
 * framed as a length and a CRC-32 before its payload. read_journal checks the magic, then needs an
 * intact header record, then takes row records until the first one that is torn or fails its
 * check. RowJournal::create writes the magic, the header and any carried rows under a temporary
 * name, locks it, and moves it to its real name before deleting the journals it replaces. Workers
 * then call append, one record per call under the mutex, and the job ends with discard or close.
 * pending_journals groups the readable, unlocked journals by package.
 */
#include "engine/row_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "config/platform_paths.h"
#include "text/file_io.h"

namespace shelf {

namespace fs = std::filesystem;

namespace {

// A record longer than this is taken for damage, not for a row (a row with every picture and
// a long description stays far below it).
constexpr std::uint32_t MAX_RECORD_BYTES = 64u << 20;

// Little-endian, lowest byte first: 0x01020304 becomes the bytes 04 03 02 01, which
// PayloadReader::u32 puts back together in the same order.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A negative start time travels as its two's-complement bits, and PayloadReader::i64 casts it back
// unchanged.
void put_i64(std::string& out, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>((bits >> shift) & 0xFF);
}

// The byte count comes first, so PayloadReader::text knows how much to take and can reject a count
// that runs past the payload.
void put_text(std::string& out, std::string_view text) {
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// v4 gives byte 4 and every other format gives byte 5; PayloadReader::format accepts only these
// two values.
char format_byte(PackageFormat format) { return format == PackageFormat::v4 ? '\4' : '\5'; }

// The CRC-32 is computed by zlib from its initial value, so an empty payload gets the initial CRC.
std::uint32_t crc_of(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // zlib's crc32 takes a uInt length, so the bytes are fed in chunks of at most 1 GiB.
        const std::size_t now = std::min<std::size_t>(bytes.size() - offset, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + offset),
                    static_cast<uInt>(now));
        offset += now;
    }
    return static_cast<std::uint32_t>(crc);
}

/// Reads the fields of one payload in order; any overrun makes it fail.
class PayloadReader {
public:
    explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}

    // Each read checks the bytes that are left before it moves pos_, so a failed read leaves the
    // position where it was.
    bool byte(char& out) {
        if (pos_ + 1 > bytes_.size()) return false;
        out = bytes_[pos_++];
        return true;
    }
    bool u32(std::uint32_t& out) {
        if (pos_ + 4 > bytes_.size()) return false;
        out = 0;
        for (int k = 0; k < 4; ++k)
            out |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + k]))
                   << (8 * k);
        pos_ += 4;
        return true;
    }
    bool i64(std::int64_t& out) {
        if (pos_ + 8 > bytes_.size()) return false;
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k)
            bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[pos_ + k]))
                    << (8 * k);
        pos_ += 8;
        out = static_cast<std::int64_t>(bits);
        return true;
    }
    bool text(Text& out) {
        std::uint32_t length = 0;
        // The length is compared with the bytes that are left, not added to pos_, so a huge length
        // cannot wrap the sum and pass the check.
        if (!u32(length) || length > bytes_.size() - pos_) return false;
        out.assign(bytes_.substr(pos_, length));
        pos_ += length;
        return true;
    }
    bool format(PackageFormat& out) {
        char b = 0;
        if (!byte(b)) return false;
        if (b == '\4') {
            out = PackageFormat::v4;
        } else if (b == '\5') {
            out = PackageFormat::v5;
        } else {
            return false;
        }
        return true;
    }
    // Both parsers require this, so a payload with trailing bytes is rejected rather than half
    // read.
    bool at_end() const { return pos_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// A header is 'H', the format byte, the i64 start and the csv path, with nothing after them. Any
// other shape gives nullopt, and read_journal then reports not_a_journal.
std::optional<JournalHeader> parse_header(std::string_view payload) {
    PayloadReader in(payload);
    char type = 0;
    JournalHeader header;
    if (!in.byte(type) || type != 'H' || !in.format(header.format) || !in.i64(header.started) ||
        !in.text(header.csv_path) || !in.at_end()) {
        return std::nullopt;
    }
    return header;
}

// The texts are read in the order journal_row_payload writes them: name, price, address, id, row
// text. Changing one order without the other breaks every existing journal.
std::optional<JournalRow> parse_row(std::string_view payload) {
    PayloadReader in(payload);
    char type = 0;
    JournalRow row;
    if (!in.byte(type) || type != 'R' || !in.format(row.format) || !in.text(row.entry.name) ||
        !in.text(row.entry.price) || !in.text(row.entry.address) || !in.text(row.entry.id) ||
        !in.text(row.row_text) || !in.at_end()) {
        return std::nullopt;
    }
    return row;
}

/// Splits the next record off `rest`; nullopt when it is incomplete or fails its check.
std::optional<std::string_view> next_record(std::string_view& rest) {
    // Fewer than 8 bytes cannot hold the length and CRC, so the record is torn.
    if (rest.size() < 8) return std::nullopt;
    PayloadReader prefix(rest.substr(0, 8));
    std::uint32_t length = 0;
    std::uint32_t crc = 0;
    // These reads cannot fail, because the prefix view is exactly 8 bytes long.
    prefix.u32(length);
    prefix.u32(crc);
    // On any rejection `rest` is left untouched, which lets read_journal count the dropped bytes
    // from the start of the bad record.
    if (length > MAX_RECORD_BYTES || length > rest.size() - 8) return std::nullopt;
    const std::string_view payload = rest.substr(8, length);
    if (crc_of(payload) != crc) return std::nullopt;
    rest.remove_prefix(8 + length);
    return payload;
}

// Fsyncs the folder so that a rename, link or unlink in it reaches the disk. If the folder cannot
// be opened, this step is skipped without any report.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A file shorter than the magic fails the read and counts as no journal.
bool starts_with_magic(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string head(JOURNAL_MAGIC.size(), '\0');
    if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return false;
    return head == JOURNAL_MAGIC;
}

}  // namespace

// A job that saved a new format partway through writes rows with the new format byte, so the last
// row decides.
PackageFormat JournalContents::package_format() const {
    return rows.empty() ? header.format : rows.back().format;
}

// Each record is 8 bytes longer than its payload: the u32 length, then the u32 CRC.
std::string journal_record(std::string_view payload) {
    std::string out;
    out.reserve(payload.size() + 8);
    put_u32(out, static_cast<std::uint32_t>(payload.size()));
    put_u32(out, crc_of(payload));
    out += payload;
    return out;
}

std::string journal_header_payload(const JournalHeader& header) {
    std::string out = "H";
    out += format_byte(header.format);
    put_i64(out, header.started);
    put_text(out, header.csv_path);
    return out;
}

std::string journal_row_payload(const JournalRow& row) {
    std::string out = "R";
    out += format_byte(row.format);
    put_text(out, row.entry.name);
    put_text(out, row.entry.price);
    put_text(out, row.entry.address);
    put_text(out, row.entry.id);
    put_text(out, row.row_text);
    return out;
}

// The status stays missing when the file does not exist, becomes unreadable when reading fails,
// and becomes ok only once a header parses.
JournalContents read_journal(const fs::path& file) {
    JournalContents contents;
    std::error_code ec;
    if (!fs::exists(file, ec)) return contents;
    const std::optional<std::string> read = read_whole_file(file);
    if (!read) {
        contents.status = JournalReadStatus::unreadable;
        return contents;
    }
    const std::string& bytes = *read;
    std::string_view rest(bytes);
    // The status is set before the magic check, so every early return below reports not_a_journal.
    contents.status = JournalReadStatus::not_a_journal;
    if (!rest.starts_with(JOURNAL_MAGIC)) return contents;
    rest.remove_prefix(JOURNAL_MAGIC.size());

    const std::optional<std::string_view> first = next_record(rest);
    if (!first) return contents;
    const std::optional<JournalHeader> header = parse_header(*first);
    if (!header) return contents;
    contents.header = *header;
    contents.status = JournalReadStatus::ok;

    // Reading stops at the first bad record and everything after it counts as dropped. With 120
    // bytes left whose first record fails its CRC, dropped_bytes is 120, even if later records are
    // intact.
    while (!rest.empty()) {
        std::string_view before = rest;
        const std::optional<std::string_view> payload = next_record(rest);
        std::optional<JournalRow> row;
        if (payload) row = parse_row(*payload);
        if (!row) {
            contents.dropped_bytes = before.size();
            break;
        }
        contents.rows.push_back(std::move(*row));
    }
    return contents;
}

// The suffix is added to the whole file name: pkg.csv gives pkg.csv.journal.
fs::path journal_path_for(const fs::path& csv_file) {
    fs::path path = csv_file;
    path += std::string(JOURNAL_SUFFIX);
    return path;
}

// A directory error ends the scan quietly. The result is sorted by path so that the order is
// stable from one run to the next.
std::vector<fs::path> find_journals(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // A file named just ".journal" is skipped, since it has no package part.
        if (name.size() <= JOURNAL_SUFFIX.size() || !name.ends_with(JOURNAL_SUFFIX)) continue;
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        if (starts_with_magic(path)) found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<JournalGroup> pending_journals(const fs::path& folder, const Text* only_package,
                                           std::vector<fs::path>* in_use) {
    std::vector<JournalGroup> groups;
    // "a/../pkg.csv" and "pkg.csv" name the same package.
    const fs::path wanted =
        only_package != nullptr ? path_from_text(*only_package).lexically_normal() : fs::path();
    // Because the files arrive sorted, groups appear in the order of their first journal.
    for (const fs::path& file : find_journals(folder)) {
        const JournalContents contents = read_journal(file);
        if (!contents.ok()) continue;
        if (only_package != nullptr &&
            path_from_text(contents.header.csv_path).lexically_normal() != wanted)
            continue;
        // A locked journal belongs to a job that is still running: not an interrupted one.
        if (file_locked_elsewhere(file)) {
            if (in_use != nullptr) in_use->push_back(file);
            continue;
        }
        // Grouping is by the exact csv_path text stored in each header.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const JournalGroup& g) {
            return g.csv_path == contents.header.csv_path;
        });
        if (group == groups.end()) {
            groups.push_back(JournalGroup{contents.header.csv_path, {}, 0});
            group = groups.end() - 1;
        }
        group->files.push_back(file);
        group->rows += static_cast<int>(contents.rows.size());
    }
    return groups;
}

Text journal_group_text(const JournalGroup& group) {
    return Text(JOURNAL_FOUND) + group.csv_path + Text(JOURNAL_FOUND_ROWS) +
           std::to_string(group.rows);
}

// ---------------------------------------------------------------------------------------------

RowJournal::RowJournal(fs::path file, int fd, Durability durability, std::uint64_t size)
    : file_(std::move(file)), fd_(fd), durability_(durability), size_(size) {}

RowJournal::~RowJournal() { close(); }

// The old journals in `replaces` are removed only after the new journal holds their rows under its
// real name. Every failure before that leaves them untouched.
std::unique_ptr<RowJournal> RowJournal::create(const fs::path& csv_file,
                                               const JournalHeader& header,
                                               const std::vector<JournalRow>& carried,
                                               const std::vector<fs::path>& replaces,
                                               Durability durability, std::string& error) {
    // A bare file name puts the journal in the current folder.
    const fs::path folder = csv_file.has_parent_path() ? csv_file.parent_path() : fs::path(".");
    remove_stale_temporaries(csv_file, "journal-tmp");
    std::string initial(JOURNAL_MAGIC);
    initial += journal_record(journal_header_payload(header));
    for (const JournalRow& row : carried) initial += journal_record(journal_row_payload(row));

    // The whole start of the journal goes to a temporary name first: a journal under its real
    // name always has its header, and carried rows are never only in memory.
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    fs::path temp;
    int fd = -1;
    // The temporary name combines the pid, a per-process counter and a random number. O_EXCL turns
    // a name clash into EEXIST and another try, up to 16 tries; any other error ends the attempts.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folder /
               ("." + csv_file.filename().string() + ".journal-tmp-" + std::to_string(::getpid()) +
                "-" + std::to_string(counter++) + "-" + std::to_string(random()));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    // Held for as long as this process uses the journal: the lock belongs to the open file and
    // so follows it to its real name, and another process never takes over a live journal.
    try_lock_file(fd);
    // On failure, the temporary file is closed and removed, so nothing new is left behind.
    auto fail = [&](const std::string& why) -> std::unique_ptr<RowJournal> {
        error = why;
        ::close(fd);
        ::unlink(temp.c_str());
        return nullptr;
    };
    if (!write_all(fd, initial)) return fail(std::strerror(errno));
    // The carried rows are synced before the journals they came from are deleted below; otherwise
    // a system crash could lose them in both places.
    if (!carried.empty() && ::fdatasync(fd) != 0) return fail(std::strerror(errno));

    // The real name: the one of a journal being replaced, else the first free one.
    const fs::path preferred = journal_path_for(csv_file);
    fs::path chosen;
    // rename replaces the preferred name in one step, so a reader sees either the old journal or
    // the new one, never neither.
    if (std::find(replaces.begin(), replaces.end(), preferred) != replaces.end()) {
        if (::rename(temp.c_str(), preferred.c_str()) != 0) return fail(std::strerror(errno));
        chosen = preferred;
    } else {
        // The candidates are tried in order: pkg.csv.journal, then pkg.csv.1.journal up to
        // pkg.csv.999.journal, taking the first one link() can create.
        for (int n = 0; n < 1000 && chosen.empty(); ++n) {
            fs::path candidate = csv_file;
            candidate += n == 0 ? std::string(JOURNAL_SUFFIX)
                                : "." + std::to_string(n) + std::string(JOURNAL_SUFFIX);
            // link() never replaces: a journal already there stays as it is.
            if (::link(temp.c_str(), candidate.c_str()) == 0) {
                chosen = candidate;
            } else if (errno != EEXIST) {
                return fail(std::strerror(errno));
            }
        }
        if (chosen.empty()) return fail("no free journal name");
        ::unlink(temp.c_str());
    }
    for (const fs::path& old : replaces) {
        if (old != chosen) ::unlink(old.c_str());
    }
    sync_folder(folder);
    return std::unique_ptr<RowJournal>(
        new RowJournal(chosen, fd, durability, static_cast<std::uint64_t>(initial.size())));
}

bool RowJournal::append(const JournalRow& row) {
    // The record is built before taking the mutex, which keeps the time other workers wait short.
    const std::string record = journal_record(journal_row_payload(row));
    std::lock_guard lock(mutex_);
    // Once the journal is closed, discarded or unhealthy, every append fails.
    if (fd_ < 0 || !healthy_) return false;
    // One write() per row: a kill cannot interleave or split records of whole writes.
    const ssize_t n = ::write(fd_, record.data(), record.size());
    if (n == static_cast<ssize_t>(record.size())) {
        size_ += record.size();
        return true;
    }
    // A short or failed write (disk full): cut the partial record off so that later rows are
    // not hidden behind it; if that fails too, take no more rows.
    if (n > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) healthy_ = false;
    // A write that wrote nothing because the disk or quota was full, or because it was
    // interrupted, keeps the journal healthy so that a later row can still try. Other errors stop
    // it.
    if (n <= 0 && errno != ENOSPC && errno != EINTR && errno != EDQUOT) healthy_ = false;
    return false;
}

void RowJournal::sync() {
    if (durability_ != Durability::system) return;
    // Under the journal's own lock, so the file cannot be closed under the flush; the job's
    // lock is not held here.
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::fdatasync(fd_);
}

// Returns true when the file is gone, including when it had already vanished (ENOENT). Clearing
// file_ keeps a second discard from unlinking a name that may by then belong to another journal.
bool RowJournal::discard() {
    std::lock_guard lock(mutex_);
    // Removed while still locked: between an unlock and the removal another process could take
    // the rows of a written package for an interrupted job's.
    bool removed = true;
    if (!file_.empty()) {
        removed = ::unlink(file_.c_str()) == 0 || errno == ENOENT;
        if (removed) file_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return removed;
}

// Closing the descriptor keeps the file on disk for a later replay.
void RowJournal::close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool RowJournal::healthy() const {
    std::lock_guard lock(mutex_);
    return healthy_;
}

// Errors are ignored, so a file that is already gone is no problem.
void delete_journal_files(const std::vector<std::filesystem::path>& files) {
    for (const std::filesystem::path& file : files) ::unlink(file.c_str());
}

}  // namespace shelf
