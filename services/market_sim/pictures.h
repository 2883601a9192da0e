#pragma once

// Picture bodies: small but real JPEG, PNG, GIF and BMP files, the 404 page and the 49-byte
// placeholder GIF that picture servers answer instead of a missing picture.

#include <cstdint>
#include <string>

#include "services/market_sim/sim_config.h"

namespace shelf::sim {

/// The transparent 1x1 GIF that stands for "no picture".
std::string placeholder_gif();

enum class PictureOutcome { picture, not_found, placeholder };

/// What the image host answers for `path`: paths under "/desc/missing/" are 404 pages,
/// paths under "/desc/blank/" the placeholder, and `picture_error_rate` turns a share of the
/// other paths (chosen by seed and path) into 404 pages.
PictureOutcome picture_outcome(const SimConfig& config, const std::string& path);

/// "jpg", "png", "gif" or "bmp": the format a path is served in (by seed and path).
std::string picture_format(std::uint64_t seed, const std::string& path);

/// The picture bytes for `path` in its format; colour and size vary with the path.
std::string picture_bytes(std::uint64_t seed, const std::string& path);

/// The body of the 404 page (it contains "404" before any zero byte).
std::string not_found_page();

}  // namespace shelf::sim
