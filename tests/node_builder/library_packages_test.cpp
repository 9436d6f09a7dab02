// The libraries of a node as cargo resolved them, read from the packages of its `metadata`
// answer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "node_builder/resolved_library.hpp"

namespace velmor::node_builder {
namespace {

using Json = nlohmann::json;

}  // namespace

// What a failing comparison shows of a record.
void PrintTo(const ResolvedLibrary& p, std::ostream* out) {
  *out << p.name << " " << p.version << " brings[";
  for (const std::string& name : p.brings) *out << name << ";";
  *out << "] licence=" << (p.licence ? "\"" + *p.licence + "\"" : "none")
       << " build_script=" << p.build_script << " proc_macro=" << p.proc_macro
       << " from_registry=" << p.from_registry << " direct=" << p.direct;
}

namespace {

constexpr const char* kRoot = "path+file:///seat/nodes/gauge#0.1.0";
constexpr const char* kSdk = "path+file:///seat/nodes/.sdk/velmor-node-sdk#0.1.0";

std::string registry_id(const std::string& name, const std::string& version) {
  return "registry+https://github.com/rust-lang/crates.io-index#" + name + "@" + version;
}

Json package(const std::string& name, const std::string& version,
             const std::vector<std::vector<std::string>>& kinds = {{"lib"}}) {
  Json targets = Json::array();
  for (const auto& kind : kinds) targets.push_back({{"kind", kind}, {"name", name}});
  return {{"id", registry_id(name, version)},
          {"name", name},
          {"version", version},
          {"source", "registry+https://github.com/rust-lang/crates.io-index"},
          {"license", "MIT OR Apache-2.0"},
          {"targets", targets}};
}

Json node_itself() {
  return {{"id", kRoot},       {"name", "gauge"},    {"version", "0.1.0"},
          {"source", nullptr}, {"license", nullptr}, {"targets", {{{"kind", {"cdylib"}}}}}};
}

Json sdk_by_path() {
  return {{"id", kSdk},
          {"name", "velmor-node-sdk"},
          {"version", "0.1.0"},
          {"source", nullptr},
          {"targets", {{{"kind", {"lib"}}}}}};
}

TEST(ResolvedLibraries, ANodeWithNoLibrariesHasNone) {
  const Json packages = {node_itself(), sdk_by_path()};
  const DependencyGraph graph{{kRoot, {kSdk}}, {kSdk, {}}};
  EXPECT_TRUE(library_packages(packages, kRoot, {kSdk}, graph).empty());
  EXPECT_TRUE(library_packages(Json::object(), kRoot, {}, graph).empty());
  // Without a source member the SDK is still the one beside the nodes.
  Json sdk = sdk_by_path();
  sdk.erase("source");
  EXPECT_TRUE(library_packages(Json{sdk}, kRoot, {}, {}).empty());
}

TEST(ResolvedLibraries, DirectLibrariesListEverythingTheyBringIn) {
  // gauge -> fastfft, imgkit, sdk; fastfft -> num, sdk; imgkit -> num, fastfft, ghost (unknown to
  // the graph), gauge; num -> libm; libm -> num (a cycle); bare brings nothing.
  const std::string fastfft = registry_id("fastfft", "6.2.0");
  const std::string imgkit = registry_id("imgkit", "1.10.0");
  const std::string num = registry_id("num", "0.4.1");
  const std::string libm = registry_id("libm", "0.2.8");
  const std::string ghost = registry_id("ghost", "1.0.0");
  const std::string bare = registry_id("bare", "2.0.0");

  Json packages = Json::array();
  packages.push_back(package("imgkit", "1.10.0", {{"lib"}, {"custom-build"}}));
  packages.push_back(node_itself());
  packages.push_back(package("fastfft", "6.2.0"));
  packages.push_back(sdk_by_path());
  packages.push_back(package("num", "0.4.1", {{"proc-macro"}}));
  packages.push_back(package("libm", "0.2.8"));
  packages.push_back(package("ghost", "1.0.0"));
  packages.push_back(package("bare", "2.0.0"));
  packages[5]["license"] = nullptr;
  packages[6]["license"] = "";
  packages[6]["source"] = "registry";  // too short to come from a registry
  const DependencyGraph graph{
      {kRoot, {fastfft, imgkit, kSdk, bare}},
      {fastfft, {num, kSdk}},
      {imgkit, {num, fastfft, ghost, kRoot}},
      {num, {libm}},
      {libm, {num}},
      {bare, {}},
  };
  const std::vector<ResolvedLibrary> records =
      library_packages(packages, kRoot, {fastfft, imgkit, kSdk, bare}, graph);

  const std::vector<ResolvedLibrary> expected{
      // The walk goes on through the node's own package, which alone is left out.
      {"imgkit",
       "1.10.0",
       {"bare 2.0.0", "fastfft 6.2.0", "ghost 1.0.0", "libm 0.2.8", "num 0.4.1"},
       "MIT OR Apache-2.0",
       true,
       false,
       true,
       true},
      {"fastfft",
       "6.2.0",
       {"libm 0.2.8", "num 0.4.1"},
       "MIT OR Apache-2.0",
       false,
       false,
       true,
       true},
      // Not direct: nothing pulled in is listed, even for a package that brings others.
      {"num", "0.4.1", {}, "MIT OR Apache-2.0", false, true, true, false},
      {"libm", "0.2.8", {}, std::nullopt, false, false, true, false},
      {"ghost", "1.0.0", {}, "", false, false, false, false},
      {"bare", "2.0.0", {}, "MIT OR Apache-2.0", false, false, true, true},
  };
  EXPECT_EQ(records, expected);
}

TEST(ResolvedLibraries, OddMembersGiveEmptyFieldsNeverAFailure) {
  Json odd = {{"id", 5},
              {"name", nullptr},
              {"source", nullptr},
              {"license", 3},
              {"targets", {{{"kind", "custom-build"}}, 7, {{"kind", {1, "proc-macro"}}}}}};
  // A registry SDK is a library like any other.
  Json sdk_from_registry = package("velmor-node-sdk", "0.1.0");
  const std::vector<ResolvedLibrary> records =
      library_packages(Json{odd, sdk_from_registry, "not a package"}, kRoot,
                       {registry_id("velmor-node-sdk", "0.1.0")}, {});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], (ResolvedLibrary{"", "", {}, std::nullopt, false, true, false, false}));
  EXPECT_EQ(records[1].name, "velmor-node-sdk");
  EXPECT_TRUE(records[1].direct);
  EXPECT_TRUE(records[1].brings.empty());
  EXPECT_EQ(records[2], ResolvedLibrary{});
}

}  // namespace
}  // namespace velmor::node_builder
