/*
 * Encodes the image host's real pictures. JPEGs and PNGs are made through libvips from generated
 * gradients, GIFs are written by hand with an uncompressed LZW stream, and a hand-built EXIF
 * segment is spliced into the JPEGs. ensure_library starts libvips once before either libvips
 * encoder runs. real_pictures builds the fixed set of nine pictures on its first call and keeps it
 * for the process. real_picture_for picks one picture from that set by hashing seed and path:
 * gallery paths choose among the five gallery pictures, and description paths choose among all
 * nine.
 */
#include "services/market_sim/real_pictures.h"

#include <vips/vips8>

#include <mutex>
#include <stdexcept>

#include "services/market_sim/world.h"

namespace shelf::sim {

namespace {

using vips::VImage;

// Little-endian writers for the TIFF data inside EXIF and for the GIF fields.
void put16le(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32le(std::string& s, std::uint32_t v) {
    put16le(s, v & 0xFFFF);
    put16le(s, v >> 16);
}

void ensure_library() {
    static std::once_flag once;
    // call_once runs the libvips setup once across threads. If the setup throws, the flag stays
    // unset and the next call tries again.
    std::call_once(once, [] {
        if (VIPS_INIT("market-sim") != 0) throw std::runtime_error("libvips does not start");
        // A maximum of 0 turns off libvips's operation cache, so no results are kept between
        // encodes.
        vips_cache_set_max(0);
    });
}

/// Pixels of a picture whose colours run across it from a base colour; never pure white.
std::vector<unsigned char> gradient(int width, int height, int bands, unsigned r, unsigned g,
                                    unsigned b, bool alpha_left_half) {
    // Bands are interleaved per pixel, and rows run top to bottom.
    std::vector<unsigned char> px(static_cast<std::size_t>(width) * height * bands);
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // 200u * x / width runs from 0 to 199 across a row, and % 240 keeps every channel at
            // 239 or below, so no pixel is white. Example: r 180 at the right edge of an 800-wide
            // image gives (180 + 199) % 240 = 139.
            px[i++] = static_cast<unsigned char>((r + 200u * x / width) % 240u);
            px[i++] = static_cast<unsigned char>((g + 200u * y / height) % 240u);
            px[i++] = static_cast<unsigned char>(b % 240u);
            // With alpha_left_half, the left half is fully transparent and the rest opaque;
            // without it, a fourth band is fully opaque.
            if (bands == 4) px[i++] = alpha_left_half && x < width / 2 ? 0 : 255;
        }
    }
    return px;
}

// Copies the encoded bytes into a string, then drops the blob's reference, so the caller holds
// only the string.
std::string take_blob(VipsBlob* blob) {
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    std::string out(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// The new image reads px in place, which is why px is passed by reference and must live in the
// caller until the image is saved. The copy only tags the pixels as sRGB.
VImage from_pixels(std::vector<unsigned char>& px, int width, int height, int bands) {
    return VImage::new_from_memory(px.data(), px.size(), width, height, bands,
                                   VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

/// A GIF image's data at the least code size (2): a clear code before every pixel keeps the
/// code table empty, so every code is 3 bits and no compression is needed.
std::string gif_image_data(const std::vector<unsigned char>& indexes) {
    std::string packed;
    std::uint32_t buffer = 0;
    int bits = 0;
    // Codes are packed least significant bit first, as GIF requires. Between calls, buffer holds
    // fewer than 8 pending bits.
    auto emit = [&](unsigned code) {
        buffer |= code << bits;
        bits += 3;
        while (bits >= 8) {
            packed += static_cast<char>(buffer & 0xFF);
            buffer >>= 8;
            bits -= 8;
        }
    };
    for (unsigned char index : indexes) {
        // A clear code (4) before each pixel resets the table, so every code stays 3 bits wide;
        // indexes must stay below 4 to be literal codes. One pixel becomes 4, the index and 5: 9
        // bits in 2 bytes.
        emit(4);  // clear
        emit(index);
    }
    emit(5);  // end of information
    // Flushes the last partial byte; its unused high bits are zero.
    if (bits > 0) packed += static_cast<char>(buffer & 0xFF);
    // The first byte is the minimum code size, 2.
    std::string out(1, '\x02');
    // The data goes in sub-blocks of at most 255 bytes, each preceded by its length; a zero-length
    // block ends them.
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::string block = packed.substr(at, 255);
        out += static_cast<char>(block.size());
        out += block;
    }
    out += '\0';
    return out;
}

}  // namespace

std::string exif_segment() {
    // TIFF structure, little-endian: IFD0 (make, model, GPS pointer), then the GPS IFD.
    std::string t = "II";
    put16le(t, 42);
    put32le(t, 8);
    // Each IFD entry is 12 bytes: tag, type, count, and either the value itself or an offset to
    // it.
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value) {
        put16le(t, tag);
        put16le(t, type);
        put32le(t, count);
        put32le(t, value);
    };
    // Each string is nine bytes including its terminating zero. That is too long for the 4-byte
    // value field, so the strings are stored after IFD0.
    const std::string make("ShelfSim\0", 9), model("Camera-7\0", 9);
    // IFD0 offsets: 8 header + 2 count + 3×12 entries + 4 next pointer = 50 for make, 50 + 9 = 59
    // for model, and 59 + 9 = 68 for the GPS IFD.
    put16le(t, 3);
    entry(0x010F, 2, 9, 50);
    entry(0x0110, 2, 9, 59);
    entry(0x8825, 4, 1, 68);
    put32le(t, 0);
    t += make + model;  // 50 and 59
    put16le(t, 5);      // GPS IFD at 68
    // Values of 4 bytes or fewer sit inside the entry itself, as here for the four version bytes
    // and the two-byte hemisphere letters.
    entry(0x0000, 1, 4, 0x00000202);
    entry(0x0001, 2, 2, 'N');
    // Latitude and longitude are 3 rationals (24 bytes) each. Latitude is at 68 + 2 + 5×12 + 4 =
    // 134 and longitude at 134 + 24 = 158.
    entry(0x0002, 5, 3, 134);
    entry(0x0003, 2, 2, 'E');
    entry(0x0004, 5, 3, 158);
    put32le(t, 0);
    // Numerator/denominator pairs for degrees, minutes and seconds: first latitude, then
    // longitude.
    for (std::uint32_t v : {31u, 1u, 14u, 1u, 0u, 1u, 121u, 1u, 28u, 1u, 0u, 1u}) put32le(t, v);
    // The APP1 body begins with the Exif identifier and two zero bytes, then the TIFF data.
    const std::string body = std::string("Exif\0\0", 6) + t;
    std::string segment = "\xFF\xE1";
    // The segment length is big-endian and counts its own two bytes, unlike the little-endian TIFF
    // data inside it.
    segment += static_cast<char>(((body.size() + 2) >> 8) & 0xFF);
    segment += static_cast<char>((body.size() + 2) & 0xFF);
    return segment + body;
}

std::string real_jpeg(int width, int height, unsigned r, unsigned g, unsigned b, bool exif) {
    ensure_library();
    std::vector<unsigned char> px = gradient(width, height, 3, r, g, b, false);
    VImage image = from_pixels(px, width, height, 3);
    std::string jpeg =
        take_blob(image.jpegsave_buffer(VImage::option()->set("Q", 90)->set("strip", true)));
    std::string extra;
    if (exif) extra += exif_segment();
    const std::string comment = "shelf-sim picture";
    extra += "\xFF\xFE";
    extra += static_cast<char>(((comment.size() + 2) >> 8) & 0xFF);
    extra += static_cast<char>((comment.size() + 2) & 0xFF);
    extra += comment;
    // The extra segments are spliced in right after the start-of-image marker, which is the first
    // two bytes.
    return jpeg.substr(0, 2) + extra + jpeg.substr(2);
}

std::string real_png(int width, int height, unsigned r, unsigned g, unsigned b, bool alpha) {
    ensure_library();
    const int bands = alpha ? 4 : 3;
    std::vector<unsigned char> px = gradient(width, height, bands, r, g, b, alpha);
    // With alpha the PNG has four bands and its left half is transparent; without alpha it has
    // three bands.
    return take_blob(from_pixels(px, width, height, bands)
                         .pngsave_buffer(VImage::option()->set("strip", true)));
}

std::string real_gif(int width, int height, int frames) {
    std::string s = "GIF89a";
    put16le(s, static_cast<unsigned>(width));
    put16le(s, static_cast<unsigned>(height));
    s += '\x80';  // a global colour table of two entries
    s += '\0';
    s += '\0';
    // The two colour table entries, three RGB bytes each.
    s += std::string("\x20\x60\xA0\xE0\x90\x30", 6);
    // When there is more than one frame, this application extension makes the animation loop.
    if (frames > 1) s += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int f = 0; f < frames; ++f) {
        s += std::string("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8);  // 0.1 s per frame
        s += '\x2C';
        put16le(s, 0);
        put16le(s, 0);
        put16le(s, static_cast<unsigned>(width));
        put16le(s, static_cast<unsigned>(height));
        // No local colour table and no interlacing, so the global table applies to every frame.
        s += '\0';
        std::vector<unsigned char> indexes;
        indexes.reserve(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                indexes.push_back(static_cast<unsigned char>(((x + y + f * 4) / 8) % 2));
        s += gif_image_data(indexes);
    }
    s += '\x3B';
    return s;
}

const std::vector<RealPicture>& real_pictures() {
    // The lambda builds the set on the first call. Static initialisation is thread-safe, so
    // concurrent first calls still build it once.
    static const std::vector<RealPicture> pictures = [] {
        std::vector<RealPicture> set;
        auto add = [&](std::string name, std::string bytes, std::string type, int w, int h,
                       bool gallery) {
            set.push_back({std::move(name), std::move(bytes), std::move(type), w, h, gallery});
        };
        add("gallery-800.jpg", real_jpeg(800, 800, 180, 40, 30, true), "image/jpeg", 800, 800,
            true);
        add("gallery-1200x900.jpg", real_jpeg(1200, 900, 20, 120, 60, true), "image/jpeg", 1200,
            900, true);
        add("tall-600x900.png", real_png(600, 900, 30, 60, 150, true), "image/png", 600, 900,
            true);
        add("wide-1600x1000.jpg", real_jpeg(1600, 1000, 90, 20, 160, true), "image/jpeg", 1600,
            1000, true);
        add("still-200x150.gif", real_gif(200, 150, 1), "image/gif", 200, 150, true);
        // The animated GIF, spacer, tracker and icon have gallery false, so only description paths
        // can get them.
        add("animated-120x90.gif", real_gif(120, 90, 2), "image/gif", 120, 90, false);
        add("spacer-750x6.png", real_png(750, 6, 200, 200, 200, false), "image/png", 750, 6,
            false);
        add("tracker-1x1.gif", real_gif(1, 1, 1), "image/gif", 1, 1, false);
        add("icon-24.png", real_png(24, 24, 10, 10, 10, true), "image/png", 24, 24, false);
        return set;
    }();
    return pictures;
}

const RealPicture& real_picture_for(std::uint64_t seed, const std::string& path) {
    const std::vector<RealPicture>& set = real_pictures();
    // Description paths start with /desc/ or /mdesc/ and choose among all nine pictures; any other
    // path chooses among the five with gallery set.
    const bool description = path.rfind("/desc/", 0) == 0 || path.rfind("/mdesc/", 0) == 0;
    std::vector<const RealPicture*> fit;
    for (const RealPicture& picture : set)
        if (description || picture.gallery) fit.push_back(&picture);
    // fit is never empty, because the fixed set includes gallery pictures. The modulo choice maps
    // many paths onto few pictures, so different paths often share bytes.
    return *fit[hash_text(seed ^ 0x5EA1ull, path) % fit.size()];
}

}  // namespace shelf::sim
