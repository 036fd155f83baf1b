// A conversion through the standard streams: the picture read from standard
// input ("-") and/or the image written to standard output ("-o -"), with the
// same stages and results as the job that converts file to file.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "conversion/job.h"

namespace orvan {

struct StreamConversion {
  StatusText text;  // the job's text: kMsgFinished when the image was written
  ConversionReport report;
  int64_t size_in = 0;  // bytes of the picture
  bool measured = false;
  double psnr = 0;  // with `measure`, once written
  bool stopped = false;  // a stop signal ended the wait for the picture
};

// Converts the picture at `path` ("-": all of `in`, read through its
// descriptor `in_fd` where there is one, so that a stop signal ends the
// wait) and writes the image to `image_out` (the report's output_path is
// then "-"). A failing read of `in` or write to `image_out` raises
// FileError, as the file layer does.
StreamConversion ConvertThroughStreams(Workspace& workspace, const std::string& path,
                                       std::istream& in, int in_fd, std::ostream& image_out,
                                       const ConversionOptions& options,
                                       const EncoderSettings& encoder,
                                       const PictureSettings& picture, bool measure);

}  // namespace orvan
