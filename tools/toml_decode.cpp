// toml-decode: reads TOML on standard input and writes its value as tagged JSON (every scalar an
// object {"type": ..., "value": ...}), the interface of the TOML conformance suite. A parse
// failure is written to standard error and exits 1.
#include <iostream>
#include <iterator>
#include <string>

#include "toml/parse.hpp"
#include "toml/tagged_json.hpp"

int main() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto value = velmor::toml::parse_value(text);
  if (!value) {
    std::cerr << velmor::toml::render_error(text, value.error()) << '\n';
    return 1;
  }
  std::cout << velmor::toml::tagged_json(*value).dump(2, ' ', false,
                                                      nlohmann::json::error_handler_t::replace)
            << '\n';
  return 0;
}
