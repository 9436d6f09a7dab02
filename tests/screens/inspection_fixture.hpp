// One small inspection for the screen tests, loaded as the screen commands load it, with the
// built-in node types: a camera reading a file, an Annotations node drawing on its picture, a
// tolerance with limits, a judging verdict with `failed` and `absent`, and a counter whose
// settings are granted to the floor at `select` and `reset`; the camera's exposure at `adjust`;
// two products. A fixture source and a Maths node give a fixture and a record to read below; the
// tolerance works out only some of its outputs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "nodes/builtin_registry.hpp"
#include "pipeline/pipeline.hpp"
#include "support/temp_folder.hpp"

namespace velmor::screens::test {

inline constexpr const char* kInspection = R"(format_version = 2
default_variant = "small"

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "place"
[node.params]
source = "file"
directory = "."
frame = "part.png"
exposure_us = 800.0
gain = 1.5
[node.authority.exposure_us]
operator = "adjust"
min = 100.0
max = 5000.0
reason = "the lamp dims as it ages"
[node.authority.gain]
operator = "none"

[[node]]
id = "place"
type = "fixture_source"
next = "geom"
params = { x = 10.0, y = 20.0 }

[[node]]
id = "geom"
type = "math"
next = "gap"
params = { out = [{ name = "width", expression = "2.0" }] }

[[node]]
id = "gap"
type = "tolerance"
next = "result"
outputs = ["verdict", "value", "deviation"]
params = { value = "geom.values.width", min = 1.0, max = 3.0 }

[[node]]
id = "result"
type = "verdict"
next = "tally"
params = { checks = ["gap.verdict"] }

[[node]]
id = "tally"
type = "counter"
next = "shown"
[node.params]
verdict = "result.verdict"
name = "parts"
[node.authority.count_when]
operator = "select"
[node.authority.name]
operator = "reset"

[[node]]
id = "shown"
type = "annotate"
params = { image = "cam.image", show = ["gap"] }

[[variant]]
id = "small"

[[variant]]
id = "large"
)";

// The inspection in a folder of its own, loaded tolerantly.
class InspectionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nodes::register_builtin_nodes(registry_).ok());
    folder_.copy_in(std::filesystem::path(VELMOR_SOURCE_DIR) / "examples/hello/part.png",
                    "part.png");
    load(kInspection);
  }

  void load(const std::string& text) {
    PipelineLoadOptions options;
    options.tolerant = true;
    Result<Pipeline> loaded = pipeline_load(PipelineSource::file(folder_.write_pipeline(text)),
                                            registry_, std::move(options));
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    pipeline_ = std::move(loaded).value();
  }

  velmor::test::TempFolder folder_{"screens"};
  NodeRegistry registry_;
  Pipeline pipeline_;
};

}  // namespace velmor::screens::test
