// The outcome of an operation: empty on success, otherwise the message to show.
#pragma once

#include <string>
#include <string_view>

namespace orvan {

using StatusText = std::string;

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
    case Outcome::kFinished: return "終了しました";
    case Outcome::kSpecifyBmp: return "ＢＭＰファイルを指定して下さい";
    case Outcome::kFileNotFound: return "ファイルが見つかりません";
    case Outcome::kCannotOpen: return "ファイルをオープンできません";
    case Outcome::kNoMemory: return "メモリを確保できませんでした";
    case Outcome::kReadError: return "読込エラー";
    case Outcome::kCannotConvert: return "このファイルは変換できません";
    case Outcome::kCannotCreate: return "ファイルを作成できませんでした";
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

// Between a message and the system's reason for it ("...: Read-only file
// system"); the dialog puts the reason on a line of its own instead.
inline constexpr const char* kReasonSeparator = ": ";

// The outcome a text of the core stands for: the message it is, or begins
// with before a reason; kFinished for an empty text. The file layer and the
// in-memory stages speak in texts, and this is the one place that names them.
inline Outcome OutcomeOf(const StatusText& text) {
  for (const Outcome outcome : {Outcome::kSpecifyBmp, Outcome::kFileNotFound, Outcome::kCannotOpen,
                                Outcome::kNoMemory, Outcome::kReadError, Outcome::kCannotConvert,
                                Outcome::kCannotCreate}) {
    const std::string_view message = MessageOf(outcome);
    if (text.compare(0, message.size(), message) == 0) return outcome;
  }
  return Outcome::kFinished;
}

}  // namespace orvan
