// A plug-in node for the node commands' tests, written in WebAssembly text and assembled by
// wat2wasm: it writes the log line "node: configured" on every configure (so a test counts how
// often it was configured), refuses its settings when the configure message holds a chosen text,
// and answers each run with a fixed answer, another one when the run message holds a chosen text,
// or a trap.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

// A test node's manifest: the `[type]` table of `acme/<name>` at `version`, then `body`.
inline std::string node_manifest(std::string_view name, std::string_view body,
                                 std::string_view version = "0.1.0") {
  return fmt::format(
      "manifest_version = 1\n[type]\nid = \"acme/{}\"\nname = \"{}\"\nplugin = \"acme\"\n"
      "version = \"{}\"\ncategory = \"Measurements\"\nsummary = \"Counts things.\"\n{}",
      name, name, version, body);
}

// The text as the body of a WebAssembly text string.
inline std::string wat_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

struct ProbeNode {
  std::string run_answer = R"({"ok":[]})";
  std::string refuse_when;  // in the configure message; empty: never refuses
  std::string refusal = R"({"err":"that choice is not allowed"})";
  std::string other_when;  // in the run message; empty: always run_answer
  std::string other_answer = R"({"ok":[]})";
  bool trap_on_run = false;
  bool logs = true;  // writes "node: configured" on every configure

  std::string wat() const {
    // A needle that cannot occur (a NUL) stands for "never".
    const std::string refuse = refuse_when.empty() ? std::string(1, '\x01') : refuse_when;
    const std::string other = other_when.empty() ? std::string(1, '\x01') : other_when;
    return fmt::format(
        R"((module
  (import "velmor" "log" (func $log (param i32 i32)))
  (memory (export "memory") 32)
  (global $bump (mut i32) (i32.const 262144))
  (data (i32.const 1024) "{{\"ok\":null}}")
  (data (i32.const 2048) "{refusal}")
  (data (i32.const 8192) "{run}")
  (data (i32.const 65536) "{other}")
  (data (i32.const 131072) "{refuse_when}")
  (data (i32.const 135168) "{other_when}")
  (data (i32.const 139264) "configured")
  (func $pack (param $p i32) (param $n i32) (result i64)
    (i64.or (i64.shl (i64.extend_i32_u (local.get $p)) (i64.const 32))
            (i64.extend_i32_u (local.get $n))))
  ;; Whether the n bytes at h hold the m bytes at s.
  (func $holds (param $h i32) (param $n i32) (param $s i32) (param $m i32) (result i32)
    (local $i i32) (local $j i32)
    (if (i32.gt_u (local.get $m) (local.get $n)) (then (return (i32.const 0))))
    (block $none (loop $at
      (br_if $none (i32.gt_u (local.get $i) (i32.sub (local.get $n) (local.get $m))))
      (local.set $j (i32.const 0))
      (block $differs (loop $same
        (if (i32.eq (local.get $j) (local.get $m)) (then (return (i32.const 1))))
        (br_if $differs (i32.ne (i32.load8_u (i32.add (local.get $h) (i32.add (local.get $i) (local.get $j))))
                                (i32.load8_u (i32.add (local.get $s) (local.get $j)))))
        (local.set $j (i32.add (local.get $j) (i32.const 1)))
        (br $same)))
      (local.set $i (i32.add (local.get $i) (i32.const 1)))
      (br $at)))
    (i32.const 0))
  (func (export "velmor_abi") (result i32) (i32.const 1))
  (func (export "velmor_alloc") (param $n i32) (result i32) (local $p i32)
    (local.set $p (global.get $bump))
    (global.set $bump (i32.add (global.get $bump) (local.get $n)))
    (local.get $p))
  (func (export "velmor_free") (param i32 i32))
  (func (export "velmor_configure") (param $p i32) (param $n i32) (result i64)
    {log}
    (global.set $bump (i32.const 262144))
    (if (result i64) (call $holds (local.get $p) (local.get $n) (i32.const 131072) (i32.const {refuse_len}))
      (then (call $pack (i32.const 2048) (i32.const {refusal_len})))
      (else (call $pack (i32.const 1024) (i32.const 11)))))
  (func (export "velmor_run") (param $p i32) (param $n i32) (result i64)
    (global.set $bump (i32.const 262144))
    {trap}
    (if (result i64) (call $holds (local.get $p) (local.get $n) (i32.const 135168) (i32.const {other_len}))
      (then (call $pack (i32.const 65536) (i32.const {other_answer_len})))
      (else (call $pack (i32.const 8192) (i32.const {run_len})))))
))",
        fmt::arg("refusal", wat_string(refusal)), fmt::arg("run", wat_string(run_answer)),
        fmt::arg("other", wat_string(other_answer)), fmt::arg("refuse_when", wat_string(refuse)),
        fmt::arg("other_when", wat_string(other)), fmt::arg("refuse_len", refuse.size()),
        fmt::arg("refusal_len", refusal.size()), fmt::arg("other_len", other.size()),
        fmt::arg("other_answer_len", other_answer.size()), fmt::arg("run_len", run_answer.size()),
        fmt::arg("trap", trap_on_run ? "(unreachable)" : ""),
        fmt::arg("log", logs ? "(call $log (i32.const 139264) (i32.const 10))" : ""));
  }
};

// The module wat2wasm makes of the text, assembled in a scratch folder of `folder`.
inline std::string assemble_wat(const TempFolder& folder, std::string_view wat) {
  const std::filesystem::path source = folder.write(".wat/module.wat", wat);
  const std::filesystem::path binary = folder / ".wat/module.wasm";
  const std::string command = std::string("'") + VELMOR_WAT2WASM + "' '" + source.string() +
                              "' -o '" + binary.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::string bytes = folder.read(binary);
  std::filesystem::remove_all(folder / ".wat");
  return bytes;
}

// `module` stamped with the fingerprint of the node folder's source as it is now.
inline std::string stamped(const std::filesystem::path& node_folder, const std::string& module) {
  const auto fingerprint = node_host::source_fingerprint(node_folder);
  EXPECT_TRUE(fingerprint.ok() && fingerprint->has_value());
  if (!fingerprint.ok() || !fingerprint->has_value()) return module;
  return node_host::with_wasm_custom_section(module, node_host::kSourceSectionName, **fingerprint)
      .value();
}

// A node folder `relative` in `folder` with its manifest, a source file and the probe built from
// that source.
inline std::filesystem::path write_probe(const TempFolder& folder,
                                         const std::filesystem::path& relative,
                                         std::string_view manifest, const ProbeNode& probe) {
  const std::filesystem::path node = folder / relative;
  folder.write(relative / "node.toml", manifest);
  folder.write(relative / "src/lib.rs", "// the node\n");
  folder.write(relative / "node.wasm", stamped(node, assemble_wat(folder, probe.wat())));
  return node;
}

}  // namespace velmor::test
