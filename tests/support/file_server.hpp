// Python's static file server on a loopback port of its own, for tests that download over HTTP.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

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

}  // namespace velmor::test
