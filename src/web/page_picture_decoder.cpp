// The picture decoder of the web page's module. The page decodes pictures
// with the browser's own decoders and hands their dots to the core
// (orvan_convert_pixels), so the module never reads a picture file other
// than an accepted BMP; the native decoder's library is not built for it.
#include "analysis/picture_decoder.h"

namespace orvan {

Status DecodePicture(const uint8_t* /*bytes*/, size_t /*length*/, const FitSettings& /*settings*/,
                     DecodedPicture* /*picture*/) {
  return Failed(Outcome::kCannotConvert,
                "pictures other than accepted BMPs are decoded by the page");
}

}  // namespace orvan
