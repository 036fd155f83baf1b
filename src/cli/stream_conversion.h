// A conversion whose picture or image is not where the job has them: the
// picture read from standard input ("-"), the image written to standard
// output ("-o -") or into another folder ("-o DIR"), with the same stages,
// writing and results as the job that converts a file beside itself.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "conversion/job.h"

namespace orvan {

struct StreamConversion {
  StatusText text;      // the job's text: kMsgFinished when the image was written
  ConversionReport report;
  int64_t size_in = 0;  // bytes of the picture
  bool measured = false;
  double psnr = 0;      // with `measure`, once written
};

// Converts the picture at `path` ("-": all of `in`) and writes the image to
// the file `image_path`, or for "-" to `image_out`. A failing read of `in`
// or write to `image_out` raises FileError, as the file layer does.
StreamConversion ConvertThroughStreams(Workspace& workspace, const std::string& path,
                                       std::istream& in, const std::string& image_path,
                                       std::ostream& image_out, const ConversionOptions& options,
                                       const EncoderSettings& encoder, bool measure);

}  // namespace orvan
