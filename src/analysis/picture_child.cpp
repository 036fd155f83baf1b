// Both sides of a decode in the helper process: the converter sends the
// file's bytes and the fit's settings over a socket that is the helper's
// standard input and output, and reads back the plan, the reason or the
// dots. The helper's standard error is a pipe of its own, whose last line
// says why it died when it dies (glib's "failed to allocate"). Each thread
// that decodes keeps its helper for the pictures that follow: starting one
// (loading libvips and its libraries) took some 23 ms of processor time a
// picture.
#include "analysis/picture_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orvan {
namespace {

// The word the helper is started with: run by hand without it, it says what
// it is for instead of waiting for work on its standard input.
constexpr const char* kServeWord = "--serve-orvan";

// Said for a file whose bytes the helper found no memory for (a short
// literal: it is what is left when nothing more can be allocated).
constexpr const char* kNoRoomForTheFile = "not enough memory to take the file into the decoder";

constexpr uint32_t kRequestMagic = 0x4F525651;  // "ORVQ"
constexpr uint32_t kAnswerMagic = 0x4F525641;   // "ORVA"

// The helper and the converter are built together; the layout is theirs.
struct Request {
  uint32_t magic = kRequestMagic;
  int32_t mode = 0;
  int32_t enlarge = 0;
  int32_t aspect_w = 1;
  int32_t aspect_h = 1;
  int32_t lines = 212;
  uint8_t background[3] = {};
  uint8_t unused[5] = {};  // no padding: every byte sent is set
  uint64_t length = 0;     // the file's bytes that follow
};
static_assert(std::has_unique_object_representations_v<Request>, "a request has no padding");

enum class Result : int32_t { kDecoded = 0, kRefused = 1, kNoMemory = 2 };

struct Answer {
  uint32_t magic = kAnswerMagic;
  Result result = Result::kRefused;
  int32_t source_w = 0;
  int32_t source_h = 0;
  int32_t plan[11] = {};
  uint32_t why_length = 0;  // the reason's bytes that follow, then the dots'
  uint32_t rgb_length = 0;
};
static_assert(std::has_unique_object_representations_v<Answer>, "an answer has no padding");

// The largest answer a decode can give: the dots of the whole screen and a
// reason of a few lines.
constexpr size_t kMaxWhy = 64 << 10;
constexpr size_t kMaxRgb = size_t{256} * 212 * 3;

void PlanToWire(const FitPlan& p, int32_t out[11]) {
  const int32_t fields[11] = {
      p.fitted ? 1 : 0, p.crop_x,  p.crop_y, p.crop_w, p.crop_h, p.w, p.h, p.x, p.y,
      p.screen_w,       p.screen_h};
  std::copy_n(fields, 11, out);
}

FitPlan PlanFromWire(const int32_t in[11]) {
  FitPlan p;
  p.fitted = in[0] != 0;
  p.crop_x = in[1];
  p.crop_y = in[2];
  p.crop_w = in[3];
  p.crop_h = in[4];
  p.w = in[5];
  p.h = in[6];
  p.x = in[7];
  p.y = in[8];
  p.screen_w = in[9];
  p.screen_h = in[10];
  return p;
}

Request RequestOf(const FitSettings& settings, size_t length) {
  Request request;
  request.mode = static_cast<int32_t>(settings.mode);
  request.enlarge = settings.enlarge ? 1 : 0;
  request.aspect_w = settings.aspect.w;
  request.aspect_h = settings.aspect.h;
  request.lines = settings.lines;
  std::copy_n(settings.background, 3, request.background);
  request.length = length;
  return request;
}

FitSettings SettingsOf(const Request& request) {
  FitSettings settings;
  settings.mode = static_cast<FitMode>(request.mode);
  settings.enlarge = request.enlarge != 0;
  settings.aspect = PixelAspect{request.aspect_w, request.aspect_h};
  settings.lines = request.lines;
  std::copy_n(request.background, 3, settings.background);
  return settings;
}

// ---- The helper's side.

enum class Read { kAll, kEnd, kShort };

// `count` bytes, or the end of the input before the first of them.
Read ReadExactly(int fd, void* data, size_t count) {
  auto* at = static_cast<uint8_t*>(data);
  bool first = true;
  while (count > 0) {
    const ssize_t got = ::read(fd, at, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return first && got == 0 ? Read::kEnd : Read::kShort;
    first = false;
    at += got;
    count -= static_cast<size_t>(got);
  }
  return Read::kAll;
}

bool WriteExactly(int fd, const void* data, size_t count) {
  const auto* at = static_cast<const uint8_t*>(data);
  while (count > 0) {
    const ssize_t put = ::write(fd, at, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

bool SendAnswer(int out, Result result, const DecodedPicture& picture, const std::string& why) {
  Answer answer;
  answer.result = result;
  answer.source_w = picture.source_w;
  answer.source_h = picture.source_h;
  PlanToWire(picture.plan, answer.plan);
  const std::string_view text = std::string_view(why).substr(0, kMaxWhy);
  answer.why_length = static_cast<uint32_t>(text.size());
  answer.rgb_length = result == Result::kDecoded ? static_cast<uint32_t>(picture.rgb.size()) : 0;
  return WriteExactly(out, &answer, sizeof answer) && WriteExactly(out, text.data(), text.size()) &&
         WriteExactly(out, picture.rgb.data(), answer.rgb_length);
}

// One request read from standard input, decoded here and answered.
Result Serve(const Request& request, DecodedPicture* picture, std::string* why, bool* read_whole) {
  try {
    std::vector<uint8_t> bytes(request.length);
    *read_whole = ReadExactly(STDIN_FILENO, bytes.data(), bytes.size()) == Read::kAll;
    if (!*read_whole) return Result::kRefused;
    Status status = DecodePictureHere(bytes.data(), bytes.size(), SettingsOf(request), picture);
    *why = std::move(status.reason);
    if (status.outcome == Outcome::kNoMemory) throw std::bad_alloc();
    return status.ok() ? Result::kDecoded : Result::kRefused;
  } catch (const std::bad_alloc&) {
    picture->rgb.clear();
    try {
      if (why->empty()) *why = kNoRoomForTheFile;
    } catch (const std::bad_alloc&) {
    }
    return Result::kNoMemory;
  }
}

// ---- The converter's side.

// Owns a descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The helper started on its own socket and error pipe, in a process group of
// its own (a Ctrl-C meant for us must not end the decodes we still finish),
// with no signal blocked or caught.
int Spawn(const std::string& helper, int socket, int error_pipe, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (const int error = posix_spawn_file_actions_init(&actions); error != 0) return error;
  if (const int error = posix_spawnattr_init(&attributes); error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return error;
  }
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  int error = posix_spawn_file_actions_adddup2(&actions, socket, STDIN_FILENO);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, socket, STDOUT_FILENO);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, error_pipe, STDERR_FILENO);
  if (error == 0) {
    error = posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
  if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
  if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (error == 0) {
    std::string program = helper;
    std::string word = kServeWord;
    char* argv[] = {program.data(), word.data(), nullptr};
    error = posix_spawn(pid, helper.c_str(), &actions, &attributes, argv, environ);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

constexpr size_t kKeptErrors = 4096;

// The length of the whole answer its first bytes announce, or 0 while they
// have not all come; SIZE_MAX for no answer of ours.
size_t AnswerLength(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < sizeof(Answer)) return 0;
  Answer answer;
  std::memcpy(&answer, bytes.data(), sizeof answer);
  if (answer.magic != kAnswerMagic || answer.why_length > kMaxWhy || answer.rgb_length > kMaxRgb) {
    return SIZE_MAX;
  }
  return sizeof answer + answer.why_length + answer.rgb_length;
}

// One helper process, kept between decodes.
class HelperProcess {
 public:
  HelperProcess() = default;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess() { Retire(); }

  // The helper at `path` from now on: one of another program is ended.
  void Use(const std::string& path) {
    if (path == path_) return;
    Retire();
    path_ = path;
  }
  bool running() const { return pid_ > 0; }

  // 0, or the system's error where it could not be started.
  int Start() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return errno;
    socket_.Reset(pair[0]);
    Descriptor theirs(pair[1]);
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return errno;
    errors_.Reset(pipe_ends[0]);
    Descriptor errors_out(pipe_ends[1]);
    return Spawn(path_, theirs.get(), errors_out.get(), &pid_);
  }

  enum class Exchanged { kAnswered, kEnded, kGarbled };

  // Sends the request and the file while it reads the answer and the errors
  // as they come, so that neither side ever waits on a full buffer of the
  // other. kEnded: the helper ended before its whole answer, and has been
  // reaped (*status); kGarbled: what came is no answer of ours.
  Exchanged Exchange(const Request& request, const uint8_t* bytes, std::vector<uint8_t>* answer,
                     int* status) {
    errors_said_.clear();
    const auto* header = reinterpret_cast<const uint8_t*>(&request);
    size_t sent = 0;
    const size_t total = sizeof request + request.length;
    uint8_t buffer[16384];
    for (;;) {
      const size_t expected = AnswerLength(*answer);
      if (expected == SIZE_MAX || (expected != 0 && answer->size() > expected))
        return Exchanged::kGarbled;
      if (expected != 0 && answer->size() == expected) return Exchanged::kAnswered;
      pollfd polled[2] = {
          {socket_.get(), static_cast<short>(POLLIN | (sent < total ? POLLOUT : 0)), 0},
          {errors_.get(), POLLIN, 0}};
      if (::poll(polled, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Exchanged::kGarbled;
      }
      if (sent < total && (polled[0].revents & POLLOUT) != 0) {
        const bool in_header = sent < sizeof request;
        const uint8_t* from = in_header ? header + sent : bytes + (sent - sizeof request);
        const size_t left = in_header ? sizeof request - sent : total - sent;
        const ssize_t put = ::send(socket_.get(), from, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) sent += static_cast<size_t>(put);
        // A refused send means the helper is gone; the read below sees it.
        if (put < 0 && errno != EAGAIN && errno != EINTR) sent = total;
      }
      if ((polled[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        const ssize_t got = ::recv(socket_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
          answer->insert(answer->end(), buffer, buffer + got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          *status = Ended();
          return Exchanged::kEnded;
        }
      }
      // An ended pipe leaves the poll (a descriptor of -1 is passed over).
      if ((polled[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0 &&
          !ReadErrors(buffer, sizeof buffer)) {
        errors_.Close();
      }
    }
  }

  // The end of what the helper wrote on its standard error in this decode.
  const std::string& errors_said() const { return errors_said_; }

  // Ends the helper (whatever it is doing) and reaps it.
  void Retire() {
    socket_.Close();
    errors_.Close();
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Reap();
  }

 private:
  // False once the pipe has ended.
  bool ReadErrors(uint8_t* buffer, size_t size) {
    const ssize_t got = ::read(errors_.get(), buffer, size);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    errors_said_.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
    if (errors_said_.size() > 2 * kKeptErrors)
      errors_said_.erase(0, errors_said_.size() - kKeptErrors);
    return true;
  }

  // The helper has closed its end of the socket: what it still says on its
  // standard error, then its wait status.
  int Ended() {
    socket_.Close();
    uint8_t buffer[4096];
    while (errors_.get() >= 0 && ReadErrors(buffer, sizeof buffer)) {
    }
    errors_.Close();
    return Reap();
  }

  int Reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return status;
  }

  std::string path_;
  pid_t pid_ = 0;
  Descriptor socket_;
  Descriptor errors_;
  std::string errors_said_;
};

// This thread's helper, started at its first decode and kept until the
// thread ends.
HelperProcess& KeptHelper(const std::string& path) {
  thread_local HelperProcess kept;
  kept.Use(path);
  return kept;
}

// Why the helper could not be started, from the system's error: a want of
// memory (or of processes) is the file's no-memory, anything else refuses it.
[[noreturn]] void NoMemory(std::string* why, const std::string& text) {
  *why = text;
  throw std::bad_alloc();
}

bool CannotStart(int error, std::string* why) {
  const std::string text =
      std::string("the picture decoder could not be started: ") + std::strerror(error);
  if (error == ENOMEM || error == EAGAIN) NoMemory(why, text);
  *why = text;
  return false;
}

// The last line of a text, or "".
std::string LastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  const size_t start = text.find_last_of('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// The helper's whole answer, taken apart: false when it does not hold
// together.
bool ReadAnswer(const std::vector<uint8_t>& bytes, Answer* answer, std::string* why,
                DecodedPicture* picture) {
  std::memcpy(answer, bytes.data(), sizeof *answer);
  const auto* text = reinterpret_cast<const char*>(bytes.data() + sizeof *answer);
  why->assign(text, answer->why_length);
  if (answer->result != Result::kDecoded) {
    return answer->result == Result::kRefused || answer->result == Result::kNoMemory;
  }
  picture->source_w = answer->source_w;
  picture->source_h = answer->source_h;
  picture->plan = PlanFromWire(answer->plan);
  const FitPlan& plan = picture->plan;
  if (plan.screen_w <= 0 || plan.screen_h <= 0 ||
      static_cast<size_t>(plan.screen_w) * static_cast<size_t>(plan.screen_h) * 3 !=
          answer->rgb_length) {
    return false;
  }
  const uint8_t* dots = bytes.data() + sizeof *answer + answer->why_length;
  picture->rgb.assign(dots, dots + answer->rgb_length);
  return true;
}

// The dynamic loader's words for a library it had no room to map, under the
// limit: the helper could not even start.
bool SaysMapFailed(const std::string& text) {
  return text.find("failed to map segment") != std::string::npos ||
         text.find("Cannot allocate memory") != std::string::npos;
}

// A helper that ended before its whole answer: on a signal (glib's abort
// when an allocation failed, which under a limit on the address space is
// what ends it), or by itself with the reason on its standard error.
bool NoAnswer(int status, const std::string& errors, std::string* why) {
  const std::string line = LastLine(errors);
  const std::string said = line.empty() ? "" : ": " + line;
  if (WIFSIGNALED(status)) {
    NoMemory(why, "not enough memory to decode it (the decoder ended on signal " +
                      std::to_string(WTERMSIG(status)) + said + ")");
  }
  if (SaysMapFailed(line))
    NoMemory(why, "the picture decoder could not be started: not enough memory" + said);
  *why = "the picture decoder could not be started" +
         (line.empty() ? ": it ended with status " + std::to_string(WEXITSTATUS(status)) : said);
  return false;
}

constexpr const char* kGarbled = "the picture decoder gave an answer that does not hold together";

}  // namespace

bool DecodePictureInHelper(const std::string& path, const uint8_t* bytes, size_t length,
                           const FitSettings& settings, DecodedPicture* picture, std::string* why) {
  HelperProcess& helper = KeptHelper(path);
  if (!helper.running()) {
    if (const int error = helper.Start(); error != 0) {
      helper.Retire();
      return CannotStart(error, why);
    }
  }
  // A helper is kept only after a whole answer that was not a want of
  // memory: after one, a fresh one starts with its whole address space.
  struct KeepOrRetire {
    HelperProcess& helper;
    bool keep = false;
    ~KeepOrRetire() {
      if (!keep) helper.Retire();
    }
  } after{helper};
  std::vector<uint8_t> answer_bytes;
  int status = 0;
  switch (helper.Exchange(RequestOf(settings, length), bytes, &answer_bytes, &status)) {
    case HelperProcess::Exchanged::kEnded:
      return NoAnswer(status, helper.errors_said(), why);
    case HelperProcess::Exchanged::kGarbled:
      *why = kGarbled;
      return false;
    case HelperProcess::Exchanged::kAnswered:
      break;
  }
  Answer answer;
  if (!ReadAnswer(answer_bytes, &answer, why, picture)) {
    *why = kGarbled;
    return false;
  }
  if (answer.result == Result::kNoMemory) throw std::bad_alloc();
  after.keep = true;
  return answer.result == Result::kDecoded;
}

int RunPictureHelper(int argc, char** argv) {
  static constexpr char kByHand[] =
      "orvan-picture-decoder: decodes pictures for orvan, which starts it; it is not run by hand\n";
  if (argc != 2 || std::string_view(argv[1]) != kServeWord) {
    (void)!::write(STDERR_FILENO, kByHand, sizeof kByHand - 1);
    return 2;
  }
  for (;;) {
    Request request;
    const Read read = ReadExactly(STDIN_FILENO, &request, sizeof request);
    if (read == Read::kEnd) return 0;  // the converter is done with us
    if (read != Read::kAll || request.magic != kRequestMagic) {
      (void)!::write(STDERR_FILENO, kByHand, sizeof kByHand - 1);
      return 2;
    }
    DecodedPicture picture;
    std::string why;
    bool read_whole = true;
    const Result result = Serve(request, &picture, &why, &read_whole);
    if (!read_whole) return 2;
    if (!SendAnswer(STDOUT_FILENO, result, picture, why)) return 2;
  }
}

}  // namespace orvan
