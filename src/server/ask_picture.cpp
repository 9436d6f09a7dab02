#include "server/ask_picture.hpp"

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/fd_io.hpp"
#include "base/path_text.hpp"
#include "os/file.hpp"
#include "os/process.hpp"

namespace velmor::server {

namespace {

// How many taken names a turn steps over before it goes on without its picture.
constexpr int kNameTries = 100;

// Counts the pictures of this process, so that turns running side by side never share a file.
std::atomic<std::uint64_t> next_number{0};

std::filesystem::path picture_name(const std::filesystem::path& folder, std::uint64_t number) {
  return folder / utf8_path("velmor-ask-" + std::to_string(os::this_process_id()) + "-" +
                            std::to_string(number) + ".png");
}

// A new file under a fresh name: its descriptor and path, or none.
std::optional<std::pair<int, std::filesystem::path>> create_new(
    const std::filesystem::path& folder) {
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::filesystem::path path = picture_name(folder, next_number.fetch_add(1));
    // Exclusive and not through a link: a name planted in the shared folder is stepped over,
    // never written through.
    const os::Opened opened = os::open_file(path,
                                            os::OpenFlags::write | os::OpenFlags::create |
                                                os::OpenFlags::exclusive | os::OpenFlags::no_follow,
                                            0600);
    if (opened.fd >= 0) return std::make_pair(opened.fd, std::move(path));
    if (opened.error != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AskPicture> AskPicture::write(std::span<const std::uint8_t> bytes) {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::absolute(temporary, error);
  if (error) return std::nullopt;
  std::optional<std::pair<int, std::filesystem::path>> made = create_new(folder);
  if (!made) return std::nullopt;
  AskPicture picture(std::move(made->second));
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const int written = write_all_fd(made->first, content);
  const int closed = os::close(made->first);
  if (written != 0 || closed != 0) return std::nullopt;  // the picture removes its file
  return picture;
}

AskPicture::AskPicture(AskPicture&& other) noexcept : path_(std::exchange(other.path_, {})) {}

AskPicture& AskPicture::operator=(AskPicture&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

AskPicture::~AskPicture() {
  remove();
}

void AskPicture::remove() {
  if (!path_.empty()) os::remove_file(path_);
  path_.clear();
}

}  // namespace velmor::server
