// Every numeric instruction over edge-case operands, each result compared with wabt's
// interpreter and node's WebAssembly running the same module: the same values and traps.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "node_host/wasm_fixture.hpp"

namespace velmor::test {
namespace {

using wasm::ValType;

// The literals are pasted into the wat text as they stand. They sit at the edges where operations
// change behaviour: 0x80000000 divided by -1 overflows, shifts by 32 or 64 count as 0, and 1e-40
// is subnormal as an f32. For conversions, the f64 2147483647.9 still truncates into an i32, but
// 9223372036854775807 rounds up to 2^63 and no longer fits a signed i64.
const std::map<std::string, std::vector<std::string>> kOperands = {
    {"i32",
     {"0", "1", "-1", "2", "7", "-7", "31", "32", "0x7fffffff", "0x80000000", "0x12345678", "0xff",
      "0x8000"}},
    {"i64",
     {"0", "1", "-1", "2", "7", "-7", "63", "64", "0x7fffffffffffffff", "0x8000000000000000",
      "0x123456789abcdef0", "0xffffffff", "0x80000000"}},
    {"f32",
     {"0", "-0", "1", "-1", "0.5", "1.5", "-2.5", "3e9", "-3e9", "inf", "-inf", "nan",
      "nan:0x200000", "1e-40", "2147483648", "-2147483904", "4294967296", "9.2233720e18",
      "0x1.fffffep+127"}},
    {"f64",
     {"0",
      "-0",
      "1",
      "-1",
      "0.5",
      "1.5",
      "-2.5",
      "3e9",
      "-3e9",
      "inf",
      "-inf",
      "nan",
      "nan:0x4000000000000",
      "1e-310",
      "2147483647.9",
      "-2147483648.9",
      "4294967295.5",
      "9223372036854775807",
      "-9223372036854775808",
      "1.8446744073709552e19",
      "0x1p+1023"}},
};

struct OpFamily {
  const char* operand;
  // Left empty in kUnary, where result_type_of reads the type from the operation's name instead.
  const char* result;
  std::vector<const char*> ops;
};

// The names lack their type, which the test puts in front from operand. Comparisons have rows of
// their own where their i32 result differs from the operand type.
const std::vector<OpFamily> kBinary = {
    {"i32", "i32", {"add",  "sub",  "mul",   "div_s", "div_u", "rem_s", "rem_u", "and", "or",
                    "xor",  "shl",  "shr_s", "shr_u", "rotl",  "rotr",  "eq",    "ne",  "lt_s",
                    "lt_u", "gt_s", "gt_u",  "le_s",  "le_u",  "ge_s",  "ge_u"}},
    {"i64",
     "i64",
     {"add", "sub", "mul", "div_s", "div_u", "rem_s", "rem_u", "and", "or", "xor", "shl", "shr_s",
      "shr_u", "rotl", "rotr"}},
    {"i64", "i32", {"eq", "ne", "lt_s", "lt_u", "gt_s", "gt_u", "le_s", "le_u", "ge_s", "ge_u"}},
    {"f32", "f32", {"add", "sub", "mul", "div", "min", "max", "copysign"}},
    {"f32", "i32", {"eq", "ne", "lt", "gt", "le", "ge"}},
    {"f64", "f64", {"add", "sub", "mul", "div", "min", "max", "copysign"}},
    {"f64", "i32", {"eq", "ne", "lt", "gt", "le", "ge"}},
};

// Unary operations as "result.op" over operands of one type.
const std::vector<OpFamily> kUnary = {
    {"i32",
     "",
     {"i32.eqz", "i32.clz", "i32.ctz", "i32.popcnt", "i64.extend_i32_s", "i64.extend_i32_u",
      "f32.convert_i32_s", "f32.convert_i32_u", "f64.convert_i32_s", "f64.convert_i32_u",
      "f32.reinterpret_i32", "i32.extend8_s", "i32.extend16_s"}},
    {"i64",
     "",
     {"i64.eqz", "i64.clz", "i64.ctz", "i64.popcnt", "i32.wrap_i64", "f32.convert_i64_s",
      "f32.convert_i64_u", "f64.convert_i64_s", "f64.convert_i64_u", "f64.reinterpret_i64",
      "i64.extend8_s", "i64.extend16_s", "i64.extend32_s"}},
    {"f32",
     "",
     {"f32.abs", "f32.neg", "f32.ceil", "f32.floor", "f32.trunc", "f32.nearest", "f32.sqrt",
      "i32.trunc_f32_s", "i32.trunc_f32_u", "i64.trunc_f32_s", "i64.trunc_f32_u",
      "i32.trunc_sat_f32_s", "i32.trunc_sat_f32_u", "i64.trunc_sat_f32_s", "i64.trunc_sat_f32_u",
      "f64.promote_f32", "i32.reinterpret_f32"}},
    {"f64",
     "",
     {"f64.abs", "f64.neg", "f64.ceil", "f64.floor", "f64.trunc", "f64.nearest", "f64.sqrt",
      "i32.trunc_f64_s", "i32.trunc_f64_u", "i64.trunc_f64_s", "i64.trunc_f64_u",
      "i32.trunc_sat_f64_s", "i32.trunc_sat_f64_u", "i64.trunc_sat_f64_s", "i64.trunc_sat_f64_u",
      "f32.demote_f64", "i64.reinterpret_f64"}},
};

// A function that gives the result as integer bits, with every NaN as one canonical pattern:
// NaN payloads are the engines' own choice.
std::string exported(std::size_t n, const std::string& result, const std::string& body) {
  const std::string name = "(func (export \"c" + std::to_string(n) + "\") ";
  if (result == "f32") {
    // NaN is the only value that differs from itself, so comparing the value with its copy in
    // local 0 picks out the NaNs. Other values are given as their bits, which keeps 0 and -0
    // apart: 0 against 0x80000000.
    return name + "(result i32) (local f32) " + body +
           " local.tee 0 local.get 0 f32.ne (if (result i32) (then i32.const 0x7fc00000) (else "
           "local.get 0 i32.reinterpret_f32)))\n";
  }
  if (result == "f64") {
    return name + "(result i64) (local f64) " + body +
           " local.tee 0 local.get 0 f64.ne (if (result i64) (then i64.const 0x7ff8000000000000) "
           "(else local.get 0 i64.reinterpret_f64)))\n";
  }
  return name + "(result " + result + ") " + body + ")\n";
}

// An eqz gives an i32 whatever it tests, so "i64.eqz" must not go by its prefix. Elsewhere the
// first three letters are the result: "i32.trunc_f64_s" gives "i32".
std::string result_type_of(const std::string& op) {
  return op.find("eqz") != std::string::npos ? "i32" : op.substr(0, 3);
}

TEST(WasmNumeric, EveryOperationMatchesWabtAndNode) {
  std::string wat = "(module\n";
  std::size_t n = 0;
  for (const OpFamily& family : kBinary) {
    const auto& values = kOperands.at(family.operand);
    for (const char* op : family.ops) {
      for (const std::string& x : values) {
        for (const std::string& y : values) {
          const std::string t = family.operand;
          // Every other case passes the right operand through a block, so that the operation
          // reads it from a slot instead of taking it as its constant.
          const std::string rhs =
              n % 2 == 0 ? t + ".const " + y
                         : t + ".const " + y + " (block (param " + t + ") (result " + t + "))";
          std::string body = t + ".const " + x + " " + rhs + " " + t + "." + op;
          // Every third integer result decides a br_if, which takes a comparison into itself.
          if (n % 3 == 2 && family.result == std::string("i32") && t[0] == 'i') {
            // A result other than zero jumps to the end of the block and gives 1; zero falls
            // through to the return and gives 0. So an add that makes 5 counts as 1 here, while a
            // division by zero still traps.
            body = "(block $b " + body + " br_if $b (return (i32.const 0))) i32.const 1";
          }
          // The number goes up only here, after the choices above have used it, so that it stays
          // equal to the case's export name and to its place in the reference output. With 13
          // integer operands, an odd 169 cases per operation, the next operation gets each pair in
          // the other form.
          wat += exported(n++, family.result, body);
        }
      }
    }
  }
  for (const OpFamily& family : kUnary) {
    for (const char* op : family.ops) {
      for (const std::string& x : kOperands.at(family.operand)) {
        std::string body = std::string(family.operand) + ".const " + x + " " + op;
        if (n % 2 == 0 && std::string(op).find("eqz") != std::string::npos) {
          body = "(block $b " + body + " br_if $b (return (i32.const 0))) i32.const 1";
        }
        wat += exported(n++, result_type_of(op), body);
      }
    }
  }
  wat += ")\n";
  wasm::Engine engine;
  auto instance = load(engine, wat);
  ASSERT_NE(instance, nullptr);
  const std::vector<std::string> wabt = reference_run(wat);
  const std::vector<std::string> node = node_run(assemble(wat));
  // The results are matched by position alone, so a missing line would set every later case
  // against the wrong one.
  ASSERT_EQ(wabt.size(), n);
  ASSERT_EQ(node.size(), n);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string ours = interp_line(*instance, "c" + std::to_string(i));
    // The line from wabt is put through reference_form and ours is taken as it is; against node,
    // both go through trap_kind_form.
    const bool same_as_wabt = ours == reference_form(wabt[i]);
    const bool same_as_node = trap_kind_form(ours) == trap_kind_form(node[i]);
    // The count goes up only for a mismatch, and goes on past 20, so the first twenty are printed
    // in full and the total at the end is still right.
    if ((!same_as_wabt || !same_as_node) && ++mismatches <= 20) {
      ADD_FAILURE() << "ours: " << ours << "\nwabt: " << wabt[i] << "\nnode: " << node[i];
    }
  }
  EXPECT_EQ(mismatches, 0U) << "of " << n << " cases";
}

}  // namespace
}  // namespace velmor::test
