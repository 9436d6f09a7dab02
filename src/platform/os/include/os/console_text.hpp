// A stream buffer that shows UTF-8 text on a Windows console as wide text. The console, told its
// code page is UTF-8, still decodes each write on its own, so a character cut between two writes
// (as the C++ streams cut text, a piece at a time) shows as replacement characters: this buffer
// hands the console whole characters only, keeping the first bytes of a cut one for the next write.
#pragma once

#include <cstddef>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace velmor::os {

// The length of the part of `bytes` that ends on a whole UTF-8 character: all of it unless it
// ends inside a multi-byte sequence. Bytes that are not UTF-8 count as whole characters.
std::size_t whole_utf8_prefix(std::string_view bytes);

#ifdef _WIN32

class ConsoleText final : public std::streambuf {
 public:
  // `console`: a console's output handle (a HANDLE).
  explicit ConsoleText(void* console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  // Shows `bytes` after any kept ones, except the start of a character they end inside. False
  // when the console refused the text.
  bool show(std::string_view bytes);

  void* console_;
  std::mutex mutex_;
  std::string cut_;  // the first bytes of a character whose last ones are still to come
};

#endif

}  // namespace velmor::os
