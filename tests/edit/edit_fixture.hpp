// A small node-type registry for the pipeline edit tests, built from records so that the tests
// do not depend on the manifest loader.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <type_traits>
#include "base/result.hpp"
#include "manifest/registry.hpp"

namespace velmor::test {

inline ParamDecl param(std::string path, std::string type, std::optional<toml::Value> def = {},
                       std::optional<std::string> dimension = {}) {
  ParamDecl p;
  p.path = std::move(path);
  p.type = std::move(type);
  p.default_ = std::move(def);
  if (dimension) p.dimension = toml::Value::string(*dimension);
  return p;
}

inline InputDecl input(std::string name, std::optional<std::string> when = {}) {
  InputDecl in;
  in.name = std::move(name);
  in.when = std::move(when);
  return in;
}

// camera_source, tolerance, condition, switch, fixture_source, blob_analysis and angle, with the
// settings the tests use.
inline ManifestRegistry edit_registry() {
  ManifestRegistry r;
  auto add = [&](Manifest m) { r.emplace(m.type.id, std::move(m)); };
  {
    Manifest m;
    m.type.id = "camera_source";
    m.param = {param("timeout_ms", "int", toml::Value::integer(2000), "count"),
               param("exposure_us", "f64", toml::Value::floating(1000.0), "count"),
               param("mode", "enum", toml::Value::string("free")),
               param("flip", "bool", toml::Value::boolean(false))};
    m.param[2].values = {"free", "triggered"};
    add(std::move(m));
  }
  {
    Manifest m;
    m.type.id = "tolerance";
    m.input = {input("value")};
    m.param = {param("min", "f64", {}, "ratio"), param("max", "f64", {}, "ratio"),
               param("warn_min", "f64", {}, "ratio"), param("warn_max", "f64", {}, "ratio"),
               param("units", "string", toml::Value::string("ratio"))};
    m.param[0].range = Range{0.0, 255.0};
    add(std::move(m));
  }
  {
    Manifest m;
    m.type.id = "condition";
    m.param = {param("when", "expression")};
    BranchDecl t, f;
    t.name = "true";
    f.name = "false";
    m.branch = {t, f};
    add(std::move(m));
  }
  {
    Manifest m;
    m.type.id = "switch";
    m.input = {input("value")};
    m.param = {param("cases", "list")};
    BranchDecl cases, other;
    cases.from = "cases";
    other.name = "other";
    m.branch = {cases, other};
    add(std::move(m));
  }
  {
    Manifest m;
    m.type.id = "fixture_source";
    m.param = {param("angle", "f64", toml::Value::floating(0.0), "angle"),
               param("gamma", "f64", toml::Value::floating(1.0), "ratio")};
    add(std::move(m));
  }
  {
    Manifest m;
    m.type.id = "blob_analysis";
    m.input = {input("image")};
    m.param = {param("region", "region"), param("segment.low", "int", {}, "count"),
               param("segment.high", "int", {}, "count"), param("features", "list"),
               param("filter", "list")};
    ParamDecl rule = param("rule[].name", "string");
    m.param.push_back(rule);
    ParamDecl ref = param("relative_to", "string");
    ref.reference = "fixture";
    m.param.push_back(ref);
    add(std::move(m));
  }
  {
    Manifest m;
    m.type.id = "angle";
    m.input = {input("a"), input("b"), input("vertex", "params.mode == 'three_points'")};
    m.param = {param("mode", "enum", toml::Value::string("between_lines"))};
    m.param[0].values = {"between_lines", "three_points"};
    add(std::move(m));
  }
  return r;
}

// The registry above, built once, for the tests that only read it.
inline const ManifestRegistry kEditRegistry = edit_registry();

}  // namespace velmor::test

#include <gtest/gtest.h>

#include "toml/document.hpp"

namespace velmor::test {

// Every text an edit gives back must still read as TOML (the loader checks the rest).
inline std::string parses(const std::string& text) {
  Result<toml::Document> doc = toml::Document::parse(text);
  EXPECT_TRUE(doc.ok()) << doc.error().root() << "\n" << text;
  return text;
}

// The text of an edit that must succeed, or the failure's message.
template <typename T>
std::string text_or_message(const Result<T>& r) {
  if (!r.ok()) return "error: " + r.error().text();
  if constexpr (std::is_same_v<T, std::string>)
    return parses(*r);
  else
    return parses(r->text);
}

}  // namespace velmor::test
