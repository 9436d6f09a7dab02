// Control flow, calls, memory, globals and tables, run by our engine and by wabt's interpreter:
// each export's result or trap must agree, and a few are checked against known answers too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_host/wasm_fixture.hpp"

namespace velmor::test {
namespace {

// No export takes a parameter, so each can be run by its name alone. Several lean on what ran
// before them. "tables" turns the table from double, square, null, null into six entries: double,
// square, triple, double, triple, double. Its copy from 3 to 1 overlaps itself and must act as if
// the source were read first. With 4 passed in, the three calls give 16, 12 and 8, and six entries
// times 1000 bring the result to 6036.
const char* const kPrograms = R"((module
  (type $ii (func (param i32) (result i32)))
  (type $v (func))
  (memory 1 4)
  (data (i32.const 16) "\01\02\03\04\05\06\07\08\f0\ff\7f\80")
  (data $passive "hello, world")
  (global $counter (mut i32) (i32.const 0))
  (global $big i64 (i64.const 0x123456789))
  (table $t 4 8 funcref)
  (table $ext 2 externref)
  (elem (table $t) (i32.const 0) func $double $square)
  (elem $later func $triple $double)
  (elem declare func $noop)

  (func $double (type $ii) (i32.mul (local.get 0) (i32.const 2)))
  (func $square (type $ii) (i32.mul (local.get 0) (local.get 0)))
  (func $triple (type $ii) (i32.mul (local.get 0) (i32.const 3)))
  (func $noop (type $v))
  (func $fac (param i64) (result i64)
    (if (result i64) (i64.le_u (local.get 0) (i64.const 1))
      (then (i64.const 1))
      (else (i64.mul (local.get 0) (call $fac (i64.sub (local.get 0) (i64.const 1)))))))
  (func $three (result i32 i64 f64) (i32.const 7) (i64.const 8) (f64.const 9.5))
  (func $swap (param i32 i32) (result i32 i32) (local.get 1) (local.get 0))
  (func $forever (param i32) (result i32) (call $forever (i32.add (local.get 0) (i32.const 1))))
  (func $dispatch (param i32) (result i32)
    (block $d (result i32)
      (block $c (result i32)
        (block $b (result i32)
          (block $a (result i32)
            (i32.const 100) (local.get 0) (br_table $a $b $c $d))
          (i32.const 1) (i32.add) (br $d))
        (i32.const 2) (i32.add) (br $d))
      (i32.const 3) (i32.add)))

  (func (export "fac20") (result i64) (call $fac (i64.const 20)))
  (func (export "fib_loop") (result i64) (local $a i64) (local $b i64) (local $n i32)
    (local.set $b (i64.const 1)) (local.set $n (i32.const 90))
    (loop $next
      (local.get $a) (local.get $b) (local.set $a) (local.get $a) (i64.add) (local.set $b)
      (br_if $next (local.tee $n (i32.sub (local.get $n) (i32.const 1)))))
    (local.get $a))
  (func (export "dispatch0") (result i32) (call $dispatch (i32.const 0)))
  (func (export "dispatch2") (result i32) (call $dispatch (i32.const 2)))
  (func (export "dispatch_far") (result i32) (call $dispatch (i32.const 99)))
  (func (export "multi") (result i32) (local $x i32) (local $y i64) (local $z f64)
    (call $three) (local.set $z) (local.set $y) (local.set $x)
    (i32.add (local.get $x) (i32.add (i32.wrap_i64 (local.get $y)) (i32.trunc_f64_s (local.get $z)))))
  (func (export "swap") (result i32) (call $swap (i32.const 3) (i32.const 10)) (i32.sub))
  (func (export "block_values") (result i32)
    (block (result i32 i32) (i32.const 5) (i32.const 6)) (i32.mul))
  (func (export "loop_params") (result i32)
    (i32.const 0) (i32.const 10)
    (loop (param i32 i32) (result i32)
      (block (param i32 i32) (result i32 i32)) ;; a block that only passes its values on
      (if (param i32 i32) (result i32) (i32.eqz (call $square (i32.const 0)))
        (then (i32.add))
        (else (drop)))))
  (func (export "countdown") (result i32) (local $i i32) (local $sum i32)
    (local.set $i (i32.const 10))
    (block $out (loop $top
      (br_if $out (i32.eqz (local.get $i)))
      (local.set $sum (i32.add (local.get $sum) (local.get $i)))
      (local.set $i (i32.sub (local.get $i) (i32.const 1)))
      (br $top)))
    (local.get $sum))
  (func (export "read_before_write") (result i32) (local $x i32)
    (local.set $x (i32.const 9))
    (local.get $x) (local.set $x (i32.const 5)) (local.get $x) (i32.sub))
  (func (export "tee_under_read") (result i32) (local $x i32)
    (local.set $x (i32.const 4))
    (local.get $x) (local.tee $x (i32.const 30)) (local.get $x) (i32.add) (i32.add))
  (func (export "br_if_value") (result i32) (local $x i32)
    (local.set $x (i32.const 11))
    (block $b (result i32)
      (local.get $x) (local.set $x (i32.const 1)) (local.get $x) (br_if $b) (drop) (i32.const 99)))
  (func (export "br_if_not_taken") (result i32) (local $x i32)
    (local.set $x (i32.const 11))
    (block $b (result i32)
      (local.get $x) (i32.const 0) (br_if $b) (i32.const 1) (i32.add)))
  (func (export "br_table_values") (result i32) (local $x i32)
    (local.set $x (i32.const 40))
    (i32.add (i32.const 2)
      (block $a (result i32)
        (block $b (result i32) (local.get $x) (i32.const 1) (br_table $a $b $a)) (i32.const 1000) (i32.add))))
  (func (export "select") (result i32)
    (i32.add (select (i32.const 1) (i32.const 2) (i32.const 0))
             (select (result i32) (i32.const 10) (i32.const 20) (i32.const 5))))
  (func (export "nested_exit") (result i32)
    (block $outer (result i32)
      (block (block (block (br $outer (i32.const 77))))) (i32.const 0)))
  (func (export "return_mid") (result i32) (local $i i32)
    (loop $l (local.set $i (i32.add (local.get $i) (i32.const 1)))
      (if (i32.eq (local.get $i) (i32.const 5)) (then (return (i32.mul (local.get $i) (i32.const 3)))))
      (br $l))
    (i32.const -1))
  (func (export "unreachable") (result i32) (unreachable))
  (func (export "recursion_limit") (result i32) (call $forever (i32.const 0)))
  (func (export "indirect") (result i32)
    (i32.add (call_indirect (type $ii) (i32.const 5) (i32.const 0))
             (call_indirect (type $ii) (i32.const 5) (i32.const 1))))
  (func (export "indirect_null") (result i32) (call_indirect (type $ii) (i32.const 5) (i32.const 2)))
  (func (export "indirect_range") (result i32) (call_indirect (type $ii) (i32.const 5) (i32.const 9)))
  (func (export "indirect_type") (result i32) (call_indirect (type $v) (i32.const 0)) (i32.const 0))
  (func (export "globals") (result i32)
    (global.set $counter (i32.add (global.get $counter) (i32.const 1)))
    (global.set $counter (i32.add (global.get $counter) (i32.const 1)))
    (i32.add (global.get $counter) (i32.wrap_i64 (global.get $big))))

  (func (export "load_widths") (result i64)
    (i64.add (i64.load8_s (i32.const 25))
    (i64.add (i64.load8_u (i32.const 25))
    (i64.add (i64.load16_s (i32.const 24))
    (i64.add (i64.load16_u (i32.const 24))
    (i64.add (i64.load32_s (i32.const 24))
    (i64.add (i64.load32_u (i32.const 24)) (i64.load offset=3 (i32.const 14)))))))))
  (func (export "load_i32_widths") (result i32)
    (i32.add (i32.load8_s (i32.const 24)) (i32.add (i32.load16_s offset=2 (i32.const 24))
      (i32.add (i32.load16_u (i32.const 26)) (i32.load (i32.const 17))))))
  (func (export "store_widths") (result i64)
    (i64.store (i32.const 100) (i64.const -1))
    (i32.store8 (i32.const 100) (i32.const 0x1234))
    (i32.store16 (i32.const 102) (i32.const 0x5678))
    (i64.store32 offset=4 (i32.const 100) (i64.const 0x9abcdef0))
    (i64.load (i32.const 100)))
  (func (export "floats_in_memory") (result f64)
    (f32.store (i32.const 200) (f32.const 1.25)) (f64.store (i32.const 208) (f64.const -3.5))
    (f64.add (f64.promote_f32 (f32.load (i32.const 200))) (f64.load (i32.const 208))))
  (func (export "last_word") (result i32) (i32.store (i32.const 65532) (i32.const 7)) (i32.load (i32.const 65532)))
  (func (export "past_last_word") (result i32) (i32.load (i32.const 65533)))
  (func (export "offset_wraps_not") (result i32) (i32.load offset=1 (i32.const -1)))
  (func (export "store_out") (result i32) (i64.store (i32.const 65529) (i64.const 0)) (i32.const 0))
  (func (export "grow") (result i32) (local $old i32)
    (local.set $old (memory.grow (i32.const 2)))
    (i32.store (i32.const 196604) (i32.const 42))
    (i32.add (i32.mul (local.get $old) (i32.const 1000))
      (i32.add (i32.mul (memory.size) (i32.const 100))
        (i32.add (memory.grow (i32.const 5)) (i32.load (i32.const 196604))))))
  (func (export "fill_copy") (result i64)
    (memory.fill (i32.const 300) (i32.const 0xab) (i32.const 5))
    (memory.copy (i32.const 302) (i32.const 16) (i32.const 6))  ;; overlapping later
    (memory.copy (i32.const 301) (i32.const 302) (i32.const 4))
    (i64.load (i32.const 300)))
  (func (export "fill_out") (result i32) (memory.fill (i32.const 65535) (i32.const 1) (i32.const 2)) (i32.const 0))
  (func (export "init_drop") (result i32)
    (memory.init $passive (i32.const 400) (i32.const 7) (i32.const 5))
    (data.drop $passive)
    (i32.load (i32.const 400)))
  (func (export "init_after_drop") (result i32)
    (data.drop $passive)
    (memory.init $passive (i32.const 400) (i32.const 0) (i32.const 1)) (i32.const 0))
  (func (export "init_empty_after_drop") (result i32)
    (data.drop $passive)
    (memory.init $passive (i32.const 400) (i32.const 0) (i32.const 0)) (i32.const 1))

  (func (export "tables") (result i32)
    (table.set $t (i32.const 3) (ref.func $square))
    (drop (table.grow $t (ref.null func) (i32.const 2)))
    (table.init $t $later (i32.const 4) (i32.const 0) (i32.const 2))
    (elem.drop $later)
    (table.copy $t $t (i32.const 1) (i32.const 3) (i32.const 3))
    (i32.add (i32.mul (table.size $t) (i32.const 1000))
      (i32.add (call_indirect (type $ii) (i32.const 4) (i32.const 1))
        (i32.add (call_indirect (type $ii) (i32.const 4) (i32.const 2))
          (call_indirect (type $ii) (i32.const 4) (i32.const 3))))))
  (func (export "table_grow_limit") (result i32) (table.grow $t (ref.null func) (i32.const 5)))
  (func (export "table_fill") (result i32)
    (table.fill $t (i32.const 1) (ref.func $triple) (i32.const 3))
    (call_indirect (type $ii) (i32.const 5) (i32.const 3)))
  (func (export "table_out") (result i32) (drop (table.get $t (i32.const 4))) (i32.const 0))
  (func (export "refs") (result i32)
    (i32.add (ref.is_null (table.get $ext (i32.const 0)))
      (i32.add (i32.mul (i32.const 10) (ref.is_null (ref.func $noop)))
        (i32.mul (i32.const 100) (ref.is_null (table.get $t (i32.const 0)))))))
))";

// The test framework builds a new fixture for each test, so no engine is shared between tests. The
// instances are locals of the test bodies and so are gone before engine_ is destroyed.
class WasmPrograms : public ::testing::Test {
 protected:
  wasm::Engine engine_;
};

TEST_F(WasmPrograms, EveryExportAgreesWithTheReferenceInterpreter) {
  const std::vector<std::string> reference = reference_run(kPrograms);
  // The loop below goes by the reference's lines, so an empty or cut-off output would pass without
  // comparing anything. The module has 44 exports.
  ASSERT_GT(reference.size(), 40U);
  // The reference runs them in order in one instance, so ours does too: some change memory,
  // globals and tables for those after them.
  auto instance = load(engine_, kPrograms);
  ASSERT_NE(instance, nullptr);
  // Two exports that show why the order counts: "fill_out" writes the bytes 65535 and 65536, which
  // traps in the first page alone but succeeds once "grow" has made the memory three pages.
  // "table_out" reads entry 4, which exists only after "tables" has grown the table from four
  // entries to six.
  for (const std::string& line : reference) {
    // A line starts with the export's name, followed by a bracket, so the text before the first
    // "(" is the name to call on our side.
    const std::string name = line.substr(0, line.find('('));
    EXPECT_EQ(interp_line(*instance, name), reference_form(line));
  }
}

TEST_F(WasmPrograms, EveryExportAgreesWithNode) {
  // The module goes to node in assembled form, whereas reference_run takes the text itself.
  const std::vector<std::string> reference = node_run(assemble(kPrograms));
  ASSERT_GT(reference.size(), 40U);
  // This has to be a new instance, run through from the first export: in one already used, the
  // counter, the dropped segments and the grown memory would give other results than node's.
  auto instance = load(engine_, kPrograms);
  ASSERT_NE(instance, nullptr);
  for (const std::string& line : reference) {
    const std::string name = line.substr(0, line.find('('));
    // Both sides go through trap_kind_form here, unlike in the test above, where only the
    // reference's line is converted.
    EXPECT_EQ(trap_kind_form(interp_line(*instance, name)), trap_kind_form(line));
  }
}

// These answers are written down by hand, so they hold without either reference engine. None of
// the exports listed grows the memory or changes the table, so entry 2 is still null for
// "indirect_null" and 65533 is still too near the end for "past_last_word".
TEST_F(WasmPrograms, KnownAnswers) {
  auto instance = load(engine_, kPrograms);
  ASSERT_NE(instance, nullptr);
  // How some of them come about: "dispatch2" leaves the br_table at $c with 100 and adds 3, while
  // 99 is past the labels and takes the default, which adds nothing. "multi" is 7 + 8 + 9, the 9.5
  // being cut to 9. "read_before_write" is 9 - 5, since the value read first must not change when
  // the local does; "tee_under_read" is 4 + 30 + 30 for the same reason. "br_table_values" is 40 +
  // 1000 + 2. In "offset_wraps_not", 0xffffffff + 1 must count as 2^32 and not as address 0.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"dispatch0", "101"},
      {"dispatch2", "103"},
      {"dispatch_far", "100"},
      {"multi", "24"},
      {"swap", "7"},
      {"block_values", "30"},
      {"loop_params", "10"},
      {"countdown", "55"},
      {"read_before_write", "4"},
      {"tee_under_read", "64"},
      {"br_if_value", "11"},
      {"br_if_not_taken", "12"},
      {"br_table_values", "1042"},
      {"select", "12"},
      {"nested_exit", "77"},
      {"return_mid", "15"},
      {"indirect", "35"},
      {"last_word", "7"},
      {"past_last_word", "trap: out of bounds memory access"},
      {"offset_wraps_not", "trap: out of bounds memory access"},
      {"indirect_null", "trap: uninitialized element"},
      {"indirect_range", "trap: undefined element"},
      {"indirect_type", "trap: indirect call type mismatch"},
      {"recursion_limit", "trap: call stack exhausted"},
      {"unreachable", "trap: unreachable executed"},
  };
  // All cases share one instance, and a wrong answer doesn't end the loop, so one run names every
  // export that fails.
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(call_text(*instance, name), expected) << name;
  // This call comes after seven cases that trapped, one of them by using up the call stack, so it
  // also needs twenty nested calls to work again on the same instance.
  const wasm::CallResult fac = call(*instance, "fac20");
  ASSERT_TRUE(fac.ok());
  // The product of 1 to 20 is the largest factorial that fits a signed 64-bit integer, so an
  // engine that multiplied in 32 bits, or by way of an f32, would be found out here.
  EXPECT_EQ(fac.results[0].as_i64(), 2432902008176640000);
}

// A trap abandons all the frames that are open at that moment. If the engine kept any of them, or
// its count of their depth, the next call on the instance would fail or start from wrong values.
TEST_F(WasmPrograms, AnInstanceWorksAfterATrap) {
  auto instance = load(engine_, kPrograms);
  ASSERT_NE(instance, nullptr);
  // $forever calls itself with no end condition, so it can stop only at the engine's limit, with
  // as many frames open as the engine allows.
  EXPECT_EQ(call_text(*instance, "recursion_limit"), "trap: call stack exhausted");
  // The sum 10 + 9 + ... + 1 is right only if $sum starts from zero again, as wasm requires of
  // locals, whatever the deep recursion left behind.
  EXPECT_EQ(call_text(*instance, "countdown"), "55");
}

}  // namespace
}  // namespace velmor::test
