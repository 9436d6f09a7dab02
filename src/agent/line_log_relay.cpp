#include "line_log_relay.hpp"

#include <string>
#include <system_error>

#include "line_files.hpp"
#include "os/file.hpp"
#include "platform/line_relay.hpp"

namespace velmor {

namespace fs = std::filesystem;

void append_rotating(const fs::path& log, std::string_view line, std::uint64_t most) {
  std::string text(line);
  text += '\n';
  os::FileStatus info;
  // Measured at each line, so that what the supervisor and the child append by name counts too.
  if (os::status_of(log, info, true) == 0 && info.size > 0 && info.size + text.size() > most) {
    fs::path kept = log;
    kept += ".1";
    (void)os::replace_file(log, kept);
  }
  const int fd = open_line_log(log).fd;
  if (fd < 0) return;
  // One write, so lines of two writers never interleave.
  (void)os::write(fd, text.data(), text.size());
  os::close(fd);
}

std::unique_ptr<platform::ThreadBeside> start_line_log_relay(const fs::path& folder, int output,
                                                             int errors) {
  const fs::path log = folder / "runtime.log";
  try {
    return std::make_unique<platform::ThreadBeside>([log, output, errors] {
      platform::relay_lines(output, errors, [&log](std::string_view line) {
        append_rotating(log, line, kLineLogMostBytes);
      });
    });
  } catch (const std::system_error&) {
    os::close(output);
    os::close(errors);
    return nullptr;
  }
}

}  // namespace velmor
