// The outcome of an operation: empty on success, otherwise the message to show.
#pragma once

#include <string>

namespace orvan {

using StatusText = std::string;

inline constexpr const char* kMsgSpecifyBmp = "ＢＭＰファイルを指定して下さい";
inline constexpr const char* kMsgFileNotFound = "ファイルが見つかりません";
inline constexpr const char* kMsgCannotOpen = "ファイルをオープンできません";
inline constexpr const char* kMsgNoMemory = "メモリを確保できませんでした";
inline constexpr const char* kMsgReadError = "読込エラー";
inline constexpr const char* kMsgCannotConvert = "このファイルは変換できません";
inline constexpr const char* kMsgCannotCreate = "ファイルを作成できませんでした";
inline constexpr const char* kMsgFinished = "終了しました";

// Between a message and the system's reason for it ("...: Read-only file
// system"); the dialog puts the reason on a line of its own instead.
inline constexpr const char* kReasonSeparator = ": ";

}  // namespace orvan
