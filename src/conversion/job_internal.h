// The job with the file layer's seams, for the tests.
#pragma once

#include <string_view>

#include "platform/file_access_internal.h"
#include "conversion/job.h"

namespace orvan {

// ConversionJob, the image written as `strategy` says (ConversionJob uses
// WriteStrategy{}).
StatusText ConversionJobWith(Workspace& workspace, std::string_view path_text,
                             const ConversionOptions& options, const EncoderSettings& encoder,
                             const PictureSettings& picture, ConversionReport* report,
                             const WriteStrategy& strategy);

}  // namespace orvan
