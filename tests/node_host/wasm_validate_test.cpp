// Modules the engine refuses: malformed bytes, invalid code, proposals it does not run, and
// hostile sizes. Each refusal is an error that says what is wrong; none crashes the host.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_host/wasm_fixture.hpp"

namespace velmor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Shared start of the handmade modules, so that a case built with `module_of` can fail only for
// what its sections hold.
const Bytes kHeader = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};

// Writes an unsigned LEB128 number: seven bits a byte, lowest first, with the top bit set on each
// byte that has another after it. 300 becomes 0xac 0x02: its low seven bits are 0x2c, and 2
// remains after the shift. The loop tests at its end so that 0 still writes one byte.
void append_leb(Bytes& out, std::uint32_t v) {
  do {
    const auto low = static_cast<std::uint8_t>(v & 0x7fU);
    // Shifted before the byte is stored, because what remains of `v` decides whether the
    // continuation bit is set.
    v >>= 7U;
    out.push_back(v != 0 ? static_cast<std::uint8_t>(low | 0x80U) : low);
  } while (v != 0);
}

Bytes module_of(const Bytes& sections) {
  Bytes out = kHeader;
  out.insert(out.end(), sections.begin(), sections.end());
  return out;
}

// `message` is a part of the expected error, not its whole text, and `name` appears only when a
// case fails.
struct ByteCase {
  const char* name;
  Bytes bytes;
  const char* message;
};

// Raw bytes reach faults that module text cannot express, such as a section that claims more bytes
// than there are. The expected text matters as much as the refusal: bytes refused for another
// reason would mean that the check under test was never reached.
TEST(WasmValidate, MalformedBytesAreRefusedWithTheirReason) {
  // Some limits are checked against a count before its entries are read, since a few bytes can
  // claim a huge number. Tables are also limited by their sum, so two that are each acceptable can
  // be too large together.
  const std::vector<ByteCase> cases = {
      {"empty", {}, "does not start with \\0asm"},
      {"not wasm", {'h', 'e', 'l', 'l', 'o', '!', '!', '!'}, "does not start with \\0asm"},
      {"version 2", {0x00, 0x61, 0x73, 0x6d, 0x02, 0x00, 0x00, 0x00}, "binary version"},
      {"section past the end", module_of({0x01, 0x10, 0x00}), "runs past the end"},
      {"unknown section", module_of({0x0e, 0x00}), "unknown section id 14"},
      {"sections out of order", module_of({0x03, 0x01, 0x00, 0x01, 0x01, 0x00}), "out of order"},
      {"integer too long", module_of({0x01, 0x06, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), "too long"},
      {"count past the bound", module_of({0x01, 0x05, 0xff, 0xff, 0xff, 0xff, 0x0f}),
       "more than the 1000000 this engine takes"},
      {"count the bytes cannot hold", module_of({0x01, 0x04, 0x80, 0xa8, 0x2f, 0x60}),
       "do not fit in the bytes left"},
      {"too many locals",
       module_of({0x01, 0x04, 0x01, 0x60, 0x00, 0x00,  // type () -> ()
                  0x03, 0x02, 0x01, 0x00,              // one function
                  0x0a, 0x0a, 0x01, 0x08, 0x01, 0xff, 0xff, 0xff, 0xff, 0x0f, 0x7f, 0x0b}),
       "more than 50000 locals"},
      {"table too large", module_of({0x04, 0x07, 0x01, 0x70, 0x00, 0xff, 0xff, 0xff, 0x0f}),
       "this engine takes"},
      {"tables too large together",
       module_of({0x04, 0x0d, 0x02, 0x70, 0x00, 0x80, 0x9b, 0xee, 0x02, 0x70, 0x00, 0x80, 0x9b,
                  0xee, 0x02}),
       "tables of 12000000 elements are more than"},
      {"memory too large", module_of({0x05, 0x05, 0x01, 0x00, 0x81, 0x80, 0x04}), "65536 pages"},
      {"body without end",
       module_of({0x01, 0x04, 0x01, 0x60, 0x00, 0x00, 0x03, 0x02, 0x01, 0x00, 0x0a, 0x04, 0x01,
                  0x02, 0x00, 0x01}),
       "unexpected end"},
      {"functions without code",
       module_of({0x01, 0x04, 0x01, 0x60, 0x00, 0x00, 0x03, 0x02, 0x01, 0x00}), "no code section"},
      {"shared memory", module_of({0x05, 0x04, 0x01, 0x03, 0x01, 0x01}), "threads"},
      {"64-bit memory", module_of({0x05, 0x03, 0x01, 0x04, 0x01}), "memory64"},
      {"tag section", module_of({0x0d, 0x00}), "exception handling"},
  };
  wasm::Engine engine;
  for (const ByteCase& c : cases) {
    // The module is compiled a second time only when the expectation fails, to print the error.
    EXPECT_NE(compile_error(engine, c.bytes).find(c.message), std::string::npos)
        << c.name << ": " << compile_error(engine, c.bytes);
  }
}

// `options` go to the assembler. `--no-check` makes it write an invalid module instead of refusing
// it, and an `--enable-` option makes it accept a proposal that is off by default; either way the
// refusal is left to the engine.
struct TextCase {
  const char* name;
  const char* wat;
  std::vector<std::string> options;
  const char* message;
};

// Each case is well formed as bytes and breaks one rule of validation, or uses one proposal.
TEST(WasmValidate, InvalidCodeAndOtherProposalsAreRefused) {
  // The dead code case shows a fine point: after `unreachable` the stack can supply any operand,
  // but a block opened there starts with an empty stack of its own, so its `i32.add` lacks
  // operands.
  const std::vector<TextCase> cases = {
      {"result type", "(module (func (result i32) i64.const 1))", {"--no-check"}, "type mismatch"},
      {"missing operand",
       "(module (func (result i32) i32.add))",
       {"--no-check"},
       "needs a value the stack does not hold"},
      {"value left over", "(module (func i32.const 1))", {"--no-check"}, "values left"},
      {"unknown local",
       "(module (func (result i32) local.get 3))",
       {"--no-check"},
       "unknown local 3"},
      {"unknown label", "(module (func br 2))", {"--no-check"}, "unknown label 2"},
      {"immutable global",
       "(module (global i32 (i32.const 0)) (func i32.const 1 global.set 0))",
       {"--no-check"},
       "immutable"},
      {"undeclared ref.func",
       "(module (func (result funcref) ref.func 0))",
       {"--no-check"},
       "declares"},
      {"block in dead code is checked",
       "(module (func unreachable (block i32.add drop)))",
       {"--no-check"},
       "needs a value the stack does not hold"},
      {"if without else changes types",
       "(module (func (result i32) i32.const 1 (if (result i32) (then i32.const 2))))",
       {"--no-check"},
       "give back what it takes"},
      {"load without memory",
       "(module (func (result i32) i32.const 0 i32.load))",
       {"--no-check"},
       "no memory"},
      {"over-aligned load",
       "(module (memory 1) (func (result i32) i32.const 0 i32.load align=8))",
       {"--no-check"},
       "alignment"},
      {"select of references",
       "(module (func (result funcref) ref.null func ref.null func i32.const 1 select))",
       {"--no-check"},
       "needs its type"},
      {"start with parameters",
       "(module (func (param i32)) (start 0))",
       {"--no-check"},
       "start function"},
      {"duplicate export",
       "(module (func (export \"a\")) (func (export \"a\")))",
       {"--no-check"},
       "duplicate export"},
      {"constant from a defined global",
       "(module (global i32 (i32.const 1)) (global i32 (global.get 0)))",
       {"--no-check"},
       "imported global"},
      {"simd",
       "(module (func (result i32) v128.const i32x4 0 0 0 0 i32x4.extract_lane 0))",
       {},
       "SIMD"},
      {"tail call", "(module (func return_call 0))", {"--enable-tail-call"}, "tail calls"},
      {"two memories",
       "(module (memory 1) (memory 1))",
       {"--enable-multi-memory"},
       "multiple memories"},
      {"atomics",
       "(module (memory 1 1 shared) (func (result i32) i32.const 0 i32.atomic.load))",
       {"--enable-threads"},
       "threads"},
  };
  wasm::Engine engine;
  for (const TextCase& c : cases) {
    const Bytes bytes = assemble(c.wat, c.options);
    // An empty result means that the assembler failed. Without this check the engine would be
    // given no bytes and would report a bad header, which hides the real cause.
    ASSERT_FALSE(bytes.empty()) << c.name;
    const std::string error = compile_error(engine, bytes);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

// The counterpart of the refusals above: modules that a validator which is a little too strict
// would turn away.
TEST(WasmValidate, ValidEdgesOfTheTypeRulesAreTaken) {
  // After `unreachable` or `br`, operands may be taken from nothing, so `i32.add` passes in the
  // first module. A `br_if` that is not taken leaves its value behind, hence the `drop`.
  // `ref.func` needs its function declared elsewhere, and either a declarative element or an
  // export does that. Empty arms of an `if` pass its parameters on as results.
  const std::vector<const char*> modules = {
      "(module (func (result i32) unreachable i32.add))",
      "(module (func (result i32 i64) unreachable))",
      "(module (func (param i32) (result i32) local.get 0 (br_if 0 (i32.const 1)) drop i32.const "
      "2))",
      "(module (func (result i32) (block (result i32) i32.const 1 br 0 i64.const 2 i32.wrap_i64)))",
      "(module (table 1 funcref) (elem declare func 0) (func (result funcref) ref.func 0))",
      "(module (func (export \"f\") (result funcref) ref.func 0))",
      "(module (func (param i32 i32) (result i32 i32) local.get 0 local.get 1 i32.const 1 (if "
      "(param i32 i32) (result i32 i32) (then) (else))))",
  };
  wasm::Engine engine;
  // `compile_error` gives an empty text for a module that compiles.
  for (const char* wat : modules)
    EXPECT_EQ(compile_error(engine, assemble(wat, {"--no-check"})), "") << wat;
}

TEST(WasmValidate, DeepNestingIsRefusedNotRecursedInto) {
  // One function of 12000 nested empty blocks, made by hand: wat2wasm itself recurses on them.
  Bytes body = {0x00};  // no locals
  // Two bytes open a block without parameters or results, so the blocks take 24000 bytes.
  for (int i = 0; i < 12000; ++i) body.insert(body.end(), {0x02, 0x40});
  // One end for each of the 12000 blocks and one for the function itself. The nesting is balanced,
  // so depth is the only thing left to refuse.
  body.insert(body.end(), 12001, 0x0b);
  // The code section starts with its count of functions, here one, and each body follows its own
  // length. The body has 1 + 24000 + 12001 = 36002 bytes, a length that takes three bytes in
  // LEB128.
  Bytes code = {0x01};
  append_leb(code, static_cast<std::uint32_t>(body.size()));
  code.insert(code.end(), body.begin(), body.end());
  // A type section and a function section for one function, then the id of the code section. Its
  // length comes next and covers the count and the body's length too, so `code` has to be complete
  // first.
  Bytes sections = {0x01, 0x04, 0x01, 0x60, 0x00, 0x00, 0x03, 0x02, 0x01, 0x00, 0x0a};
  append_leb(sections, static_cast<std::uint32_t>(code.size()));
  sections.insert(sections.end(), code.begin(), code.end());
  wasm::Engine engine;
  const std::string error = compile_error(engine, module_of(sections));
  EXPECT_NE(error.find("nest deeper than 10000"), std::string::npos) << error;
}

TEST(WasmValidate, CustomSectionsAreKeptAndTheFirstOfANameIsFound) {
  // A custom section is the id 0, its length, the length of the name, the name and then the
  // payload up to the end. The body is built first because its length stands before it: for the
  // first section 1 + 13 + 5 = 19 bytes.
  auto custom = [](const std::string& name, const std::string& payload) {
    Bytes section = {0x00};
    Bytes body;
    append_leb(body, static_cast<std::uint32_t>(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    body.insert(body.end(), payload.begin(), payload.end());
    append_leb(section, static_cast<std::uint32_t>(body.size()));
    section.insert(section.end(), body.begin(), body.end());
    return section;
  };
  // Two sections with the same name are valid, so the lookup needs a rule for which one it
  // returns.
  Bytes sections = custom("velmor-source", "first");
  const Bytes second = custom("velmor-source", "second");
  sections.insert(sections.end(), second.begin(), second.end());
  wasm::Engine engine;
  auto module = engine.compile(module_of(sections));
  ASSERT_TRUE(module.ok()) << module.error().text();
  std::size_t size = 0;
  // The payload has no terminating zero and no length of its own, so `size` is needed to read it.
  const std::uint8_t* payload = (*module)->custom_section("velmor-source", &size);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload), size), "first");
  EXPECT_EQ((*module)->custom_section("other", &size), nullptr);
  // A failed lookup also resets `size`, which still held 5 from the one before, so a caller that
  // looks only at the size does not read a stale value.
  EXPECT_EQ(size, 0U);
}

}  // namespace
}  // namespace velmor::test
