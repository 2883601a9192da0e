/*
 * Builds small picture bodies for the image host: hand-encoded JPEG, PNG, GIF and BMP files, a
 * fixed placeholder GIF and a 404 page. picture_outcome first decides whether a path gets a
 * picture, a 404 page or the placeholder. picture_format and picture_bytes then hash the seed and
 * path to choose the format, colour and size, so the same seed and path always give the same
 * bytes. The PNG encoder uses zlib for compression and CRCs, while the other encoders write every
 * byte themselves through the big- and little-endian helpers below.
 */
#include "services/market_sim/pictures.h"

#include <zlib.h>

#include "services/market_sim/world.h"

namespace shelf::sim {

namespace {

// Appends the low 16 bits of v, high byte first; any higher bits of v are dropped.
void put16be(std::string& s, unsigned v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
void put32be(std::string& s, std::uint32_t v) {
    put16be(s, v >> 16);
    put16be(s, v & 0xFFFF);
}
// Little-endian versions of the same helpers, for the GIF and BMP headers.
void put16le(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32le(std::string& s, std::uint32_t v) {
    put16le(s, v & 0xFFFF);
    put16le(s, v >> 16);
}

/// A baseline JPEG of one flat 8x8 grey block: only the DC coefficient is coded, with a
/// one-symbol Huffman table for it and one for the end-of-block code.
std::string jpeg(unsigned grey, const std::string& comment) {
    // Start-of-image marker. Every segment after it is a marker followed by a big-endian length
    // that counts its own two bytes.
    std::string s = "\xFF\xD8";
    // JFIF header.
    s += "\xFF\xE0";
    // 16 = 2 length bytes + 5 identifier bytes + 2 version + 1 density unit + 2 + 2 density + 2
    // thumbnail size (none).
    put16be(s, 16);
    s += std::string("JFIF\0", 5);
    s += "\x01\x01";
    s += '\0';
    put16be(s, 1);
    put16be(s, 1);
    s += std::string("\0\0", 2);
    // Comment: makes the bytes differ between pictures.
    s += "\xFF\xFE";
    // The +2 is for the length field itself.
    put16be(s, static_cast<unsigned>(comment.size() + 2));
    s += comment;
    // Quantisation table 0, all ones.
    s += "\xFF\xDB";
    // 67 = 2 length + 1 precision/table byte + 64 entries. With every step 1, the DC value goes
    // into the scan unscaled.
    put16be(s, 67);
    s += '\0';
    s += std::string(64, '\x01');
    // Frame: 8 bits, 8x8, one component (id 1, sampling 1x1, table 0).
    s += "\xFF\xC0";
    // 11 = 2 length + 1 precision + 2 height + 2 width + 1 component count + 3 bytes for the one
    // component.
    put16be(s, 11);
    s += '\x08';
    put16be(s, 8);
    put16be(s, 8);
    s += '\x01';
    s += '\x01';
    s += '\x11';
    s += '\0';
    // DC value and its size category.
    const int dc = 8 * (static_cast<int>(grey) - 128);
    int magnitude = dc < 0 ? -dc : dc;
    // category is the bit length of |dc|: 576 gives 10, 224 gives 8 and 0 gives 0. Grey 0 gives
    // 1024, the largest magnitude, and category 11.
    int category = 0;
    while (magnitude > 0) {
        ++category;
        magnitude >>= 1;
    }
    // DC table 0: one code of length 1 ("0") for `category`.
    s += "\xFF\xC4";
    // 20 = 2 length + 1 class/id byte + 16 counts of codes per length + 1 symbol.
    put16be(s, 3 + 16 + 1);
    // Class DC, table 0. It has one code of length 1 and no longer codes, so its only symbol, the
    // category, has the code "0".
    s += '\x00';
    s += '\x01';
    s += std::string(15, '\0');
    s += static_cast<char>(category);
    // AC table 0: one code of length 1 ("0") for end-of-block.
    s += "\xFF\xC4";
    put16be(s, 3 + 16 + 1);
    // Class AC, table 0. Its single symbol 0x00 is end-of-block, so every AC coefficient is zero.
    s += '\x10';
    s += '\x01';
    s += std::string(15, '\0');
    s += '\0';
    // Scan.
    s += "\xFF\xDA";
    // 8 = 2 length + 1 component count + 2 component bytes + 3 bytes for spectral start 0, end 63
    // and no successive approximation.
    put16be(s, 8);
    s += '\x01';
    s += '\x01';
    s += '\x00';
    s += '\x00';
    s += '\x3F';
    s += '\x00';
    // Bits: DC code "0", the DC value in `category` bits, EOB "0"; pad with ones.
    std::string bits = "0";
    if (category > 0) {
        // A negative value is sent as dc + 2^category - 1. For example, -224 in 8 bits becomes 31,
        // that is 00011111.
        const int value = dc < 0 ? dc + (1 << category) - 1 : dc;
        for (int b = category - 1; b >= 0; --b) bits += ((value >> b) & 1) ? '1' : '0';
    }
    bits += "0";
    while (bits.size() % 8) bits += '1';
    for (std::size_t k = 0; k < bits.size(); k += 8) {
        unsigned byte = 0;
        for (std::size_t b = 0; b < 8; ++b) byte = (byte << 1) | (bits[k + b] == '1' ? 1u : 0u);
        s += static_cast<char>(byte);
        // A 0xFF data byte is followed by 0x00 so that decoders do not read it as a marker.
        if (byte == 0xFF) s += '\0';
    }
    s += "\xFF\xD9";
    return s;
}

// Writes one PNG chunk: the big-endian length of the data alone, the four type letters and the
// data, then a CRC-32 over type and data but not the length.
void png_chunk(std::string& s, const char* type, const std::string& data) {
    put32be(s, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    s += body;
    put32be(s, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

std::string png(unsigned w, unsigned h, unsigned r, unsigned g, unsigned b) {
    std::string s = "\x89PNG\r\n\x1A\n";
    std::string ihdr;
    put32be(ihdr, w);
    put32be(ihdr, h);
    ihdr += '\x08';  // bit depth
    ihdr += '\x02';  // truecolour
    // The compression, filter and interlace methods are all 0.
    ihdr += std::string(3, '\0');
    png_chunk(s, "IHDR", ihdr);
    std::string raw;
    for (unsigned y = 0; y < h; ++y) {
        // Each row starts with filter type 0 (none).
        raw += '\0';
        for (unsigned x = 0; x < w; ++x) {
            raw += static_cast<char>(r);
            raw += static_cast<char>(g);
            // Blue shifts by x + y, so neighbouring pixels differ and the compressed data is not
            // trivially uniform.
            raw += static_cast<char>((b + x + y) & 0xFF);
        }
    }
    // compressBound gives the worst-case size. compress lowers `size` to the real length, which
    // the resize then keeps.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    packed.resize(size);
    png_chunk(s, "IDAT", packed);
    png_chunk(s, "IEND", "");
    return s;
}

// A 1x1 GIF whose two-entry colour table holds the path's colour and then white; the image
// descriptor and data bytes after the table are fixed.
std::string gif(unsigned r, unsigned g, unsigned b) {
    std::string s = "GIF89a";
    put16le(s, 1);
    put16le(s, 1);
    s += '\x80';  // global colour table of 2 entries
    s += '\0';
    s += '\0';
    s += static_cast<char>(r);
    s += static_cast<char>(g);
    s += static_cast<char>(b);
    s += std::string("\xFF\xFF\xFF", 3);
    s += std::string("\x2C\0\0\0\0\x01\0\x01\0\0", 10);
    s += std::string("\x02\x02\x44\x01\0", 5);
    s += '\x3B';
    return s;
}

// Each row holds 3 bytes per pixel, padded up to a multiple of 4: width 3 gives 9 bytes, padded to
// 12.
std::string bmp(unsigned w, unsigned h, unsigned r, unsigned g, unsigned b) {
    const unsigned row = (w * 3 + 3) / 4 * 4;
    const unsigned pixels = row * h;
    std::string s = "BM";
    // 54 = 14-byte file header + 40-byte info header, so the pixels start right after the headers.
    put32le(s, 54 + pixels);
    put32le(s, 0);
    put32le(s, 54);
    put32le(s, 40);
    put32le(s, w);
    put32le(s, h);
    put16le(s, 1);
    put16le(s, 24);
    // Compression 0 (none). The fields after the image size are resolution and colour counts.
    put32le(s, 0);
    put32le(s, pixels);
    put32le(s, 2835);
    put32le(s, 2835);
    put32le(s, 0);
    put32le(s, 0);
    for (unsigned y = 0; y < h; ++y) {
        std::string line;
        for (unsigned x = 0; x < w; ++x) {
            // Pixels are stored blue, green, red. All rows are equal, so the bottom-up row order
            // of a positive height makes no difference.
            line += static_cast<char>(b);
            line += static_cast<char>(g);
            line += static_cast<char>(r);
        }
        line.resize(row, '\0');
        s += line;
    }
    return s;
}

}  // namespace

std::string placeholder_gif() {
    static const unsigned char BYTES[49] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x91, 0x00, 0x00,
        0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x21,
        0xF9, 0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x54, 0x01, 0x00, 0x3B};
    return std::string(reinterpret_cast<const char*>(BYTES), sizeof BYTES);
}

std::string not_found_page() {
    return "<html>\n<head><title>404 Not Found</title></head>\n<body>\n<h1>404 Not Found</h1>\n"
           "<p>The picture you asked for does not exist.</p>\n</body>\n</html>\n";
}

// The prefix tests come before the error rate, so missing and blank paths are never affected by
// picture_error_rate.
PictureOutcome picture_outcome(const SimConfig& config, const std::string& path) {
    if (path.rfind("/desc/missing/", 0) == 0) return PictureOutcome::not_found;
    if (path.rfind("/desc/blank/", 0) == 0) return PictureOutcome::placeholder;
    const double rate = config.knobs.picture_error_rate;
    if (rate > 0.0) {
        // The path's hash is reduced to one of a million steps in [0, 1). With rate 0.25 about a
        // quarter of the other paths get 404 pages, and the same seed and path always get the same
        // answer.
        const double roll =
            static_cast<double>(hash_text(config.seed ^ 0xB1Dull, path) % 1000000ull) / 1000000.0;
        if (roll < rate) return PictureOutcome::not_found;
    }
    return PictureOutcome::picture;
}

std::string picture_format(std::uint64_t seed, const std::string& path) {
    // "jpg" fills two of the five slots, so roughly two paths in five are served as JPEG.
    static const char* const FORMATS[] = {"jpg", "png", "gif", "bmp", "jpg"};
    return FORMATS[hash_text(seed, path) % 5];
}

std::string picture_bytes(std::uint64_t seed, const std::string& path) {
    // The seed is XORed with a constant, so this hash differs from picture_format's and the colour
    // does not follow the format.
    const std::uint64_t h = hash_text(seed ^ 0xC0105ull, path);
    // Red, green and blue come from the hash's low three bytes. PNG width is 4 to 8 at height 4,
    // BMP width is 2 to 4 at height 2, and JPEG grey comes from the fourth byte.
    const unsigned r = static_cast<unsigned>(h & 0xFF), g = static_cast<unsigned>((h >> 8) & 0xFF),
                   b = static_cast<unsigned>((h >> 16) & 0xFF);
    const std::string format = picture_format(seed, path);
    if (format == "png") return png(4 + static_cast<unsigned>(h % 5), 4, r, g, b);
    if (format == "gif") return gif(r, g, b);
    if (format == "bmp") return bmp(2 + static_cast<unsigned>(h % 3), 2, r, g, b);
    // The comment holds the path, so two JPEGs with the same grey still have different bytes.
    return jpeg(static_cast<unsigned>((h >> 24) & 0xFF), "sim " + path);
}

}  // namespace shelf::sim
