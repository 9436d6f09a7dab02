// `velmor node new`: the starter node it writes for `acme/hole_gauge`, byte for byte, its two
// drawn pictures and three first truth cases, and what it refuses before writing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/node/node_forms.hpp"
#include "cli/node/node_new.hpp"
#include "cli/run_program.hpp"
#include "imaging/picture_codec.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/truth_case.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSeat = "format_version = 2\n[flow]\nstart = \"cam\"\n";

const std::string kManifest =
    R"(# A node of your own. This file is its manifest: what it is called, what it reads, what you can
# set, and what it answers. `velmor node build` turns it into src/manifest.rs, so the code and
# this file cannot disagree.

manifest_version = 1

[type]
id       = "acme/hole_gauge"
name     = "Hole gauge"
plugin   = "acme/hole_gauge"
version  = "0.1.0"
category = "Analysis/Processing"
summary  = "How much of a region is darker than a level you choose."
hint     = "Counts the dark pixels in a region. A starting point for a node of your own."
icon     = """
<rect x="4" y="4" width="16" height="16" rx="1.5" />
<circle cx="12" cy="12" r="4" />
"""

[[input]]
name         = "image"
types        = ["image"]
required     = true
default_port = true
group        = "General"
hint         = "The picture to look at."

[[param]]
path     = "region"
type     = "region"
required = true
kinds    = ["rect", "ring_sector", "polygon"]
group    = "General"
hint     = "Where to look. Hang it on a fixture and it follows the part."

[[param]]
path      = "threshold"
type      = "f32"
dimension = "intensity"
default   = 100.0
range     = { min = 0.0, max = 255.0 }
group     = "General"
hint      = "A pixel darker than this counts as dark."

# Every answer can be absent: nothing found is an answer left unset, never a zero.
[[port]]
name      = "dark_fraction"
type      = "f32"
dimension = "ratio"
nullable  = true
guide     = "How much of the region is dark, from 0 to 1. Absent when the region holds none of the picture."

[[port]]
name      = "dark_area"
type      = "f32"
dimension = { length = 2 }
nullable  = true
guide     = "The dark pixels' area: mm² on a calibrated camera, px² on one that is not."

# A region answer is drawn on the picture, with the caption beside it.
[[port]]
name    = "region"
type    = "region"
caption = "{dark_fraction}"
guide   = "Where it looked, with the dark fraction beside it."

[[check]]
id       = "a_threshold_nothing_is_darker_than"
severity = "warning"
when     = "params.threshold <= 0.0"
message  = "`threshold` is 0, so no pixel can be darker than it and every part reads as clean"
explain  = """
A grey level of 0 is black, and nothing is darker than black. Every part then has a dark fraction
of 0, which looks exactly like a clean part.
"""
)";

const std::string kPackage = R"([package]
name = "hole_gauge"
version = "0.1.0"
edition = "2021"
publish = false

[lib]
crate-type = ["cdylib"]

[dependencies]
# Written beside the nodes by `velmor node build`, from the copy inside velmor, so a node builds
# against the engine that will run it, with no network.
velmor-node-sdk = { path = "../.sdk/velmor-node-sdk" }
# Another library is added with `velmor node lib add`, which copies its source beside the node
# and checks its licence. A line typed in here is refused by the build.

[profile.release]
opt-level = 3
lto = true
codegen-units = 1
panic = "abort"
strip = true

# A node is a workspace of its own, so it builds the same inside another Rust project's folder.
[workspace]
)";

const std::string kCode = R"(//! Hole gauge: how much of a region is darker than a level.
//!
//! `src/manifest.rs` is written from `node.toml` by `velmor node build`. Edit `node.toml` to
//! change what can be set and what is answered, and this file to change what the node does.

mod manifest;

use manifest::{Outputs, Params, Settings};
use velmor_node_sdk::{refuse, Ratio, Result};

fn run(p: &Params) -> Result<Outputs> {
    if p.region.is_empty() {
        // A region with nothing of the picture in it: nothing was looked at, so every answer is
        // absent, never a zero that reads as a clean part.
        return Ok(Outputs::default());
    }
    let window = p.region.read(&p.image)?;
    let dark = p
        .region
        .pixels()
        .filter(|&(x, y)| f64::from(window.luma(x, y)) < p.threshold)
        .count();
    Ok(Outputs {
        dark_fraction: Some(Ratio::new(dark as f64 / p.region.pixel_count() as f64)),
        dark_area: Some(p.image.area(dark as f64)),
        region: Some(p.region.drawn()),
    })
}

/// Refuses settings the node cannot work with when it is set up, so a bad one is red on the
/// chart rather than a fault on every part.
fn check(s: &Settings) -> Result<()> {
    if !(0.0..=255.0).contains(&s.threshold) {
        refuse!("threshold is a grey level from 0 to 255, and {} is not", s.threshold);
    }
    Ok(())
}

velmor_node_sdk::export!(run, check);
)";

const std::string kReadme = R"(# acme/hole_gauge

A node of your own for Velmor Vision. It runs as WebAssembly inside the engine.

| File | |
|---|---|
| `node.toml` | The manifest: name, inputs, settings, answers, checks. The settings panel and the drawing on the picture come from it. |
| `src/lib.rs` | What the node does: `run`, and `check` for settings it refuses. |
| `src/manifest.rs` | Written from `node.toml` by every build. Do not edit it. |
| `truth/` | Pictures with the answers this node must give on them. One has to be a part where it finds nothing. |
| `node.wasm` | The build. Commit it: the lockfile pins it by hash. |

## Commands

    velmor node build nodes/hole_gauge                          # write src/manifest.rs and build node.wasm
    velmor node try nodes/hole_gauge <picture> --set key=value  # run it on one picture
    velmor node try nodes/hole_gauge <picture> --save <case>    # keep that answer as a truth case
    velmor node check nodes/hole_gauge                          # what stands between this node and a deploy

## The rules

- **Nothing found is an answer left unset** (`None`), never a zero and never an error.
- **A required input is never missing**: the engine does not run a node whose required input is
  absent.
- **`Err` means a bug**: it is recorded as a fault on this node while the inspection goes on.
  `check` is for settings that cannot work.
- **Lengths and areas come from the picture** (`p.image.length(px)`, `p.image.area(px2)`): in mm
  on a calibrated camera, in pixels otherwise.
- **Regions are pixels**, exactly those a built-in tool reads for the same region
  (`p.region.pixels()`, read with `p.region.read(&p.image)`).
- **To show something on the picture, answer with it**: a `region` port draws its shape with
  `p.region.drawn()` or `Drawn::circle(..)`, a `point` port marks a point, and a port's `caption`
  writes a value beside it.
- **A node reaches nothing unless `node.toml` says so**: everything arrives in `Params` (`p.frame`
  says which part and when it started), and a `[capabilities]` table grants files in the
  inspection's folder (`files = "write"`), TCP connections (`net = ["tcp"]`) and a password kept
  on this machine (`secrets = true`) through `velmor_node_sdk::io`. In the editor, Try and Check
  nothing is written or sent: the call answers what it would have done.
)";

// The lines every first case is written with.
std::string first_case(const std::string& picture, const std::string& note,
                       const std::string& region, const std::string& expect) {
  return "picture = \"" + picture + "\"\nnote = \"" + note +
         "\"\n\n[settings]\nregion = " + region + "\n\n[expect]\n" + expect;
}

const std::string kMiddle =
    R"({ kind = "rect", center = { x = 16.0, y = 16.0 }, size = { width = 16.0, height = 16.0 } })";

const std::vector<std::pair<std::string, std::string>> kFirstCaseFiles{
    {"spot.toml",
     first_case("spot.png",
                "An 8 x 8 dark square in the middle of the 16 x 16 region: a quarter of it.",
                kMiddle, "dark_fraction = 0.25\ndark_area = 64.0\nregion = \"present\"\n")},
    {"clean.toml",
     first_case("clean.png",
                "No pixel is darker than the threshold. Zero is an answer: the part was looked at "
                "and is clean.",
                kMiddle, "dark_fraction = 0.0\ndark_area = 0.0\nregion = \"present\"\n")},
    {"off_the_picture.toml",
     first_case(
         "clean.png",
         "The region holds none of the picture, so nothing was looked at: every answer is absent, "
         "never a zero.",
         R"({ kind = "rect", center = { x = 100.0, y = 100.0 }, size = { width = 10.0, height = 10.0 } })",
         "dark_fraction = \"absent\"\ndark_area = \"absent\"\nregion = \"absent\"\n")},
};

// The next step, naming the node's folder as it is reached from where the command was typed.
std::string next_step(const std::string& node_folder) {
  return "a node that counts the dark pixels in a region, to start from. `velmor node build " +
         node_folder + "` builds it.\n";
}

struct Outcome {
  Result<int> code;
  std::string out;
  std::string err;
};

// Runs the handler as the dispatcher does, catching what it prints.
Outcome new_node(const std::string& pipeline, const std::string& id) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Result<int> code = node_new(pipeline, id);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {std::move(code), std::move(out), std::move(err)};
}

// Every file and folder below `folder`, relative, sorted.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    entries.push_back(fs::relative(entry.path(), folder).generic_string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class NewNode : public ::testing::Test {
 protected:
  NewNode() { folder.write_pipeline(kSeat, "seat"); }
  fs::path seat() const { return folder / "seat"; }
  fs::path node() const { return seat() / "nodes" / "hole_gauge"; }

  test::TempFolder folder{"node-new"};
};

TEST_F(NewNode, WritesTheStarterNodeAndSaysWhereItIs) {
  const Outcome made = new_node(seat().string(), "acme/hole_gauge");
  ASSERT_TRUE(made.code.ok()) << made.code.error().text();
  EXPECT_EQ(*made.code, 0);
  EXPECT_EQ(made.out, "nodes/hole_gauge\n");
  EXPECT_EQ(made.err, next_step(node().string()));

  EXPECT_EQ(tree(seat() / "nodes"),
            (std::vector<std::string>{".gitignore", "hole_gauge", "hole_gauge/Cargo.toml",
                                      "hole_gauge/README.md", "hole_gauge/node.toml",
                                      "hole_gauge/src", "hole_gauge/src/lib.rs", "hole_gauge/truth",
                                      "hole_gauge/truth/clean.png", "hole_gauge/truth/clean.toml",
                                      "hole_gauge/truth/off_the_picture.toml",
                                      "hole_gauge/truth/spot.png", "hole_gauge/truth/spot.toml"}));
  EXPECT_EQ(folder.read(node() / "node.toml"), kManifest);
  EXPECT_EQ(folder.read(node() / "Cargo.toml"), kPackage);
  EXPECT_EQ(folder.read(node() / "src" / "lib.rs"), kCode);
  EXPECT_EQ(folder.read(node() / "README.md"), kReadme);
  for (const auto& [file, text] : kFirstCaseFiles) {
    EXPECT_EQ(folder.read(node() / "truth" / file), text) << file;
  }
  EXPECT_NE(folder.read(seat() / "nodes" / ".gitignore").find(".bench/\n"), std::string::npos);

  // The starter manifest is one the engine loads, with the name made from the id.
  const Result<Manifest> manifest = manifest_load(kManifest);
  ASSERT_TRUE(manifest.ok()) << manifest.error().text();
  EXPECT_EQ(manifest->type.id, "acme/hole_gauge");
  EXPECT_EQ(manifest->type.name, "Hole gauge");
  EXPECT_EQ(manifest->port.size(), 3u);
}

TEST_F(NewNode, DrawsTwoSmallRgbPicturesWithTheDarkSquareInTheMiddleOfOne) {
  ASSERT_TRUE(new_node(seat().string(), "acme/hole_gauge").code.ok());
  for (const char* name : {"clean.png", "spot.png"}) {
    SCOPED_TRACE(name);
    const Result<imaging::DecodedPicture> picture =
        imaging::decode_picture_file(node() / "truth" / name);
    ASSERT_TRUE(picture.ok()) << picture.error().text();
    EXPECT_EQ(picture->width, 32u);
    EXPECT_EQ(picture->height, 32u);
    EXPECT_EQ(picture->channels, 3u);
    EXPECT_EQ(picture->bit_depth, 8u);
    const bool spot = std::string(name) == "spot.png";
    int dark = 0;
    for (std::uint32_t y = 0; y < 32; ++y) {
      for (std::uint32_t x = 0; x < 32; ++x) {
        const bool inside = spot && x >= 12 && x <= 19 && y >= 12 && y <= 19;
        const std::size_t at = (std::size_t{y} * 32 + x) * 3;
        for (std::size_t c = 0; c < 3; ++c) {
          ASSERT_EQ(picture->samples8[at + c], inside ? 40 : 200) << x << "," << y;
        }
        dark += inside ? 1 : 0;
      }
    }
    EXPECT_EQ(dark, spot ? 64 : 0);
  }
}

TEST_F(NewNode, TheFirstCasesReadAsTruthCases) {
  ASSERT_TRUE(new_node(seat().string(), "acme/hole_gauge").code.ok());
  const Result<std::vector<node_host::TruthCase>> cases = node_host::read_truth_cases(node());
  ASSERT_TRUE(cases.ok()) << cases.error().text();
  ASSERT_EQ(cases->size(), 3u);
  using node_host::Expectation;
  struct Want {
    const char* name;
    const char* picture;
    double center;
    double side;
    std::vector<node_host::PortExpectation> expect;  // in byte order of the ports
  };
  const std::vector<Want> wants{
      {"clean",
       "clean.png",
       16.0,
       16.0,
       {{"dark_area", Expectation::number(0.0)},
        {"dark_fraction", Expectation::number(0.0)},
        {"region", Expectation::present()}}},
      {"off_the_picture",
       "clean.png",
       100.0,
       10.0,
       {{"dark_area", Expectation::absent()},
        {"dark_fraction", Expectation::absent()},
        {"region", Expectation::absent()}}},
      {"spot",
       "spot.png",
       16.0,
       16.0,
       {{"dark_area", Expectation::number(64.0)},
        {"dark_fraction", Expectation::number(0.25)},
        {"region", Expectation::present()}}},
  };
  for (std::size_t i = 0; i < wants.size(); ++i) {
    const node_host::TruthCase& got = (*cases)[i];
    const Want& want = wants[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.picture, node() / "truth" / want.picture);
    EXPECT_TRUE(fs::is_regular_file(got.picture));
    ASSERT_TRUE(got.note.has_value());
    EXPECT_EQ(got.expect, want.expect);
    EXPECT_EQ(got.expects_absent(), std::string(want.name) == "off_the_picture");
    const auto at = [](const toml::Value& table, std::string_view key) -> const toml::Value& {
      return *table.as_table().find(key);
    };
    ASSERT_NE(got.settings.as_table().find("region"), nullptr);
    const toml::Value& region = at(got.settings, "region");
    EXPECT_EQ(at(region, "kind").as_string(), "rect");
    EXPECT_EQ(at(at(region, "center"), "x").as_float(), want.center);
    EXPECT_EQ(at(at(region, "size"), "height").as_float(), want.side);
  }
}

TEST_F(NewNode, TwoUnderscoresInARowGiveTwoSpacesInTheTitle) {
  ASSERT_TRUE(new_node(seat().string(), "acme/two__holes").code.ok());
  const std::string manifest = folder.read(seat() / "nodes" / "two__holes" / "node.toml");
  EXPECT_NE(manifest.find("name     = \"Two  holes\"\n"), std::string::npos);
  EXPECT_EQ(node_title("hole_gauge"), "Hole gauge");
  EXPECT_EQ(node_title("a_"), "A ");
}

TEST_F(NewNode, ABadIdIsRefusedBeforeThePipelineIsLookedAt) {
  for (const char* id :
       {"acme/Hole_gauge", "hole_gauge", "acme/", "acme/hole/gauge", "acme/9hole"}) {
    SCOPED_TRACE(id);
    const Outcome refused = new_node((folder / "nowhere").string(), id);
    ASSERT_FALSE(refused.code.ok());
    EXPECT_EQ(refused.code.error().text(),
              "a node of your own is named `<publisher>/<name>`, such as `acme/hole_gauge`, in "
              "lower case with underscores; `" +
                  std::string(id) +
                  "` is not. The publisher keeps it apart from every built-in, which have no `/`.");
    EXPECT_EQ(refused.out, "");
  }
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

TEST_F(NewNode, APipelineThatIsNotThereGetsNoNode) {
  const Outcome empty_folder = new_node(folder.path().string(), "acme/hole_gauge");
  ASSERT_FALSE(empty_folder.code.ok());
  EXPECT_NE(empty_folder.code.error().text().find("is a directory with no pipeline.toml in it"),
            std::string::npos);

  // A word that names nothing would otherwise put the node in the working folder.
  const Outcome missing = new_node((folder / "nowhere").string(), "acme/hole_gauge");
  ASSERT_FALSE(missing.code.ok());
  EXPECT_EQ(missing.code.error().text(),
            "reading " + (folder / "nowhere").string() + ": No such file or directory");
  EXPECT_EQ(tree(folder.path()), (std::vector<std::string>{"seat", "seat/pipeline.toml"}));
}

TEST_F(NewNode, WhatIsAlreadyThereIsNeverWrittenOver) {
  ASSERT_TRUE(new_node(seat().string(), "other/hole_gauge").code.ok());
  const std::string before = folder.read(node() / "node.toml");
  folder.write(seat() / "nodes" / "gauge_file", "not a folder\n");

  for (const char* id : {"acme/hole_gauge", "acme/gauge_file"}) {
    SCOPED_TRACE(id);
    const Outcome again = new_node(seat().string(), id);
    ASSERT_FALSE(again.code.ok());
    const std::string shown = "nodes/" + std::string(id).substr(5);
    EXPECT_EQ(again.code.error().text(),
              shown +
                  " already exists, and a new node would write over it. Pick another name, "
                  "or edit that one.");
    EXPECT_EQ(again.out, "");
  }
  EXPECT_EQ(folder.read(node() / "node.toml"), before);
  EXPECT_EQ(folder.read(seat() / "nodes" / "gauge_file"), "not a folder\n");
}

TEST_F(NewNode, AsTheProgramRunsIt) {
  const test::ProgramOutput made =
      test::run_program_in(folder.path().string(), {"node", "new", "seat", "acme/hole_gauge"});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.out, "nodes/hole_gauge\n");
  EXPECT_EQ(made.err, next_step("seat/nodes/hole_gauge"));
  EXPECT_EQ(folder.read(node() / "README.md"), kReadme);
  // The folder the next step names is found from where `node new` was typed.
  const test::ProgramOutput found = test::run_program_in(
      folder.path().string(), {"node", "source", "seat/nodes/hole_gauge", "node.toml"});
  EXPECT_EQ(found.exit_code, 0) << found.err;
  EXPECT_EQ(found.out, kManifest);

  // `--json` is taken out wherever it stands; the form has no JSON answer of its own.
  const test::ProgramOutput json = test::run_program_in(
      folder.path().string(), {"node", "--json", "new", "seat", "acme/bore_gauge"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out, "nodes/bore_gauge\n");

  const test::ProgramOutput again =
      test::run_program_in(folder.path().string(), {"node", "new", "seat", "zeta/hole_gauge"});
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err,
            "error: nodes/hole_gauge already exists, and a new node would write over it. Pick "
            "another name, or edit that one.\n");

  const test::ProgramOutput bad_id =
      test::run_program_in(folder.path().string(), {"node", "new", "nowhere", "Acme/gauge"});
  EXPECT_EQ(bad_id.exit_code, 3);
  EXPECT_NE(bad_id.err.find("`Acme/gauge` is not."), std::string::npos) << bad_id.err;
  EXPECT_EQ(folder.read(node() / "node.toml"), kManifest);
}

}  // namespace
}  // namespace velmor::cli
