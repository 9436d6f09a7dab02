// Test modules written as WebAssembly text and assembled with wat2wasm, and calls into them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "node_host/wasm_engine.hpp"

namespace velmor::test {

// The binary of `wat`, assembled by wat2wasm with these extra options; a text wat2wasm refuses
// fails the test and gives no bytes.
std::vector<std::uint8_t> assemble(std::string_view wat,
                                   const std::vector<std::string>& options = {});

// What wasm-interp --run-all-exports prints for the module, one line per export.
std::vector<std::string> reference_run(std::string_view wat);
std::vector<std::string> reference_run_binary(const std::vector<std::uint8_t>& bytes);

// What node's WebAssembly answers for every export without parameters, in the same form.
std::vector<std::string> node_run(const std::vector<std::uint8_t>& bytes);

// A line of either reference or of ours with its trap reduced to its kind ("memory", "divide",
// "numeric", "table", "stack", "unreachable"), since node words its traps in its own way and
// folds some together.
std::string trap_kind_form(const std::string& line);

// A call's outcome as wasm-interp --run-all-exports prints it: "f() => i32:5, i64:7" with
// integers unsigned, or "f() => error: integer overflow".
std::string interp_line(wasm::Instance& instance, const std::string& name);

// A line of wasm-interp's in the same form: the detail after a trap's message dropped, and its
// trap names in the words of the WebAssembly test suite, which are ours.
std::string reference_form(const std::string& line);

// Compiles and instantiates `wat`; a failure fails the test and gives null.
std::unique_ptr<wasm::Instance> load(const wasm::Engine& engine, std::string_view wat,
                                     const wasm::HostFunctions& host = {},
                                     const wasm::InstanceOptions& options = {});

// The compile error of a module, or "" when it compiles.
std::string compile_error(const wasm::Engine& engine, const std::vector<std::uint8_t>& bytes);

// Calls an export by name under a deadline far away.
wasm::CallResult call(wasm::Instance& instance, const std::string& name,
                      const std::vector<wasm::Value>& args = {});

// The one i32 result of a call, or the trap message after "trap: ".
std::string call_text(wasm::Instance& instance, const std::string& name,
                      const std::vector<wasm::Value>& args = {});

}  // namespace velmor::test
