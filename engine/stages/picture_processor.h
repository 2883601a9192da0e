#pragma once

// Shaping one downloaded picture before it is written, behind a small interface so the core
// does not depend on the imaging library (vips_picture_processor.cpp holds the one
// implementation). A processor belongs to one worker thread; each call works on one picture
// and holds nothing of it afterwards.

#include <memory>

#include "config/picture_settings.h"
#include "text/gbk_text.h"

namespace shelf {

enum class PictureRole {
    main,         ///< gallery picture: squared, watermarked
    sales_value,  ///< sales-value swatch: squared
    description,  ///< description picture: bounded, optionally watermarked, may be left out
};

enum class PictureOutcome {
    unchanged,    ///< nothing to do for this role: the downloaded bytes stand
    processed,    ///< `bytes` hold the new picture (JPEG or PNG, without metadata)
    undecodable,  ///< the bytes are no picture the library can read
    animated,     ///< more than one frame: left as it is
    left_out,     ///< a description picture smaller than the least side
};

struct ProcessedPicture {
    PictureOutcome outcome = PictureOutcome::unchanged;
    Bytes bytes;     ///< with `processed` only
    int width = 0;   ///< of the downloaded picture, when it could be read
    int height = 0;
};

class PictureProcessor {
public:
    virtual ~PictureProcessor() = default;
    virtual ProcessedPicture process(std::string_view bytes, PictureRole role) = 0;
    /// Why the settings' watermark cannot be used (then none is drawn), or empty.
    virtual Text watermark_problem() const = 0;
};

/// The processor for `settings` (which must be active).
std::unique_ptr<PictureProcessor> make_picture_processor(const PictureSettings& settings);

}  // namespace shelf
