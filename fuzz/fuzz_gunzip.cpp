// The category service's gzip reply: arbitrary bytes, and gzip streams this harness makes from
// the input (whole, cut short, with junk behind). The first byte holds flags, the rest is the
// data (gzip streams begin with 0x1F: no fields here).

#include <zlib.h>

#include "fuzz/fuzz_support.h"
#include "text/gbk_text.h"

namespace {

using namespace shelf;

Bytes gzip(std::string_view data, int level) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 16 + 12, 2, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return rc == Z_STREAM_END ? out : Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Arbitrary bytes: whatever comes out, its size stays within deflate's best ratio
    // (about 1032:1) of the input.
    const Bytes out = gunzip_reply(input);
    FUZZ_CHECK(out.size() <= input.size() * 1100 + 65536);

    const Bytes packed = gzip(input, static_cast<int>(flags % 10));
    FUZZ_CHECK(!packed.empty());
    FUZZ_CHECK(gunzip_reply(packed) == input);
    FUZZ_CHECK(gunzip_reply(packed + "\x1F\x8Bjunk") == input);
    const std::size_t cut = packed.size() * (flags % 64) / 64;
    const Bytes partial = gunzip_reply(std::string_view(packed).substr(0, cut));
    FUZZ_CHECK(input.starts_with(partial));
    return 0;
}
