// The Windows program's picture decoder: it has no decoding library, so
// every picture other than an accepted BMP (which never comes here) is
// refused with the reason.
#include "analysis/picture_decoder.h"

namespace orvan {

Status DecodePicture(const uint8_t* /*bytes*/, size_t /*length*/, const FitSettings& /*settings*/,
                     DecodedPicture* /*picture*/) {
  return Failed(Outcome::kCannotConvert, std::string("the Windows program reads only ") +
                                             kWindowsPictures + "; no other format or size");
}

}  // namespace orvan
