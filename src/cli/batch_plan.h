// What the command knows of a batch before it converts any file: the settings
// every file is converted with, how many files go side by side, and where
// each file's image goes and what it would replace.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/options.h"
#include "conversion/job.h"

namespace orvan {

// What the command knows of each file before it is converted.
struct FilePlan {
  // The last earlier file whose image is this one's, or -1: this one waits
  // for it, and its result tells whose picture the image holds by then.
  int before = -1;
  std::string image;  // the screen image's name, empty when the name is refused
  // The files the image goes into: the image, or an interlaced frame's two
  // pages (named after it); empty as `image` is.
  std::vector<std::string> files;
  std::string replaced;     // a file given here that the image or its preview would replace
  std::string replaced_by;  // which of the two that is
};

// What every file of a batch is converted with, and what is known of each
// file before it is.
struct BatchPlan {
  int64_t memory_budget = 0;
  ConversionOptions options;
  EncoderSettings encoder;
  PictureSettings picture;
  int workers = 1;
  std::vector<FilePlan> files;
  std::string folder_refusal;  // the -o folder could not be made: every file's line
};

BatchPlan PlanBatch(const ConvertArguments& args);

// The files given, each under the file it is now and under the place its
// name puts it, with its index: an output that is one of them, by either,
// would destroy it (also a hard link, or a name that is only spelt another
// way).
class GivenFiles {
 public:
  explicit GivenFiles(const std::vector<std::string>& files);

  // The index of the file given that writing `output` would replace, or -1.
  // An output that is a symbolic link is replaced itself, not its target.
  int Replaced(const std::string& output) const;

 private:
  std::map<std::string, int> keys_;
};

// Whether two names lead to one file (also through links or another spelling).
bool SameFile(const std::string& a, const std::string& b);

bool EndsInWhiteSpace(const std::string& file);

// The file's length, or -1 when it cannot be told.
int64_t FileSize(const std::string& file);

}  // namespace orvan
