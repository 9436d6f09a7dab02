// libFuzzer harness of the readers of a camera's feature description: the XML feature tree, every
// feature read and described over a register port of zeros (selectors stepped through when the
// first byte is odd), the zip archive the description comes in and the location text that names
// it. Every failure says why, and an unpacked archive holds no more than its limit.
#include <cstdint>

#include "genapi/listing.hpp"
#include "genapi/memory_port.hpp"
#include "genapi/tree.hpp"
#include "genapi/xml_cache.hpp"
#include "support/fuzz_check.hpp"

namespace {

using namespace velmor::genapi;
using velmor::test::fuzz_require;
using velmor::test::require_message_if_failed;

void read_description(std::string_view text, bool with_selectors) {
  const velmor::Result<NodeMap> tree = genapi_parse_xml(text);
  require_message_if_failed(tree);
  if (!tree.ok()) return;
  MemoryPort port("Local:camera.xml;0;0");
  const FeatureListing listing = with_selectors ? list_features_with_selectors(*tree, port)
                                                : list_features_read_only(*tree, port);
  fuzz_require(with_selectors || port.writes() == 0);
  (void)listing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmor::test::FuzzBytes input(data, size);
  const bool with_selectors = (input.take_byte() & 1) != 0;
  read_description(input.rest_text(), with_selectors);
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 20;
  const velmor::Result<Bytes> unpacked = unzip_first_entry(input.rest(), kLimit);
  require_message_if_failed(unpacked);
  if (unpacked.ok()) {
    fuzz_require(unpacked->size() <= kLimit);
    read_description(
        std::string_view(reinterpret_cast<const char*>(unpacked->data()), unpacked->size()),
        with_selectors);
  }
  require_message_if_failed(parse_xml_location(input.rest_text()));
  return 0;
}
