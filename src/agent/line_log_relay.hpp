// The line's child's output on its way into runtime.log: read from the child's pipes a line at a
// time and appended whole, so that the log can be kept within its limit while the line runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/thread_beside.hpp"

namespace velmor {

// The most runtime.log holds. Once the next line would take it past this, runtime.log becomes
// runtime.log.1 (replacing the older one) and a new runtime.log begins with that line.
inline constexpr std::uint64_t kLineLogMostBytes = 8'388'608;

// Appends `line` and a line feed to the log at `log`, in one write, first moving the log to
// `{log}.1` when the line would take it past `most` bytes; failures ignored.
void append_rotating(const std::filesystem::path& log, std::string_view line, std::uint64_t most);

// Starts a thread that takes over the child's `output` and `errors` pipes and appends every line
// either carries to the folder's runtime.log by append_rotating, until both pipes end. Dropping
// it waits for that; none when no thread could be started (the pipes are closed then).
std::unique_ptr<platform::ThreadBeside> start_line_log_relay(const std::filesystem::path& folder,
                                                             int output, int errors);

}  // namespace velmor
