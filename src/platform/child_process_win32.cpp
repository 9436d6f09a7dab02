// The Windows body of child processes. Starting a program there (CreateProcessW with its command
// line quoted, a job object that ends the whole tree, the tether) is not built yet: every start
// fails with that said, so no ContainedChild ever exists on Windows and its members only have an
// object that holds no child to answer for.
#ifdef _WIN32

#include "platform/child_process.hpp"

#include "os/windows_api.hpp"

#include <cerrno>
#include <utility>

#include "platform/win32_text.hpp"

namespace velmor::platform {
namespace {

constexpr std::string_view kStarting = "starting a program";
const ChildEnd kNeverStarted{ChildEnd::Kind::not_started, ENOSYS};

}  // namespace

int ContainedChild::launch(const ChildSpec&, ContainedChild&) {
  return ENOSYS;
}

Result<ContainedChild> ContainedChild::start(const ChildSpec&) {
  return win32::not_in_windows_build(kStarting).detail(StartFailure(ENOSYS));
}

ContainedChild::ContainedChild(ContainedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), end_(std::exchange(other.end_, std::nullopt)) {}

ContainedChild& ContainedChild::operator=(ContainedChild&& other) noexcept {
  pid_ = std::exchange(other.pid_, -1);
  end_ = std::exchange(other.end_, std::nullopt);
  return *this;
}

ContainedChild::~ContainedChild() = default;

void ContainedChild::release() {
  pid_ = -1;
}

void ContainedChild::disown() {
  release();
}

int ContainedChild::release_input() {
  return -1;
}
int ContainedChild::release_output() {
  return -1;
}
int ContainedChild::release_errors() {
  return -1;
}
void ContainedChild::close_input() {}

Result<std::optional<ChildEnd>> ContainedChild::try_wait() {
  return win32::not_in_windows_build(kStarting);
}

ChildEnd ContainedChild::wait() {
  return kNeverStarted;
}

Result<ChildEnd> ContainedChild::wait_checked() {
  return win32::not_in_windows_build(kStarting);
}

std::optional<ChildEnd> ContainedChild::wait_for(std::chrono::milliseconds) {
  return kNeverStarted;
}

void ContainedChild::kill_group() {}

void ContainedChild::terminate_group() {}

// Ending another process's tree needs the job objects the Windows start is to bring; until then
// no process of this program's starting exists to end.
void kill_process_tree(int) {}

int write_to_child(int, std::string_view) {
  return ENOSYS;
}

Result<std::filesystem::path> own_executable() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (size == 0) return win32::last_error();
    if (size < name.size()) {
      name.resize(size);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

ChildEnd run_child(const std::vector<std::string>&, std::chrono::milliseconds, bool) {
  return kNeverStarted;
}

CapturedRun run_child_capturing(const std::vector<std::string>&, std::chrono::milliseconds, bool) {
  return CapturedRun{kNeverStarted, {}, {}};
}

CapturedRun run_child_capturing(ChildSpec, std::chrono::milliseconds) {
  return CapturedRun{kNeverStarted, {}, {}};
}

}  // namespace velmor::platform

#endif
