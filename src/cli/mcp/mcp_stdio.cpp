// The standard input and output transport: one message a line in, one answer a line out.
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/fd_io.hpp"
#include "base/utf8.hpp"
#include "cli/mcp/mcp_server.hpp"
#include "os/file.hpp"
#include "os/standard_output.hpp"
#include "platform/broken_pipe.hpp"

namespace velmor::cli {
namespace {

bool only_white_space(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// Answers one line; a failure to write the answer ends the server.
Result<bool> serve_line(std::string_view line, int output, const std::filesystem::path& folder) {
  if (only_white_space(line)) return true;
  if (!utf8_valid(line)) return Error("reading standard input: a line is not valid UTF-8");
  std::optional<std::string> answer = mcp_handle_message(line, folder);
  if (!answer) return true;
  answer->push_back('\n');
  if (const int rc = put_all(*answer, [output](const char* data, std::size_t size) {
        return os::write(output, data, size);
      })) {
    return std::move(os_error(rc).context("writing standard output"));
  }
  return true;
}

}  // namespace

Result<int> serve_lines(int input, int output, const std::filesystem::path& folder) {
  std::string pending;
  char chunk[65536];
  for (;;) {
    const std::ptrdiff_t got = os::read(input, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::move(os_error(errno).context("reading standard input"));
    }
    if (got == 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(pending.data() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      Result<bool> served = serve_line(line, output, folder);
      if (!served.ok()) return std::move(served).error();
    }
    pending.erase(0, start);
  }
  // The last line may lack its line feed.
  Result<bool> served = serve_line(pending, output, folder);
  if (!served.ok()) return std::move(served).error();
  return 0;
}

Result<int> serve_stdio(const std::filesystem::path& folder) {
  // A reader that went away is a write failure that ends the server, not a signal.
  platform::ignore_broken_pipe_signal();
  return serve_lines(os::standard_input(), os::standard_output(), folder);
}

}  // namespace velmor::cli
