// Digest texts: "sha256:" and the 64 lower-case hexadecimal digits of a SHA-256 digest. Every
// place that fingerprints bytes or files (locks, packages, run records) writes and compares these
// texts exactly.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

inline constexpr std::string_view kDigestPrefix = "sha256:";

// A SHA-256 computation fed piece by piece, for content that is never held whole. OpenSSL's
// SHA-256 code does the work, without starting the library or asking its providers, so neither
// starting nor finishing fails; both keep their Result for the callers that check them.
class Sha256 {
 public:
  static Result<Sha256> start();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  // The digest text of everything fed so far; the computation cannot be fed afterwards.
  Result<std::string> finish();

 private:
  struct State;
  explicit Sha256(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The digest text of `bytes`.
Result<std::string> sha256_digest(std::string_view bytes);

// The digest text of a file's whole content, read in fixed-size pieces so that memory does not
// grow with the file. A file that cannot be read (a folder, a missing file) fails with the
// system's error under "reading {path} to hash it".
Result<std::string> file_sha256(const std::filesystem::path& path);

// A file's digest text and its length in bytes, read as file_sha256 reads it.
struct FileDigest {
  std::string digest;
  std::uint64_t bytes = 0;
};
Result<FileDigest> file_sha256_sized(const std::filesystem::path& path);

// The digest text of 32 raw digest bytes.
std::string digest_text(const std::array<std::uint8_t, 32>& digest);

// A digest as messages show it: without a leading "sha256:", at most 12 characters.
std::string short_digest(std::string_view digest);

}  // namespace velmor
