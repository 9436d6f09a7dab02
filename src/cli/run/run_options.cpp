/*
 * Turns command-line words into run options. One pass over the words matches the flags, takes the
 * values that follow some of them, and treats the one word left over as the pipeline, which is
 * resolved at the end. Another function lifts the remote-camera flag out of a word list and
 * returns the remaining words, ready for a parser that does not know that flag.
 */
#include "cli/run/run_options.hpp"

#include <system_error>

#include "base/path_text.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// An unsigned 64-bit decimal count: an optional "+", then digits only, no overflow.
std::optional<std::uint64_t> follow_count_of(const std::string& word) {
  // An empty word and a lone "+" both reach this point with no digit left, and neither is a count.
  std::size_t at = (!word.empty() && word.front() == '+') ? 1 : 0;
  if (at == word.size()) return std::nullopt;
  std::uint64_t count = 0;
  for (; at < word.size(); ++at) {
    const char c = word[at];
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. The largest count
    // ends in 5: after 1844674407370955161 a digit 5 passes, while a 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (count > (UINT64_MAX - digit) / 10) return std::nullopt;
    count = count * 10 + digit;
  }
  return count;
}

}  // namespace

// Makes a relative path absolute against the current folder, so it does not depend on where it is
// later resolved. If the current folder cannot be found, the text is returned as given.
std::string input_path_arg(const std::string& text) {
  const fs::path path(utf8_path(text));
  if (path.is_absolute()) return text;
  std::error_code error;
  const fs::path here = fs::current_path(error);
  if (error) return text;
  return path_utf8(here / path);
}

Result<RunOptions> parse_run_options(std::vector<std::string> words, bool run_mode) {
  RunOptions options;
  std::optional<std::string> pipeline;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Takes the next word whatever it looks like, even one starting with dashes, and moves the
    // loop index past it so it is not parsed again.
    auto value_of = [&](std::optional<std::string>& slot, const char* refusal) -> Status {
      if (i + 1 >= words.size()) return usage_error(refusal);
      slot = words[++i];
      return ok();
    };
    if (run_mode && word == "--json") {
      options.json = true;
    } else if (word == "--online") {
      options.online = true;
    } else if (word == "--author") {
      options.accumulate = false;
    } else if (run_mode && word == "--input") {
      VELMOR_CHECK(value_of(options.input, "--input requires a file path"));
      options.input = input_path_arg(*options.input);
    } else if (word == "--links") {
      VELMOR_CHECK(value_of(options.links, "--links requires a file path"));
    } else if (word == "--state") {
      VELMOR_CHECK(value_of(options.state, "--state requires a file path"));
    } else if (word == "--variant") {
      VELMOR_CHECK(value_of(options.variant, "--variant requires a variant id"));
    } else if (run_mode && word == "--follow") {
      options.follow = true;
      options.follow_count = 0;
      // The count is optional: `--follow 5 x` takes 5 and leaves `x` as the pipeline, while
      // `--follow x` keeps 0 and consumes nothing more. A pipeline named by digits alone must
      // therefore not come right after the flag.
      if (i + 1 < words.size()) {
        if (std::optional<std::uint64_t> count = follow_count_of(words[i + 1])) {
          options.follow_count = *count;
          ++i;
        }
      }
    } else if (!pipeline) {
      // Outside run mode, `--json`, `--input` and `--follow` match nothing above and arrive here
      // like any other word.
      pipeline = word;
    } else {
      return usage_error("unexpected argument '" + word + "'");
    }
  }
  Result<fs::path> resolved = pipeline_arg(pipeline);
  if (!resolved.ok()) {
    // When no pipeline was given, a failure to find one counts as wrong usage; when one was given,
    // its error is passed on unchanged.
    if (!pipeline && resolved.error().kind() != ErrorKind::Usage) {
      return usage_error_from(resolved.error());
    }
    return std::move(resolved).error();
  }
  options.pipeline = std::move(resolved).value();
  return options;
}

Result<std::pair<std::optional<std::string>, std::vector<std::string>>> take_cameras_on_flag(
    std::vector<std::string> words) {
  std::optional<std::string> target;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--cameras-on") {
      if (i + 1 >= words.size()) {
        return usage_error("--cameras-on needs a target name, one `velmor target pair` made");
      }
      // A repeated flag replaces the earlier target, and the words kept in `rest` stay in their
      // order.
      target = words[++i];
    } else {
      rest.push_back(std::move(words[i]));
    }
  }
  return std::make_pair(std::move(target), std::move(rest));
}

}  // namespace velmor::cli
