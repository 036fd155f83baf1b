#include "cli/batch_plan.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#endif
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "cli/file_identity.h"
#include "encoder/best/best_rule.h"
#include "encoder/standard/fast_encoder.h"
#include "format/path_text.h"
#include "output/screen_file.h"
#include "platform/memory_budget.h"
#include "preview/preview_image.h"

namespace orvan {

GivenFiles::GivenFiles(const std::vector<std::string>& files) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i] == "-") continue;
    const std::string file = FileIdentity(files[i], true);
    if (!file.empty()) keys_.try_emplace("file " + file, static_cast<int>(i));
    keys_.try_emplace("place " + PlaceIdentity(files[i]), static_cast<int>(i));
  }
}

int GivenFiles::Replaced(const std::string& output) const {
  auto it = keys_.find("place " + PlaceIdentity(output));
  if (it != keys_.end()) return it->second;
  const std::string file = FileIdentity(output, false);
  if (file.empty()) return -1;
  it = keys_.find("file " + file);
  return it != keys_.end() ? it->second : -1;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  const std::filesystem::path ca = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const std::filesystem::path cb = std::filesystem::weakly_canonical(b, error);
  return !error && ca == cb;
}

bool EndsInWhiteSpace(const std::string& file) {
  return TrimTrailingWhiteSpace(file).size() != file.size();
}

int64_t FileSize(const std::string& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? -1 : static_cast<int64_t>(size);
}

namespace {

// Where the image of `path` goes: "-" for standard output, empty for a name
// that is refused before any file is touched.
std::string PlannedImage(const std::string& path, const PictureSettings& picture,
                         ScreenMode screen_mode) {
  if (picture.output_dir == "-") return "-";
  if (EndsInWhiteSpace(path) || (picture.strict && !HasBmpSuffix(path))) return {};
  return PlannedImagePath(path, ConversionOptions{.screen = screen_mode}, picture);
}

// A file whose image or preview would be one of the files given is refused.
// Files of one batch that would write one screen image take turns in
// command-line order: once one has written it, a later file of another
// picture is refused, naming it, so that no image silently holds the last of
// several pictures. The images are compared as places (the folder as a
// file, and the name), whatever the spelling.
std::vector<FilePlan> PlanFiles(const std::vector<std::string>& files,
                                const PictureSettings& picture, ScreenMode screen_mode,
                                bool with_preview) {
  std::vector<FilePlan> plans(files.size());
  const GivenFiles given(files);
  std::map<std::string, int> last;
  for (size_t i = 0; i < files.size(); ++i) {
    FilePlan& plan = plans[i];
    plan.image = PlannedImage(files[i], picture, screen_mode);
    if (plan.image.empty() || plan.image == "-") continue;
    if (picture.fit.lines > kScreenLines) {
      plan.files = {PageImagePath(plan.image, 0), PageImagePath(plan.image, 1)};
    } else {
      plan.files = {plan.image};
    }
    std::vector<std::string> outputs = plan.files;
    if (with_preview) outputs.push_back(PreviewPngName(plan.files.front()));
    for (const std::string& output : outputs) {
      const int replaced = given.Replaced(output);
      if (replaced >= 0 && plan.replaced.empty()) {
        plan.replaced = files[replaced];
        plan.replaced_by = output;
      }
    }
    const auto [it, inserted] = last.try_emplace(PlaceIdentity(plan.image), static_cast<int>(i));
    if (!inserted) plan.before = std::exchange(it->second, static_cast<int>(i));
  }
  return plans;
}

// How many files may be converted at once with the descriptors the process
// may still open: each holds up to four (its picture, the image's folder, the
// image it replaces and the new one), and two stay spare (the decoder's
// libraries are opened one at a time as it loads). A low limit (ulimit -n 8)
// failed most of a batch with cannot-open.
int FilesForDescriptors() {
#ifndef _WIN32
  constexpr int kPerFile = 4;
  constexpr int kSpare = 2;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(kPerFile) * kMaxThreads + 256) {
    return kMaxThreads;
  }
  const int most = static_cast<int>(limit.rlim_cur);
  int open = 0;
  for (int fd = 0; fd < most; ++fd) open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  return std::max(1, (most - open - kSpare) / kPerFile);
#else
  return kMaxThreads;
#endif
}

}  // namespace

BatchPlan PlanBatch(const ConvertArguments& args) {
  BatchPlan plan;
  plan.options = MakeConversionOptions(args.screen == 12, args.halftone, args.bsave);
  plan.options.interlace = args.lines > kScreenLines;
  plan.memory_budget = args.memory_budget > 0 ? args.memory_budget : DefaultMemoryBudget();
  const int threads = ResolveThreadCount(args.threads);
  plan.workers = std::min({threads, static_cast<int>(args.files.size()), FilesForDescriptors()});
  plan.encoder.kind = args.encoder;
  plan.encoder.threads = std::max(1, threads / plan.workers);
  plan.encoder.quality = args.quality;
  std::copy(args.weights.begin(), args.weights.end(), plan.encoder.best.weight);
  plan.encoder.best.dither = DitherFromStrength(args.dither);
  plan.encoder.palette_dots = !args.palette_dots      ? PaletteDots::kNone
                              : args.palette_in_image ? PaletteDots::kInImage
                                                      : PaletteDots::kFileBeside;
  PictureSettings& picture = plan.picture;
  picture.output_dir = args.output_dir;
  picture.keep_pixels = args.preview || args.stats;
  picture.strict = args.strict;
  picture.fit.mode = args.fit;
  picture.fit.enlarge = args.enlarge;
  picture.fit.aspect = args.pixel_aspect;
  picture.fit.lines = args.lines;
  std::copy(args.background.begin(), args.background.end(), picture.fit.background);
  picture.adjustments = args.adjustments;
  plan.files = PlanFiles(args.files, picture, plan.options.screen, args.preview);
  return plan;
}

}  // namespace orvan
