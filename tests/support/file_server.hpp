// Python's static file server on a loopback port of its own, for tests that download over HTTP.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/digest.hpp"

namespace velmor::test {

// Serves `folder` for as long as the object lives.
class FileServer {
 public:
  explicit FileServer(const std::filesystem::path& folder);
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  // 0 when the server did not start.
  int port() const { return port_; }
  std::string address(const std::string& file) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + file;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits without the prefix: the form an
// installer's pinned digest takes, for a test that serves one.
inline std::string sha256_hex(std::string_view bytes) {
  Result<std::string> digest = sha256_digest(bytes);
  return digest ? digest->substr(kDigestPrefix.size()) : std::string();
}

// A stand-in for uv's release archive for Linux, written to `archive`: one folder,
// uv-x86_64-unknown-linux-gnu, holding the scripts `uv` and `uvx` (run with /bin/sh unless they
// begin with a `#!` line of their own).
// Gives the archive's SHA-256 as sha256_hex gives it; empty when it could not be made.
std::string write_uv_archive(const std::filesystem::path& archive, std::string_view uv,
                             std::string_view uvx = "echo uvx 0.0.0\n");

}  // namespace velmor::test
