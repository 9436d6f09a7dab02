// A password or other secret held in memory: never copied by accident, wiped when it goes.
#pragma once

#include <string>
#include <string_view>

namespace velmor {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string text) : text_(std::move(text)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText();

  std::string_view view() const { return text_; }
  // The text with its terminating NUL, for C interfaces that take one.
  const char* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }
  // A second secret holding the same text, for a holder that outlives this one.
  SecretText duplicate() const { return SecretText(text_); }

 private:
  void wipe() noexcept;
  std::string text_;
};

}  // namespace velmor
