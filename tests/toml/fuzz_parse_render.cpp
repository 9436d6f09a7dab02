// libFuzzer harness: any input is either refused with a message inside the text, or accepted and
// rendered back byte for byte; the two ways of reading agree on which.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "toml/document.hpp"
#include "toml/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = velmor::toml::Document::parse(text);
  if (!doc) {
    if (doc.error().root().empty() || doc.error().span().end > size) std::abort();
  } else {
    if (doc->render() != text) std::abort();
    (void)doc->view();
  }
  auto value = velmor::toml::parse_value(text);
  if (value.ok() != doc.ok()) std::abort();
  return 0;
}
