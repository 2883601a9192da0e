// The picture processor of a build without an imaging library (Windows, until libvips is
// cross-built there): every picture is written as it was downloaded, and the settings say why.

#include "engine/stages/picture_processor.h"

namespace shelf {

namespace {

class UnavailablePictureProcessor : public PictureProcessor {
public:
    ProcessedPicture process(std::string_view, PictureRole) override { return {}; }
    Text watermark_problem() const override {
        return "picture processing is not part of this build: pictures are written as downloaded";
    }
};

}  // namespace

std::unique_ptr<PictureProcessor> make_picture_processor(const PictureSettings&) {
    return std::make_unique<UnavailablePictureProcessor>();
}

}  // namespace shelf
