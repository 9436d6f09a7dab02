// What the OPC UA tests share: links of the links file made from a few keys, failures as text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comms/links_file.hpp"
#include "comms/open_link.hpp"
#include "toml/parse.hpp"

namespace velmor::opcua::test {

template <typename T>
std::string failure(const Result<T>& r) {
  return r.ok() ? std::string("(ok)") : r.error().text();
}

// The one link of a links file holding `keys` after its name and protocol.
inline comms::LinkProfile opcua_link(const std::string& keys, const std::string& name = "plc") {
  const std::string text =
      "[[link]]\nname = \"" + name + "\"\nprotocol = \"opcua\"\n" + keys + "\n";
  Result<toml::Value> document = toml::parse_value(text);
  EXPECT_TRUE(document.ok()) << text;
  comms::LinkTable table = comms::read_links(*document->as_table().find("link")).value();
  return table.begin()->second;
}

inline Result<std::unique_ptr<comms::Link>> open_endpoint(const std::string& endpoint,
                                                          int timeout_ms = 2000) {
  return comms::open_link(
      opcua_link("endpoint = \"" + endpoint + "\"\ntimeout_ms = " + std::to_string(timeout_ms)));
}

}  // namespace velmor::opcua::test
