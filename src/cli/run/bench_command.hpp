// `bench`: an inspection run frame after frame in this process, timed per frame and per node,
// with the processors and the priority it ran under.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "graph/node_context.hpp"

namespace velmor::cli {

// The most frames one bench runs: each holds a time in memory, reserved before the first.
inline constexpr std::uint64_t kMaxBenchFrames = 10'000'000;

// A fresh node context with this computer's registered cameras and their link settings (read
// only): state, variables, positions and links stay fresh, and online stays off.
Result<NodeContext> fresh_context_with_cameras();

Result<int> bench_command(std::vector<std::string> words);

}  // namespace velmor::cli
