// Reading the member of a category archive held in memory (minizip over MemoryZipFile), on
// arbitrary bytes and on archives this harness builds and then damages. The first byte holds
// flags; then either the archive's bytes, or the fields member content, member name and damage
// (triples: two bytes of position, one byte to xor there).

#include <iterator>

#include "engine/stages/category_data.h"
#include "fuzz/fuzz_support.h"
#include "services/maker_service/zip_archive.h"

namespace {

using namespace shelf;

constexpr std::string_view DEFAULT_MEMBER = "50012345.txt";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];

    if ((flags & 1) == 0) {
        // Bytes as the service might send them: everything after the flags byte (archives
        // hold every byte value, so no fields here). The names: the one asked for, names an
        // archive must not be able to smuggle in, and an empty one.
        static constexpr std::string_view NAMES[] = {DEFAULT_MEMBER, "../50012345.txt",
                                                     "/etc/passwd", "a/50012345.txt", ""};
        const std::string_view archive(reinterpret_cast<const char*>(data) + 1, size - 1);
        const auto read = zip_member(archive, NAMES[(flags >> 1) % std::size(NAMES)]);
        if (read) FUZZ_CHECK(read->size() <= MAX_CATALOGUE_BYTES);
        return 0;
    }

    const auto f = shelf::fuzz::fields(data + 1, size - 1, 3);
    const std::string_view content = f[0];
    // minizip compares at most 255 bytes of a name; member names are category ids + ".txt".
    const std::string_view member =
        f[1].empty() || f[1].size() > 255 || f[1].find('\0') != std::string_view::npos
            ? DEFAULT_MEMBER
            : f[1];
    const LocalTime stamp{2015, 11, 18, 9, 5, 7, 0};
    const auto archive = make_single_member_zip(member, content, stamp);
    FUZZ_CHECK(archive.has_value());
    FUZZ_CHECK(zip_member(*archive, member) == std::optional<Bytes>(Bytes(content)));
    // Names match exactly: another name (here: the name with one more character) is absent.
    FUZZ_CHECK(!zip_member(*archive, Text(member) + "x"));

    // A damaged archive gives the member as it was, or nothing: never other bytes. (Content
    // that holds ZIP records of its own can become another valid archive when the real
    // records are damaged: that is no damage the reader could see.)
    for (std::string_view record :
         {"PK\x01\x02", "PK\x03\x04", "PK\x05\x06", "PK\x06\x06", "PK\x06\x07"}) {
        if (content.find(record) != std::string_view::npos) return 0;
    }
    Bytes damaged = *archive;
    const std::string_view damage = f[2];
    for (std::size_t k = 0; k + 2 < damage.size(); k += 3) {
        const std::size_t at = (static_cast<unsigned char>(damage[k]) << 8 |
                                static_cast<unsigned char>(damage[k + 1])) %
                               damaged.size();
        damaged[at] = static_cast<char>(damaged[at] ^ damage[k + 2]);
    }
    const auto read = zip_member(damaged, member);
    if (read) FUZZ_CHECK(*read == content);
    const auto cut = zip_member(std::string_view(damaged).substr(0, damaged.size() / 2), member);
    if (cut) FUZZ_CHECK(*cut == content);
    return 0;
}
