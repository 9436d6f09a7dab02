// A fresh folder of one test's own below the system's temporary folder, removed with all it holds
// when the test is done, and the few ways the tests fill it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace velmor::test {

class TempFolder {
 public:
  // Makes velmor-<label>-XXXXXX with six random characters, so that cases ctest runs side by side
  // in processes of their own never share a folder. A folder that cannot be made throws, which
  // fails the test that wanted it.
  explicit TempFolder(std::string_view label = "test");
  // Removes the folder with everything in it, also below folders a test took permissions from.
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const {
    return path_ / relative;
  }

  // The helpers below take a path relative to the folder (or a full one inside it), make the
  // folders it needs and give back its full path. A file that cannot be written fails the test.
  std::filesystem::path write(const std::filesystem::path& file, std::string_view text) const;
  std::filesystem::path write_bytes(const std::filesystem::path& file,
                                    std::span<const std::uint8_t> bytes) const;
  // `text` as the pipeline.toml of the inspection in `inspection` (the folder itself by default).
  std::filesystem::path write_pipeline(std::string_view text,
                                       const std::filesystem::path& inspection = {}) const;
  // A copy of `source` (a picture of the shared test data, say) at `file`.
  std::filesystem::path copy_in(const std::filesystem::path& source,
                                const std::filesystem::path& file) const;
  // The whole content of `file`, byte for byte; a file that cannot be read fails the test and
  // reads as empty.
  std::string read(const std::filesystem::path& file) const;

 private:
  // The full path of `file`, its folders made; empty (and the test failed) for a path outside.
  std::filesystem::path prepare(const std::filesystem::path& file) const;

  std::filesystem::path path_;
};

}  // namespace velmor::test
