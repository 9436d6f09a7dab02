// Fixture node crates of tests/node_builder/crates built against the SDK as the program writes
// it and made built node folders, and what the tests of those nodes share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "manifest/manifest.hpp"
#include "node_host/bindings.hpp"
#include "node_host/node_instance.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "support/node_crate.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"
#include "toml/parse.hpp"

namespace velmor::node_host::sdk_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

template <typename T>
inline std::string error_text(const Result<T>& result) {
  return result.ok() ? "" : result.error().text();
}

inline toml::Value settings(std::string_view text) {
  auto value = toml::parse_value(text);
  EXPECT_TRUE(value.ok());
  return value.ok() ? *value : toml::Value();
}

// One fixture crate of tests/node_builder/crates made a built node folder of an inspection of its
// own, as `velmor node build` leaves it: src/manifest.rs from node.toml, and node.wasm carrying
// the fingerprint of its source.
struct SdkNode {
  test::TempFolder inspection{"sdknode"};
  std::shared_ptr<const PluginNodeType> type;
  std::unique_ptr<NodeInstance> slot;

  // The fixture crate `name`.
  explicit SdkNode(std::string_view name)
      : SdkNode(name, [&](const fs::path& folder) {
          fs::copy(test::source_file(fs::path("tests/node_builder/crates") / name), folder,
                   fs::copy_options::recursive);
        }) {}

  // The node whose files `fill` writes into its folder.
  SdkNode(std::string_view name, const std::function<void(const fs::path&)>& fill) {
    const fs::path folder = inspection / "nodes" / name;
    fs::create_directories(folder);
    fill(folder);
    const std::string manifest = inspection.read(folder / "node.toml");
    const Result<std::string> bindings = bindings_from_manifest_text(manifest);
    if (!bindings.ok()) {
      ADD_FAILURE() << bindings.error().text();
      return;
    }
    inspection.write(folder / "src/manifest.rs", *bindings);
    const Result<std::string> module = test::build_node_crate(folder);
    if (!module.ok()) {
      ADD_FAILURE() << module.error().text();
      return;
    }
    const std::string fingerprint = source_fingerprint(folder).value().value();
    inspection.write(folder / "node.wasm",
                     with_wasm_custom_section(*module, kSourceSectionName, fingerprint).value());
    type = std::make_shared<const PluginNodeType>(folder, manifest_parse(manifest).value());
  }

  // The `ok` value of one raw call, or the call's failure.
  Result<Json> call(NodeCallKind kind, const Json& message) {
    return call_node_export(*type, slot, kind, message.dump());
  }
  Result<Json> run(const Json& message) { return call(NodeCallKind::Run, message); }
};

// The answer list as JSON text, integers written as integers.
inline std::string text_of(const Result<Json>& answer) {
  return answer.ok() ? answer->dump() : "error: " + answer.error().text();
}

inline Value grey_picture(std::uint32_t width, std::uint32_t height, std::optional<double> scale,
                          std::vector<std::uint8_t> pixels = {}) {
  if (pixels.empty()) {
    for (std::uint32_t i = 0; i < width * height; ++i)
      pixels.push_back(static_cast<std::uint8_t>(i));
  }
  Image picture;
  picture.frame = Frame::create(width, height, FrameFormat::Mono8, std::move(pixels)).value();
  picture.mm_per_px = scale;
  return Value(picture);
}

inline Json lent_image(int width, int height) {
  return {{"image",
           {{"handle", 0},
            {"width", width},
            {"height", height},
            {"channels", 1},
            {"mm_per_px", nullptr}}}};
}

inline const Value& answer_of(const NodeAnswer& answer, std::string_view port) {
  static const Value kMissing;
  for (const NamedValue& pair : answer) {
    if (pair.name == port) return pair.value;
  }
  ADD_FAILURE() << "no answer on " << port;
  return kMissing;
}

inline Value length(double value, bool calibrated, int exponent = 1) {
  Scalar scalar;
  scalar.value = value;
  scalar.dim.length = static_cast<std::int8_t>(exponent);
  scalar.calibrated = calibrated;
  return Value(scalar);
}

}  // namespace velmor::node_host::sdk_test
