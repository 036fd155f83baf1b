// The tests' way to run a conversion file to file and read how it ended as
// the text the command line shows for it (the message, then any reason; the
// system's own text for a failure of the system part-way).
#pragma once

#include <string>
#include <string_view>

#include "conversion/job.h"
#include "status_text.h"

namespace orvan::testing {

inline ConversionRequest Request(const ConversionOptions& options,
                                 const EncoderSettings& encoder = EncoderSettings{},
                                 const PictureSettings& picture = PictureSettings{}) {
  return ConversionRequest{options, encoder, picture};
}

// `path` through the file layer into the image file beside it (or into the
// request's folder), or into `sink` when one is given.
inline std::string ConvertFileText(Workspace& workspace, std::string_view path,
                                   const ConversionRequest& request,
                                   ConversionReport* report = nullptr, ImageSink* sink = nullptr) {
  FileSource source(path);
  FileSink file_sink;
  const Status status =
      Convert(workspace, request, source, sink != nullptr ? *sink : file_sink, report);
  return status.ok() ? MessageOf(status) : TextOf(status);
}

}  // namespace orvan::testing
