#include "cli/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/picture_decoder.h"
#ifndef _WIN32
#include "analysis/picture_child.h"
#endif
#include "analysis/source_image.h"
#include "cli/batch_plan.h"
#include "cli/file_report.h"
#include "cli/input_wait.h"
#include "cli/messages.h"
#include "cli/outcome_key.h"
#include "cli/progress.h"
#include "cli/stream_conversion.h"
#include "conversion/figures.h"
#include "conversion/job.h"
#include "platform/joining_thread.h"
#include "platform/memory_budget.h"
#include "preview/preview_image.h"

namespace orvan {
namespace {

using Clock = std::chrono::steady_clock;

// Writes the preview and gives the figures of one finished conversion, from
// the pixels and the lines the job kept; false when one of them could not be
// made, with *failed set when the system failed on the preview's file.
bool WritePreviewAndFigures(const ConvertArguments& args, const std::string& file,
                            ScreenMode screen_mode, const ConversionReport& report, Status* failed,
                            FileResult& result) {
  if (!args.preview && !args.stats) return true;
  bool ok = true;
  if (args.preview) {
    RgbPicture shown;
    if (!report.screen_lines.empty()) {
      DecodeScreenLines(report.screen_lines.data(), report.h, screen_mode, &shown,
                        report.has_palette ? &report.palette : nullptr);
    }
    const std::string png = PreviewPngName(report.output_path);
    const PreviewResult written =
        WritePng(args.scale == 1 ? shown : ScalePicture(shown, args.scale), png);
    if (written.error == PreviewError::kNone) {
      AddLine(result, false, file, TrFormat("preview %s", {png}));
      result.record["preview"] = png;
    } else if (written.file.system_failure()) {
      *failed = written.file;
      return false;
    } else {
      const std::string text = TranslatedResult(written);
      AddLine(result, true, png, text);
      result.record["preview_error"] = text;
      ok = false;
    }
  }
  if (args.stats) {
    // Against the source's own 8-bit colours, or a decoded picture as fitted.
    const ConversionFigures figures = MeasureConversion(report, screen_mode);
    AddLine(result, false, file,
            TrFormat("PSNR %s dB, weighted error %s",
                     {FormatPsnr(figures.psnr), std::to_string(figures.weighted_error)}));
    // JSON has no infinity: equal pictures give null.
    result.record["psnr"] = std::isinf(figures.psnr) ? Json(nullptr) : Json(figures.psnr);
    result.record["weighted_error"] = figures.weighted_error;
  }
  return ok;
}

// What settles a file before it is converted, or nothing: its name, the
// files its image would replace, an earlier file of the same image, an image
// that --no-clobber keeps, a -o folder that could not be made.
std::optional<EarlyAnswer> AnswerBeforeConverting(const ConvertArguments& args,
                                                  const std::string& file, const FilePlan& plan,
                                                  int owner, const std::vector<std::string>& files,
                                                  const std::string& folder_refusal) {
  if (EndsInWhiteSpace(file))
    return EarlyAnswer{false, kOutcomeNameRefused, TrailingWhiteSpaceRefusal(), {}};
  if (!plan.replaced.empty()) {
    return EarlyAnswer{false, kOutcomeImageIsInput,
                       TrFormat("not converted: its output %s would replace %s, a file given here",
                                {plan.replaced_by, plan.replaced}),
                       plan.image};
  }
  // The same picture under another name writes the same bytes again.
  if (owner >= 0 && !SameFile(files[owner], file)) {
    return EarlyAnswer{
        false, kOutcomeSameImage,
        TrFormat("not converted: %s writes the same image %s", {files[owner], plan.image}),
        plan.image};
  }
  std::error_code error;
  for (const std::string& image : args.no_clobber ? plan.files : std::vector<std::string>{}) {
    if (std::filesystem::exists(std::filesystem::symlink_status(image, error))) {
      return EarlyAnswer{true, kOutcomeKept, TrFormat("%s exists; kept as it is", {image}), image};
    }
  }
  if (!folder_refusal.empty()) {
    // The image cannot be made where it was to go: the job's own outcome.
    return EarlyAnswer{false, OutcomeKey(Outcome::kCannotCreate), folder_refusal, plan.image};
  }
  return std::nullopt;
}

// One file in the workspace of the thread that converts it; `owner` is the
// earlier file whose picture its image holds, or -1, and `folder_refusal`
// the line of a batch whose -o folder could not be made.
FileResult ConvertOne(Workspace& workspace, const ConvertArguments& args, const CommandStreams& io,
                      const std::string& file, const FilePlan& plan, int owner,
                      const std::vector<std::string>& files, const ConversionOptions& options,
                      const EncoderSettings& encoder, const PictureSettings& picture,
                      const std::string& folder_refusal) {
  if (const std::optional<EarlyAnswer> early =
          AnswerBeforeConverting(args, file, plan, owner, files, folder_refusal)) {
    return Answered(file, *early);
  }
  FileResult result;
  result.record["input"] = file;
  const Clock::time_point start = Clock::now();
  try {
    ConversionReport report;
    FileSource named(file);
    StandardInputSource standard_input(io.in, io.in_fd);
    FileSink file_sink;
    StreamSink stream_sink(io.out);
    const bool from_input = picture.output_dir == "-" && file == "-";
    PictureSource& source = from_input ? static_cast<PictureSource&>(standard_input) : named;
    ImageSink& sink = picture.output_dir == "-" ? static_cast<ImageSink&>(stream_sink) : file_sink;
    const Status status =
        Convert(workspace, ConversionRequest{options, encoder, picture}, source, sink, &report);
    if (standard_input.stopped()) {
      result.stopped = true;
      return result;
    }
    if (status.system_failure())
      return SystemFailure(file, status.path, status.reason, std::move(result));
    const int64_t size_in = report.outcome == Outcome::kFinished ? report.source_length : -1;
    result.converted = report.outcome == Outcome::kFinished;
    result.wrote_image = result.converted;
    const std::string message = TranslatedResult(status);
    AddLine(result, !result.converted, file, message);
    SetOutcome(result, OutcomeKey(report.outcome), message);
    if (!report.output_path.empty()) result.record["output"] = report.output_path;
    if (!report.second_page_path.empty()) {
      // An interlaced frame: "output" is its page 0, and both pages are named.
      result.record["pages"] = Json::array({report.output_path, report.second_page_path});
      AddLine(result, false, file,
              TrFormat("interlaced: page 0 (the even lines) %s, page 1 (the odd lines) %s",
                       {report.output_path, report.second_page_path}));
    }
    if (!report.palette_path.empty()) {
      AddLine(result, false, file, TrFormat("palette %s", {report.palette_path}));
      result.record["palette"] = report.palette_path;
    }
    // Beyond the picture's checks, only its length refuses a picture unsaid.
    if (report.why.empty() && report.outcome == Outcome::kCannotConvert && !picture.strict) {
      report.why = TooLarge(file == "-" ? -1 : FileSize(file));
    }
    if (!report.why.empty()) {
      AddLine(result, true, file, report.why);
      result.record["why"] = report.why;
    }
    if (result.converted && report.decoded) {
      const std::string fit = DescribeFit(report);
      AddLine(result, false, file, fit);
      result.record["fit"] = fit;
      result.record["source_width"] = report.source_w;
      result.record["source_height"] = report.source_h;
    }
    if (result.converted) {
      result.details =
          Details(file, report, size_in, options.bsave_header, encoder,
                  std::chrono::duration<double>(Clock::now() - start).count(), result.record);
      Status failed;
      result.converted =
          WritePreviewAndFigures(args, file, options.screen, report, &failed, result);
      // The preview is this front end's own file.
      if (failed.system_failure())
        return SystemFailure(file, failed.path, failed.reason, std::move(result));
    }
  } catch (const std::bad_alloc&) {
    // The image may be written; the preview or the figures found no memory.
    return NoMemory(file);
  }
  result.record["ok"] = result.converted;
  return result;
}

// What of this process's address space a picture whose decode takes `peak`
// takes: in the helper process, its file's bytes and the dots that come back.
int64_t AddressTakenHere(int64_t peak, int64_t length) {
#ifndef _WIN32
  if (DecodesInHelper()) return length + kHelperAnswerRoom;
#else
  (void)length;
#endif
  return peak;
}

// What converting `file` takes at its peak, from its first bytes: a file
// that cannot be opened or read here costs nothing, and its conversion then
// says why.
FileCost EstimatedPeak(const std::string& file, const PictureSettings& picture) {
  const int64_t length = FileSize(file);
  if (length < 0) return {};
  // An accepted BMP is converted as it is, never decoded: its bytes and the
  // encoder's copy. It is read whole to tell.
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> head(length <= kMaxSourceLength ? static_cast<size_t>(length) : kHeadLength);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const auto got = static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
  PictureSize size;
  if (picture.strict || (length <= kMaxSourceLength && got == static_cast<size_t>(length) &&
                         AcceptSourceImage(head.data(), static_cast<int32_t>(length), &size))) {
    return {2 * length, 2 * length};
  }
  const int64_t peak = EstimateDecodingPeak(head.data(), got, length) + DecoderAddressReserve();
  return {peak, AddressTakenHere(peak, length)};
}


// A new workspace, or null when there is no memory for one.
std::unique_ptr<Workspace> NewWorkspace() {
  try {
    return std::make_unique<Workspace>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}


// The results of a batch as the workers hand them in, file by file.
class BatchResults {
 public:
  explicit BatchResults(size_t files)
      : results_(files), done_(files, 0), started_(files, 0), owners_(files, -1) {}

  // `owner`: the file whose picture file i's image holds once it is done, or -1.
  void Put(int i, FileResult result, bool started, int owner) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      results_[i] = std::move(result);
      started_[i] = started ? 1 : 0;
      owners_[i] = owner;
      done_[i] = 1;
      ++done_count_;
    }
    finished_.notify_all();
  }

  // Waits until file i is done and gives the owner it left its image with.
  int OwnerAfter(int i) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&]() { return done_[i] != 0; });
    return owners_[i];
  }

  // Waits until file i is done or more files are done than *shown, and sets
  // *shown to the files done. Once file i is done, hands over its result and
  // returns true; *started tells whether it was converted at all.
  bool TakeOrProgress(int i, int* shown, FileResult* result, bool* started) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&]() { return done_[i] != 0 || done_count_ != *shown; });
    *shown = done_count_;
    if (done_[i] == 0) return false;
    *result = std::move(results_[i]);
    *started = started_[i] != 0;
    return true;
  }

 private:
  std::vector<FileResult> results_;
  std::vector<char> done_;
  std::vector<char> started_;
  std::vector<int> owners_;
  int done_count_ = 0;
  std::mutex mutex_;
  std::condition_variable finished_;
};

// The workers of a batch: each, with its own workspace, takes the next file
// in command-line order, so a file only ever waits for an earlier one, which
// is already being converted. After a stop signal no file is started.
struct BatchWork {
  const ConvertArguments& args;
  const CommandStreams& io;
  const BatchPlan& plan;
  BatchResults& results;
  MemoryBudget& budget;
  std::atomic<int> next_file{0};
  std::atomic<bool> some_worker_has_memory{false};

  // Admitted, with every allocation of this thread's own around it that fails
  // ending the file as no-memory; where even that text finds no memory the
  // file is a failure without a line.
  FileResult AdmittedOrNoMemory(Workspace& workspace, int i, int owner) {
    try {
      return Admitted(workspace, i, owner);
    } catch (const std::bad_alloc&) {
    }
    try {
      return NoMemory(args.files[i]);
    } catch (const std::bad_alloc&) {
      return {};
    }
  }

  // File i, converted once its estimated peak fits in the budget.
  FileResult Admitted(Workspace& workspace, int i, int owner) {
    const std::string& file = args.files[i];
    const FileCost cost = file == "-" ? FileCost{} : EstimatedPeak(file, plan.picture);
    const auto stopped = []() { return StopSignal().load() != 0; };
    switch (budget.Admit(cost, stopped)) {
      case MemoryBudget::Admission::kNeverFits:
        return OverTheBudget(file, cost, budget.RoomAlone(), budget.budget());
      case MemoryBudget::Admission::kStopped: {
        FileResult result;
        result.stopped = true;
        return result;
      }
      case MemoryBudget::Admission::kAdmitted:
        break;
    }
    struct Release {
      MemoryBudget& budget;
      FileCost cost;
      ~Release() { budget.Release(cost); }
    } release{budget, cost};
    return ConvertOne(workspace, args, io, file, plan.files[i], owner, args.files, plan.options,
                      plan.encoder, plan.picture, plan.folder_refusal);
  }

  void Work() {
    const int file_count = static_cast<int>(args.files.size());
    std::unique_ptr<Workspace> workspace = NewWorkspace();
    // Without memory for a workspace of its own a worker leaves the files to
    // one that has it; when none has, each file is tried and told so.
    if (workspace) {
      some_worker_has_memory = true;
    } else if (some_worker_has_memory) {
      return;
    }
    for (int i = next_file.fetch_add(1); i < file_count; i = next_file.fetch_add(1)) {
      FileResult result;
      // Also a file that is not started passes the image's owner on, for a
      // later one that was started before the signal.
      const int before = plan.files[i].before;
      int owner = before >= 0 ? results.OwnerAfter(before) : -1;
      const bool start = StopSignal().load() == 0;
      if (start) {
        if (!workspace) workspace = NewWorkspace();
        result = workspace ? AdmittedOrNoMemory(*workspace, i, owner) : NoMemory(args.files[i]);
        if (result.wrote_image) owner = i;
      }
      const bool started = start && !result.stopped;
      results.Put(i, std::move(result), started, owner);
    }
  }
};

// Starts the workers and returns them still running; with one file, or when
// no worker can start, this thread converts the files before it returns.
std::vector<JoiningThread> StartBatch(BatchWork& batch) {
  std::vector<JoiningThread> pool;
  if (batch.args.files.size() > 1) {
    try {
      pool.reserve(static_cast<size_t>(batch.plan.workers));
      for (int i = 0; i < batch.plan.workers; ++i) pool.emplace_back([&batch]() { batch.Work(); });
    } catch (const std::system_error&) {
      // A worker that cannot start leaves its files to those that did.
    } catch (const std::bad_alloc&) {
    }
  }
  if (pool.empty()) batch.Work();
  return pool;
}

// Prints every file's result in command-line order, each as soon as it and
// all before it are done, with the progress line between; returns the exit
// status.
int PrintInOrder(const ConvertArguments& args, const CommandStreams& io, BatchResults& results) {
  const int file_count = static_cast<int>(args.files.size());
  // With the image on standard output, every line goes to standard error.
  std::ostream& out = args.output_dir == "-" ? io.err : io.out;
  ProgressLine progress(io.err, io.err_is_terminal && file_count > 1 && !args.quiet && !args.json,
                        file_count, [] { return TerminalColumns(2); });
  progress.Show(0);
  const ReportForm form{args.quiet, args.verbose, args.json};
  int status = 0;
  int shown = 0;
  int not_started = 0;
  for (int i = 0; i < file_count; ++i) {
    FileResult result;
    bool started = false;
    // Files finishing out of turn move the progress line on.
    while (!results.TakeOrProgress(i, &shown, &result, &started)) progress.Show(shown);
    if (!started) ++not_started;
    progress.Clear();
    PrintResult(form, result, out, io.err);
    progress.Show(shown);
    if (!result.converted) status = 1;
  }
  progress.Clear();
  if (const int signal_number = StopSignal().load(); signal_number != 0) {
    io.err << "orvan: "
           << TrFormat("stopped by signal %s; %s of %s files not converted",
                       {std::to_string(signal_number), std::to_string(not_started),
                        std::to_string(file_count)})
           << '\n';
    return 128 + signal_number;
  }
  return status;
}

}  // namespace

// The results are printed in the order of the command line as soon as each
// one and all before it are done.
int ConvertFiles(const ConvertArguments& args, const CommandStreams& io) {
  // The folder of -o is made, with those above it, once and before the
  // batch is planned, so that the images' names are read where they go.
  std::string folder_refusal;
  if (!args.output_dir.empty() && args.output_dir != "-") {
    const Status made = io.disk.MakeFolders(args.output_dir);
    if (!made.ok()) folder_refusal = FolderRefusal(args.output_dir, made);
  }
  BatchPlan plan = PlanBatch(args);
  plan.folder_refusal = std::move(folder_refusal);
  BatchResults results(args.files.size());
  MemoryBudget budget(plan.memory_budget);
  BatchWork batch{args, io, plan, results, budget};
  // The workers are joined on the way out, once everything is printed.
  const std::vector<JoiningThread> workers = StartBatch(batch);
  return PrintInOrder(args, io, results);
}

}  // namespace orvan
