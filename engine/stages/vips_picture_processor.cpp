// The picture processor on libvips: pictures are decoded with shrink-on-load where the format
// allows it and streamed through the pipeline in one pass, so a 3000×3000 JPEG never sits in
// memory whole. Every call runs on the calling worker's thread (the library's own thread pool
// is held at one thread: the job already has a worker per core and more).

#include <vips/vips8>

#include <algorithm>
#include <cctype>
#include <string>
#include <map>
#include <mutex>

#include "config/platform_paths.h"
#include "engine/stages/picture_processor.h"
#include "text/file_io.h"

namespace shelf {

namespace {

using vips::VError;
using vips::VImage;

/// Starts the library once per process. False when it cannot start (then every picture
/// counts as undecodable and is kept as downloaded).
bool library_ready() {
    // The once flag lets processors be built on several workers at the same time while the library
    // starts only once. If VIPS_INIT fails, `ready` stays false and is never retried, so every
    // later call reports the library as unavailable.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        if (VIPS_INIT("shelfmirror") != 0) return;
        vips_concurrency_set(1);
        // Each picture passes once: cached operations would only hold memory.
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        ready = true;
    });
    return ready;
}

// Three bands, used as the background by `on_white` and by the square padding. Both run after
// `as_srgb`, so 255 on each band is white.
const std::vector<double> WHITE = {255.0, 255.0, 255.0};

/// Owns a blob that borrows the caller's bytes for the length of one call.
class BorrowedBlob {
public:
    // The null free function means the blob never frees the bytes, so the caller's view must
    // outlive the blob. The destructor only drops the blob's reference.
    explicit BorrowedBlob(std::string_view bytes)
        : blob_(vips_blob_new(nullptr, bytes.data(), bytes.size())) {}
    ~BorrowedBlob() { vips_area_unref(VIPS_AREA(blob_)); }
    BorrowedBlob(const BorrowedBlob&) = delete;
    BorrowedBlob& operator=(const BorrowedBlob&) = delete;
    VipsBlob* get() const { return blob_; }

private:
    VipsBlob* blob_;
};

// Copies the saved picture into an owned `Bytes` before dropping the reference, so the result
// outlives the blob that the save call returned.
Bytes take_blob(VipsBlob* blob) {
    std::size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    Bytes out(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

/// Eight-bit sRGB, with or without alpha.
VImage as_srgb(VImage image) {
    // Both the watermark and every finished picture pass through here, so compositing and saving
    // always get eight-bit sRGB bands.
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR) image = image.cast(VIPS_FORMAT_UCHAR);
    return image;
}

VImage on_white(const VImage& image) {
    if (!image.has_alpha()) return image;
    // Flatten blends any alpha over white, and the cast keeps the result eight-bit. A picture
    // without alpha is returned as it is.
    return image.flatten(VImage::option()->set("background", WHITE)).cast(VIPS_FORMAT_UCHAR);
}

class VipsPictureProcessor : public PictureProcessor {
public:
    explicit VipsPictureProcessor(const PictureSettings& settings) : settings_(settings) {
        // When the library cannot start, `problem_` names it and no watermark is loaded, so
        // `has_watermark_` stays false.
        if (!library_ready()) {
            problem_ = "libvips";
            return;
        }
        if (!settings_.watermark.empty()) load_watermark();
    }

    ~VipsPictureProcessor() override {
        watermark_ = VImage();
        sized_.clear();
        // The library keeps per-thread buffers; this worker is done with them.
        vips_thread_shutdown();
    }

    Text watermark_problem() const override { return problem_; }

    // For example, a main picture with `square` 800 gets box 800 and is made square. A description
    // picture with `max_side` 0, no watermark, `keep` encoding and `min_side` 0 returns a default
    // result with empty bytes, without decoding anything.
    ProcessedPicture process(std::string_view bytes, PictureRole role) override {
        ProcessedPicture out;
        const bool square = role != PictureRole::description && settings_.square > 0;
        const int box = role == PictureRole::description ? settings_.max_side : settings_.square;
        const bool marked =
            has_watermark_ && (role == PictureRole::main ||
                               (role == PictureRole::description && settings_.watermark_description));
        const bool reencode = box > 0 || marked || settings_.encoding == PictureEncoding::jpeg;
        const bool measure = role == PictureRole::description && settings_.min_side > 0;
        if (!reencode && !measure) return out;
        if (!library_ready()) {
            out.outcome = PictureOutcome::undecodable;
            return out;
        }
        try {
            // Asking for a loader first turns unknown formats into `undecodable` without an
            // exception; the error clear drops the library's message.
            const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
            if (!loader) {
                vips_error_clear();
                out.outcome = PictureOutcome::undecodable;
                return out;
            }
            // This only reads the header: with sequential access nothing is decoded before the
            // pipeline below runs.
            VImage header = VImage::new_from_buffer(
                bytes.data(), bytes.size(), "",
                VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
            out.width = header.width();
            out.height = header.height();
            // A picture with several pages, such as a multi-frame GIF, comes back with its size
            // but no bytes.
            if (vips_image_get_n_pages(header.get_image()) > 1) {
                out.outcome = PictureOutcome::animated;
                return out;
            }
            // For example, with `min_side` 200 a 150×900 picture is left out, because its shorter
            // side is measured.
            if (measure && std::min(out.width, out.height) < settings_.min_side) {
                out.outcome = PictureOutcome::left_out;
                return out;
            }
            // A call that only measures ends here, with the size filled in and no bytes.
            if (!reencode) return out;
            // A description picture within the bound that nothing else touches stays as it came
            // (the bound only ever shrinks).
            if (role == PictureRole::description && !marked &&
                settings_.encoding == PictureEncoding::keep &&
                std::max(out.width, out.height) <= box)
                return out;

            // A loader such as "jpegload_buffer" marks the source as JPEG. With `keep`, any other
            // source is written as PNG; every other case writes JPEG.
            std::string loader_name(loader);
            for (char& c : loader_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const bool was_jpeg = loader_name.find("jpeg") != std::string::npos;
            const bool as_png = settings_.encoding == PictureEncoding::keep && !was_jpeg;
            VImage image;
            // Width and height are both `box`, so the picture fits inside box×box with its ratio
            // kept. `SIZE_DOWN` only shrinks, while `SIZE_BOTH` also enlarges squares: 400×200
            // with `square` 800 becomes 800×400, and `finish` then pads it to 800×800. A truncated
            // file throws and is counted as undecodable.
            if (box > 0) {
                BorrowedBlob blob(bytes);
                image = VImage::thumbnail_buffer(
                    blob.get(), box,
                    VImage::option()
                        ->set("height", box)
                        ->set("size", square ? VIPS_SIZE_BOTH : VIPS_SIZE_DOWN)
                        ->set("option_string", "fail_on=truncated"));
                // The pipeline reads the blob's bytes lazily: finish while they are ours.
                out.bytes = encode(finish(image, square, marked, as_png), as_png);
            } else {
                // Reached when there is no bound but a watermark or JPEG output is wanted: the
                // full-size decode is turned upright by its orientation tag.
                image = VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                                VImage::option()
                                                    ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                                    ->set("fail_on", VIPS_FAIL_ON_TRUNCATED))
                            .autorot();
                out.bytes = encode(finish(image, square, marked, as_png), as_png);
            }
            out.outcome = PictureOutcome::processed;
        } catch (const VError&) {
            vips_error_clear();
            // The width and height from the header, if it was read, survive the failure; the bytes
            // stay empty.
            out = ProcessedPicture{PictureOutcome::undecodable, {}, out.width, out.height};
        }
        return out;
    }

private:
    // A missing or empty file is thrown as a VError so it shares the failure path. There
    // `problem_` takes the watermark path and pictures are then processed without a mark.
    void load_watermark() {
        const std::optional<std::string> file = read_whole_file(path_from_text(settings_.watermark));
        try {
            if (!file || file->empty()) throw VError("no watermark file");
            VImage mark = as_srgb(VImage::new_from_buffer(*file, ""));
            // A mark without alpha gets a fully opaque band. The opacity then scales only that
            // band: 600 permille turns 255 into 153.
            if (!mark.has_alpha()) mark = mark.bandjoin_const({255.0});
            if (settings_.opacity_permille < 1000) {
                mark = mark.linear({1.0, 1.0, 1.0, settings_.opacity_permille / 1000.0},
                                   {0.0, 0.0, 0.0, 0.0})
                           .cast(VIPS_FORMAT_UCHAR);
            }
            watermark_ = mark.copy_memory();
            has_watermark_ = true;
        } catch (const VError&) {
            vips_error_clear();
            problem_ = settings_.watermark;
        }
    }

    /// The watermark scaled so that its longer side is the set share of `shorter`.
    const VImage& sized_watermark(int shorter) {
        // For example, a shorter side of 800 at 150 permille gives a 120-pixel target, and the
        // clamp keeps tiny pictures at 1 or more. The cache is emptied once it holds more than 32
        // sizes, to bound its memory.
        const int target = std::max(1, shorter * settings_.watermark_permille / 1000);
        auto found = sized_.find(target);
        if (found != sized_.end()) return found->second;
        if (sized_.size() > 32) sized_.clear();
        // Scaled by the longer side: a 400×100 mark with target 120 gets scale 0.3 and becomes
        // 120×30.
        const double scale =
            static_cast<double>(target) / std::max(watermark_.width(), watermark_.height());
        VImage sized = watermark_.resize(scale).copy_memory();
        return sized_.emplace(target, sized).first->second;
    }

    VImage draw_watermark(const VImage& image) {
        const int shorter = std::min(image.width(), image.height());
        const VImage& mark = sized_watermark(shorter);
        // The margin is 2% of the shorter side (16 for 800). `right` and `bottom` clamp to 0 when
        // the mark is wider or taller than the picture.
        const int margin = shorter / 50;
        const int right = std::max(0, image.width() - mark.width() - margin);
        const int bottom = std::max(0, image.height() - mark.height() - margin);
        int x = margin, y = margin;
        switch (settings_.watermark_position) {
            case WatermarkPosition::top_left: break;
            case WatermarkPosition::top_right: x = right; break;
            case WatermarkPosition::bottom_left: y = bottom; break;
            case WatermarkPosition::bottom_right: x = right; y = bottom; break;
            case WatermarkPosition::centre:
                x = std::max(0, (image.width() - mark.width()) / 2);
                y = std::max(0, (image.height() - mark.height()) / 2);
                break;
        }
        const bool had_alpha = image.has_alpha();
        VImage marked = image.composite2(mark, VIPS_BLEND_MODE_OVER,
                                         VImage::option()->set("x", x)->set("y", y));
        marked = marked.cast(VIPS_FORMAT_UCHAR);
        // The composite output carries alpha; a picture that had none keeps only its three colour
        // bands.
        if (!had_alpha) marked = marked.extract_band(0, VImage::option()->set("n", 3));
        return marked;
    }

    // Padding comes before the watermark, so the mark's corner is measured on the final square,
    // padding included. A PNG that is not squared keeps its alpha.
    VImage finish(VImage image, bool square, bool marked, bool as_png) {
        image = as_srgb(image);
        if (square || !as_png) image = on_white(image);
        if (square) {
            image = image.gravity(VIPS_COMPASS_DIRECTION_CENTRE, settings_.square,
                                  settings_.square,
                                  VImage::option()
                                      ->set("extend", VIPS_EXTEND_BACKGROUND)
                                      ->set("background", WHITE));
        }
        if (marked) image = draw_watermark(image);
        return image;
    }

    // The strip option drops metadata from both formats. JPEG quality comes from the settings, and
    // PNG uses compression 6.
    Bytes encode(const VImage& image, bool as_png) const {
        if (as_png) {
            return take_blob(image.pngsave_buffer(
                VImage::option()->set("strip", true)->set("compression", 6)));
        }
        return take_blob(image.jpegsave_buffer(
            VImage::option()->set("strip", true)->set("Q", settings_.jpeg_quality)));
    }

    PictureSettings settings_;
    Text problem_;
    VImage watermark_;
    bool has_watermark_ = false;
    std::map<int, VImage> sized_;
};

}  // namespace

// The processor is returned even when the library failed to start; `watermark_problem` then
// reports "libvips".
std::unique_ptr<PictureProcessor> make_picture_processor(const PictureSettings& settings) {
    return std::make_unique<VipsPictureProcessor>(settings);
}

}  // namespace shelf
