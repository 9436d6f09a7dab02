#include "gym/trainer/train_options.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "base/number_text.hpp"

namespace velmor::gym {
namespace {

Error refused(std::string_view option, std::string_view description) {
  return Error(std::string(option) + " is " + std::string(description), ErrorKind::Usage);
}

// A whole number from 1 up to the 32-bit limit.
std::optional<std::uint32_t> read_count(std::string_view word) {
  const std::optional<std::uint64_t> value = parse_unsigned_decimal(word, UINT32_MAX);
  if (!value || *value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// A finite decimal number with an optional sign, decimal point and exponent.
std::optional<double> read_decimal(std::string_view word) {
  if (word.size() > 1 && word.front() == '+' && word[1] != '-' && word[1] != '+') {
    word.remove_prefix(1);
  }
  const std::optional<double> value = parse_number(word);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace

Result<TrainOptions> parse_train_options(const std::vector<std::string>& words) {
  TrainOptions options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--flip") {
      options.flip = true;
      continue;
    }
    if (word == "--no-light") {
      options.light = false;
      continue;
    }
    if (word == "--from-scratch") {
      options.pretrained = false;
      continue;
    }
    const bool takes_value = word == "--epochs" || word == "--batch" || word == "--lr" ||
                             word == "--hold-out" || word == "--seed";
    if (!takes_value) return Error("gym train does not take `" + word + "`", ErrorKind::Usage);
    if (i + 1 == words.size()) return Error(word + " needs a value", ErrorKind::Usage);
    const std::string_view value = words[++i];

    if (word == "--epochs") {
      const std::optional<std::uint32_t> epochs = read_count(value);
      if (!epochs) return refused(word, "a count of passes, like 30");
      options.epochs = *epochs;
    } else if (word == "--batch") {
      const std::optional<std::uint32_t> batch = read_count(value);
      if (!batch) return refused(word, "a count of crops per step, like 16");
      options.batch = *batch;
    } else if (word == "--lr") {
      const std::optional<double> lr = read_decimal(value);
      if (!lr || !(*lr > 0)) return refused(word, "a learning rate, like 0.001");
      options.lr = *lr;
    } else if (word == "--hold-out") {
      const std::optional<double> share = read_decimal(value);
      if (!share || !(*share >= 0 && *share < 0.9)) {
        return refused(word,
                       "the share of captures kept back to score on, from 0 to 0.9, like 0.2");
      }
      options.hold_out = *share == 0 ? 0.0 : *share;  // -0 is kept as 0
    } else {
      const std::optional<std::uint64_t> seed = parse_unsigned_decimal(value);
      if (!seed) return refused(word, "a whole number");
      options.seed = *seed;
    }
  }
  return options;
}

}  // namespace velmor::gym
