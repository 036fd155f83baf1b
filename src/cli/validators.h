// The checks and readers of the command's option words. A word is read into
// its typed value once, where the parser meets it; a word that cannot be read
// is a usage error there, one line naming what is allowed:
// "--fit: contain, cover or stretch".
#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvan {

// "a, b or c".
std::string AllowedList(const std::vector<std::string>& words);

// "--threads: a whole number from 1 to 1024", also for a word that is no number.
CLI::Validator WholeNumber(int low, int high);

// "--gamma: a number from 0.2 to 5", also for a word that is no number.
CLI::Validator NumberFrom(double low, double high);

// "--dither: a number from 0 to 1".
CLI::Validator NumberFromZeroToOne();

// An option whose value may be anything but empty: an empty name is no
// name, and would silently mean what leaving the option out means.
CLI::Validator NotEmpty(const std::string& allowed);

// One of `words`, kept as the word (for options whose value is a number).
CLI::Validator OneOf(const std::vector<std::string>& words);

// Reads each word of the option into `value` with `read`; a word it cannot
// read is refused with `allowed`. The option then needs no variable of its own.
template <typename T>
CLI::Validator ReadInto(T& value, std::function<std::optional<T>(std::string_view)> read,
                        const std::string& allowed) {
  return CLI::Validator(
      [&value, read = std::move(read), allowed](std::string& word) -> std::string {
        std::optional<T> parsed = read(word);
        if (!parsed) return allowed;
        value = *std::move(parsed);
        return {};
      },
      "");
}

// The words an option takes, each with the value it stands for.
template <typename T>
using WordTable = std::vector<std::pair<std::string, T>>;

// Reads a word of `table` into `value`; any other word is refused naming
// the table's words in its order.
template <typename T>
CLI::Validator ReadWord(T& value, const WordTable<T>& table) {
  std::vector<std::string> words;
  words.reserve(table.size());
  for (const auto& entry : table) words.push_back(entry.first);
  return ReadInto<T>(
      value,
      [table](std::string_view word) -> std::optional<T> {
        for (const auto& [known, meant] : table) {
          if (known == word) return meant;
        }
        return std::nullopt;
      },
      AllowedList(words));
}

// "R,G,B": three channel weights of the best-quality encoder, each 1..16.
using ChannelWeights = std::array<int32_t, 3>;
std::optional<ChannelWeights> ParseWeights(std::string_view text);

// "SIZE": bytes, or kibibytes, mebibytes or gibibytes with K, M or G; at
// least a mebibyte.
std::optional<int64_t> ParseByteSize(std::string_view text);

}  // namespace orvan
