// Stand-in assistants written by the tests, and the standard output and error of code run in the
// test's own process.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_folder.hpp"

namespace velmor::test {

// A shell script at `file` in `folder` that runs `body`, made executable.
inline std::filesystem::path write_stand_in(const TempFolder& folder,
                                            const std::filesystem::path& file,
                                            std::string_view body) {
  const std::filesystem::path path = folder.write(file, "#!/bin/sh\n" + std::string(body) + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// Sends this process's standard output and standard error to files of their own for as long as
// it lives; `out()` and `err()` give what was written once `stop()` has been called.
class CapturedStreams {
 public:
  explicit CapturedStreams(const TempFolder& folder)
      : out_path_(folder / "captured-out"), err_path_(folder / "captured-err") {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = ::dup(1);
    saved_err_ = ::dup(2);
    redirect(1, out_path_);
    redirect(2, err_path_);
  }
  ~CapturedStreams() { stop(); }
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;

  // Puts the streams back.
  void stop() {
    if (saved_out_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_out_, 1);
    ::dup2(saved_err_, 2);
    ::close(saved_out_);
    ::close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }
  std::string out() const { return read(out_path_); }
  std::string err() const { return read(err_path_); }

 private:
  static void redirect(int fd, const std::filesystem::path& path) {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, fd);
    ::close(file);
  }
  static std::string read(const std::filesystem::path& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
      char chunk[4096];
      for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        text.append(chunk, got);
      }
      std::fclose(file);
    }
    return text;
  }

  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

}  // namespace velmor::test
