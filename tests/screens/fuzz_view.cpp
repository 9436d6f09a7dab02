// libFuzzer harness of the view file reader: any text gives a whole view or the sentence of its
// first fault. A view read has a kind for every element and each element's line within the text,
// as is the line the line finder gives for its id.
#include <algorithm>
#include <cstdint>
#include <string>

#include "screens/view_reader.hpp"
#include "support/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmor::test::fuzz_require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const velmor::Result<velmor::screens::View> view =
      velmor::screens::read_view("line", "hmi/line.view.toml", text);
  velmor::test::require_message_if_failed(view);
  if (!view.ok()) return 0;
  fuzz_require(view->name == "line" && view->path == "hmi/line.view.toml");
  const std::size_t lines =
      1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  for (const velmor::screens::ViewElement& element : view->elements) {
    fuzz_require(element.kind != nullptr);
    fuzz_require(element.line >= 1 && element.line <= lines);
    const std::size_t found = velmor::screens::element_line(text, element.id);
    fuzz_require(found >= 1 && found <= lines);
  }
  return 0;
}
