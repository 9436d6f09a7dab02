#include "base/secret_text.hpp"

#include <utility>

#include "os/memory.hpp"

namespace velmor {

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
  other.wipe();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

SecretText::~SecretText() {
  wipe();
}

// Overwrites the whole buffer, not only the text, before letting it go: a short text moved out of
// the small-string buffer leaves its bytes behind there.
void SecretText::wipe() noexcept {
  text_.resize(text_.capacity());
  os::wipe_secret(text_.data(), text_.size());
  text_.clear();
  text_.shrink_to_fit();
}

}  // namespace velmor
