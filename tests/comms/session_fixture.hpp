// The links the handshake tests declare: a link of a links file's keys, and a link record with a
// trigger and an answer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "comms/links_file.hpp"
#include "comms/shared_link.hpp"
#include "toml/parse.hpp"

namespace velmor::comms::session_fixture {

// One link of a links file, written as the TOML inline table's keys.
inline LinkProfile profile(const std::string& keys) {
  const toml::Value doc = toml::parse_value("link = [{ name = \"cell\", " + keys + " }]").value();
  const LinkTable table = read_links(*doc.as_table().find("link")).value();
  return table.at("cell");
}

inline LinkField field(std::string name, FieldType type) {
  return LinkField{std::move(name), type};
}

// A link record with a trigger (part: int) and an answer (verdict: verdict).
inline std::shared_ptr<SharedLink> handshake_link(const LinkProfile& link,
                                                  const std::string& request = "Req",
                                                  const std::string& answer = "Res") {
  auto record = std::make_shared<SharedLink>("cell", link, std::make_shared<LinkRegistry>());
  EXPECT_TRUE(record->declare_trigger({"t", request, {field("part", FieldType::integer())}}).ok());
  EXPECT_TRUE(
      record->declare_answer({"s", answer, {field("verdict", FieldType::of(FieldKind::Verdict))}})
          .ok());
  return record;
}

}  // namespace velmor::comms::session_fixture
