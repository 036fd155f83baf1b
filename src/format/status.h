// The outcomes of the core's operations, their messages, and the status that
// carries one with its reason.
#pragma once

#include <string>
#include <utility>

namespace orvan {

// The results of a conversion; each has its message, the text the front ends
// show (MessageOf).
enum class Outcome {
  kFinished,
  kSpecifyBmp,
  kFileNotFound,
  kCannotOpen,
  kNoMemory,
  kReadError,
  kCannotConvert,
  kCannotCreate,
};

constexpr const char* MessageOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kFinished:
      return "終了しました";
    case Outcome::kSpecifyBmp:
      return "ＢＭＰファイルを指定して下さい";
    case Outcome::kFileNotFound:
      return "ファイルが見つかりません";
    case Outcome::kCannotOpen:
      return "ファイルをオープンできません";
    case Outcome::kNoMemory:
      return "メモリを確保できませんでした";
    case Outcome::kReadError:
      return "読込エラー";
    case Outcome::kCannotConvert:
      return "このファイルは変換できません";
    case Outcome::kCannotCreate:
      return "ファイルを作成できませんでした";
  }
  return "";
}

inline constexpr const char* kMsgSpecifyBmp = MessageOf(Outcome::kSpecifyBmp);
inline constexpr const char* kMsgFileNotFound = MessageOf(Outcome::kFileNotFound);
inline constexpr const char* kMsgCannotOpen = MessageOf(Outcome::kCannotOpen);
inline constexpr const char* kMsgNoMemory = MessageOf(Outcome::kNoMemory);
inline constexpr const char* kMsgReadError = MessageOf(Outcome::kReadError);
inline constexpr const char* kMsgCannotConvert = MessageOf(Outcome::kCannotConvert);
inline constexpr const char* kMsgCannotCreate = MessageOf(Outcome::kCannotCreate);
inline constexpr const char* kMsgFinished = MessageOf(Outcome::kFinished);

// A status's reason follows its message after this ("...: Read-only file
// system"); the dialogs put the reason on a line of its own instead.
inline constexpr const char* kReasonSeparator = ": ";

// How an operation ended: loading, writing, saving, converting. Success is
// kFinished with no reason. `reason` says why in the system's words or ours;
// `path` names the file when the system itself failed on it part-way (a
// read, a write, a close): its text, in `reason`, is then all there is to
// say, and the front ends show it about that file instead of the message.
struct Status {
  Outcome outcome = Outcome::kFinished;
  std::string reason;
  std::string path;

  bool ok() const { return outcome == Outcome::kFinished; }
  // A failure of the system about `path`, as opposed to a refusal.
  bool system_failure() const { return !path.empty(); }
};

inline Status Failed(Outcome outcome, std::string reason = {}) {
  return Status{outcome, std::move(reason), {}};
}

// The text of a status at the edge: its outcome's message, and the reason
// after kReasonSeparator when there is one.
inline std::string MessageOf(const Status& status) {
  std::string text = MessageOf(status.outcome);
  if (!status.reason.empty()) text.append(kReasonSeparator).append(status.reason);
  return text;
}

}  // namespace orvan
