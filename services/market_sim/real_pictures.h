#pragma once

// Real pictures for the simulator's image host (knob `real_pictures`): gallery-sized JPEGs
// with EXIF data (camera and GPS position), a PNG with transparency, a still and an animated
// GIF, and the small things descriptions carry (a spacer line, a tracking pixel, an icon).
// Made once per process on first use, the same bytes every time. The encoders are also the
// tests' source of real pictures.

#include <cstdint>
#include <string>
#include <vector>

namespace shelf::sim {

struct RealPicture {
    std::string name;  ///< what it is, such as "gallery-800.jpg"
    std::string bytes;
    std::string content_type;
    int width = 0;
    int height = 0;
    bool gallery = false;  ///< fit for a gallery (main and sales-value pictures)
};

/// Every real picture, made on first use (thread-safe).
const std::vector<RealPicture>& real_pictures();

/// The real picture the image host answers for `path`: gallery paths get gallery pictures,
/// description paths ("/desc/", "/mdesc/") any of them; chosen by seed and path, so two paths
/// may well get the same bytes.
const RealPicture& real_picture_for(std::uint64_t seed, const std::string& path);

/// A JPEG of `width`×`height` whose colours run from `r`,`g`,`b` across it (never white), with
/// an EXIF block naming a camera and a GPS position when `exif` is true, and a comment.
std::string real_jpeg(int width, int height, unsigned r, unsigned g, unsigned b, bool exif);
/// A PNG of `width`×`height`; with `alpha` its left half is transparent.
std::string real_png(int width, int height, unsigned r, unsigned g, unsigned b, bool alpha);
/// A GIF of `frames` frames (more than one: animated, looping), two colours in stripes.
std::string real_gif(int width, int height, int frames);
/// The EXIF segment (APP1) that `real_jpeg` puts after the start of the picture.
std::string exif_segment();

}  // namespace shelf::sim
