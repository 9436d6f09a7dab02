// The picture attached to one assistant turn, as a file the `assist` child can open: made anew in
// the system's temporary folder under a name no other turn has, readable by this user alone, and
// removed when the turn is over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace velmor::server {

class AskPicture {
 public:
  // Writes `bytes` to a new file "velmor-ask-{pid}-{n}.png" (n counts the turns of this process),
  // created only where no file or link stands, with mode 0600. None when no such file could be
  // made or written; nothing is left behind then.
  static std::optional<AskPicture> write(std::span<const std::uint8_t> bytes);

  AskPicture(AskPicture&& other) noexcept;
  AskPicture& operator=(AskPicture&& other) noexcept;
  AskPicture(const AskPicture&) = delete;
  AskPicture& operator=(const AskPicture&) = delete;
  // Removes the file; a failure is ignored.
  ~AskPicture();

  // The file's full path.
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit AskPicture(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();

  std::filesystem::path path_;  // empty once moved from
};

}  // namespace velmor::server
