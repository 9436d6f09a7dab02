// The options of a run and the parser that reads them from the command's words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

struct RunOptions {
  bool follow = false;
  std::uint64_t follow_count = 0;    // with follow: frames to run, 0 until stopped
  std::filesystem::path pipeline;    // the resolved pipeline file
  std::optional<std::string> input;  // absolute path of the picture to run on
  std::optional<std::string> links;
  std::optional<std::string> state;
  std::optional<std::string> variant;
  bool json = false;
  bool online = false;
  bool accumulate = true;  // false with --author
  bool tolerant = false;   // no parser sets it
};

// Reads the words of a run. In run mode `--json`, `--input` and `--follow` are options; outside
// it they are words like any other. Refusals are usage errors.
Result<RunOptions> parse_run_options(std::vector<std::string> words, bool run_mode);

// An absolute path as it is; a relative one joined to the working folder (unchanged when the
// working folder cannot be read).
std::string input_path_arg(const std::string& text);

// Takes every `--cameras-on <target>` out of the words; the last target wins.
Result<std::pair<std::optional<std::string>, std::vector<std::string>>> take_cameras_on_flag(
    std::vector<std::string> words);

}  // namespace velmor::cli
