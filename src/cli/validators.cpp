/*
 * Turns option words into checked values, by two routes. The validator makers build the text
 * naming what is allowed once, when the option is set up, and their lambdas keep copies of it; an
 * empty result accepts the word, and that text refuses it. The two parsers return nullopt instead
 * and leave the wording to their caller. Numbers go through std::from_chars, which ignores the
 * locale and skips no leading space, and each reader accounts for the whole word.
 */
#include "cli/validators.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "core/options.h"

namespace orvan {

std::string AllowedList(const std::vector<std::string>& words) {
  std::string allowed;
  for (size_t i = 0; i < words.size(); ++i) {
    // The last word is tested by i + 1 == size, after the first, so one word stands alone, two
    // give "a or b" and three "a, b or c".
    allowed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return allowed;
}

// Checks an option's word before it is converted, so that every wrong value,
// a word that is no number included, gets the line naming what is allowed.
CLI::Validator WholeNumber(int low, int high) {
  const std::string allowed =
      "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [=](const std::string& word) -> std::string {
        int value = 0;
        const char* end = word.data() + word.size();
        const auto [stop, error] = std::from_chars(word.data(), end, value);
        // stop == end refuses trailing text: "12x" reads as 12 but stops at the x. A number too
        // big for int sets error, so it gets the same answer.
        const bool ok = error == std::errc() && stop == end && value >= low && value <= high;
        return ok ? std::string() : allowed;
      },
      "");
}

namespace {

// The shortest text that reads back as `value`: 0.2, not 0.200000.
std::string ShortestText(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::to_string(value);
}

}  // namespace

CLI::Validator NumberFrom(double low, double high) {
  const std::string allowed = "a number from " + ShortestText(low) + " to " + ShortestText(high);
  return CLI::Validator(
      [=](const std::string& word) -> std::string {
        double value = low - 1;
        const char* end = word.data() + word.size();
        const auto [stop, error] = std::from_chars(word.data(), end, value);
        // Written so that a NaN is refused too.
        const bool ok = error == std::errc() && stop == end && value >= low && value <= high;
        return ok ? std::string() : allowed;
      },
      "");
}

CLI::Validator NumberFromZeroToOne() { return NumberFrom(0, 1); }

CLI::Validator NotEmpty(const std::string& allowed) {
  return CLI::Validator(
      [=](const std::string& word) -> std::string {
        return word.empty() ? allowed : std::string();
      },
      "");
}

CLI::Validator OneOf(const std::vector<std::string>& words) {
  const std::string allowed = AllowedList(words);
  return CLI::Validator(
      [=](const std::string& word) -> std::string {
        return std::find(words.begin(), words.end(), word) != words.end() ? std::string() : allowed;
      },
      "");
}

std::optional<ChannelWeights> ParseWeights(std::string_view text) {
  ChannelWeights weights{};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (size_t ch = 0; ch < weights.size(); ++ch) {
    // The end is tested before the comma is read, so "4,2" fails at the third weight without
    // reading past the text.
    if (ch > 0 && (at == end || *at++ != ',')) return std::nullopt;
    const auto [stop, error] = std::from_chars(at, end, weights[ch]);
    if (error != std::errc() || weights[ch] < 1 || weights[ch] > kMaxChannelWeight)
      return std::nullopt;
    at = stop;
  }
  if (at != end) return std::nullopt;
  return weights;
}

std::optional<int64_t> ParseByteSize(std::string_view text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || value <= 0) return std::nullopt;
  int shift = 0;
  if (stop != end) {
    if (stop + 1 != end) return std::nullopt;
    switch (*stop) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      default:
        return std::nullopt;
    }
  }
  // Comparing against the shifted-down limit, before shifting, keeps the shift from overflowing.
  // For "1024K" the limit is 2^50 >> 10 = 2^40; 1024 passes and becomes 1048576, exactly the least
  // size accepted below.
  if (value > (int64_t{1} << 50) >> shift) return std::nullopt;
  value <<= shift;
  if (value < (int64_t{1} << 20)) return std::nullopt;
  return value;
}

}  // namespace orvan
