// The engine's compiler tier beside its interpreter: the benchmarks' guests give the same pictures
// and numbers as machine code, in the interpreter and as C++; accesses at the end of memory trap
// exactly where the interpreter's do; and the epoch deadline stops every kind of compiled loop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "node_host/wasm_fixture.hpp"

namespace velmor::test {
namespace {

using wasm::TrapKind;
using wasm::ValType;
using wasm::Value;

// Whether the export runs as machine code.
bool compiled(const wasm::Instance& instance, const std::string& name) {
  // Function indexes count the imports first, so a defined function sits in functions at its index
  // less imported_funcs: with one import, index 1 is functions[0]. An unknown export or an import
  // gives false.
  const auto f = instance.find_func(name);
  const wasm::Module& m = instance.module();
  return f && f->index >= m.imported_funcs &&
         m.functions[f->index - m.imported_funcs].native != nullptr;
}

// A call's result as text, or "trap <kind>: <message>".
std::string outcome(wasm::Instance& instance, const std::string& name,
                    const std::vector<Value>& args) {
  const wasm::CallResult r = call(instance, name, args);
  // The trap's kind and message both go into the text, so two tiers agree only when they fail in
  // the same way, not merely when both fail.
  if (!r.ok())
    return "trap " + std::to_string(static_cast<int>(r.trap->kind)) + ": " + r.trap->message;
  // The bits are printed as an unsigned number, so an i32 result of 0xffffff88 reads 4294967176
  // and not -120. Only the first result is shown, and a function without results gives "".
  return r.results.empty() ? "" : std::to_string(r.results[0].bits);
}

// One module loaded twice: with machine code and in the interpreter alone.
struct BothTiers {
  // The engines stand before the instances because members are built in the order they are
  // declared: the constructor's calls to load need both engines ready. In the same way the
  // instances are destroyed before the engines.
  wasm::Engine native;
  wasm::Engine interpreter{false};
  std::unique_ptr<wasm::Instance> fast;
  std::unique_ptr<wasm::Instance> slow;

  BothTiers(std::string_view wat, const wasm::HostFunctions& host)
      : fast(load(native, wat, host)), slow(load(interpreter, wat, host)) {}
  bool loaded() const { return fast != nullptr && slow != nullptr; }
};

// Takes the file whole, line breaks included. A file that can't be opened gives an empty string
// here, not an error.
std::string bench_guests() {
  std::ifstream in(VELMOR_BENCH_GUESTS);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The host function gives the lowest bit of its argument, so a guest that adds up the results
// counts the odd numbers it passed. Its type, i32 to i32, has to match the import that the guest
// declares.
wasm::HostFunctions tick() {
  wasm::HostFunctions host;
  host.add("env", "tick", {{ValType::I32}, {ValType::I32}},
           [](wasm::HostCall&, const std::uint64_t* args, std::uint64_t* results) {
             results[0] = args[0] & 1U;
           });
  return host;
}

// A 3 by 3 filter over a picture of one byte per pixel with rows of w bytes. The loops leave out
// the outermost rows and columns, so no read falls outside src and the border of dst stays zero.
std::vector<std::uint8_t> cpp_filter(const std::vector<std::uint8_t>& src, int w, int h,
                                     bool gauss) {
  std::vector<std::uint8_t> dst(src.size());
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) {
      unsigned sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          // Gauss weights are 4 in the middle, 2 at the sides and 1 in the corners, 16 in all; box
          // counts each of the nine pixels once.
          const unsigned weight =
              gauss ? (2U - (dx != 0 ? 1U : 0U)) * (2U - (dy != 0 ? 1U : 0U)) : 1U;
          sum += weight * src[(y + dy) * w + x + dx];
        }
      }
      // Gauss rounds to the nearest, as adding 8 is half of 16, while box cuts the fraction off: a
      // sum of 17 gives 1 either way, but 24 gives 2 in gauss. Nine or sixteen times 255 still
      // comes out as 255, so the cast loses nothing.
      dst[y * w + x] = static_cast<std::uint8_t>(gauss ? (sum + 8) >> 4U : sum / 9);
    }
  }
  return dst;
}

TEST(WasmNative, TheBenchmarkGuestsAgreeWithTheInterpreterAndWithCpp) {
  if (!wasm::native_code_available()) GTEST_SKIP() << "no compiler tier on this machine";
  const std::string wat = bench_guests();
  BothTiers tiers(wat, tick());
  ASSERT_TRUE(tiers.loaded());
  wasm::Instance* const fast = tiers.fast.get();
  wasm::Instance* const slow = tiers.slow.get();
  // Without this check the test would also pass if both instances ran in the interpreter, and
  // would then compare nothing.
  for (const char* name : {"box", "gauss", "sum", "xorshift"}) {
    EXPECT_TRUE(compiled(*fast, name)) << name;
    EXPECT_FALSE(compiled(*slow, name)) << name;
  }
  // An odd-sized picture, so that no row lines up with anything.
  constexpr int kW = 97;
  constexpr int kH = 61;
  // The picture takes 97 * 61 = 5917 bytes from address 0, so a target at 8192 doesn't overlap it
  // and the source survives for the sum below.
  constexpr std::uint32_t kDst = 8192;
  std::vector<std::uint8_t> src(kW * kH);
  for (std::size_t i = 0; i < src.size(); ++i)
    src[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
  for (const bool gauss : {false, true}) {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (wasm::Instance* instance : {fast, slow}) {
      std::copy(src.begin(), src.end(), instance->memory_base());
      // Clearing the target stops the gauss round from passing on bytes that box left behind, and
      // gives the border the zeros that cpp_filter leaves there.
      std::fill_n(instance->memory_base() + kDst, src.size(), 0);
      EXPECT_EQ(outcome(*instance, gauss ? "gauss" : "box",
                        {Value::i32(0), Value::i32(kDst), Value::i32(kW), Value::i32(kH)}),
                "");
      pictures.emplace_back(instance->memory_base() + kDst,
                            instance->memory_base() + kDst + src.size());
    }
    const std::vector<std::uint8_t> expected = cpp_filter(src, kW, kH, gauss);
    EXPECT_EQ(pictures[0], expected) << (gauss ? "gauss" : "box");
    EXPECT_EQ(pictures[1], expected) << (gauss ? "gauss" : "box");
  }
  // The sum can't overflow: 5917 bytes of at most 255 come to 1508835.
  std::uint32_t total = 0;
  for (const std::uint8_t b : src) total += b;
  std::uint64_t s = 88172645463325252ULL;
  // The three shifts must come in this order, each working on the result of the one before. The
  // type is unsigned, so bits shifted out at the top are simply dropped, as in a wasm i64.
  for (int i = 0; i < 1000; ++i) {
    s ^= s << 13U;
    s ^= s >> 7U;
    s ^= s << 17U;
  }
  for (wasm::Instance* instance : {fast, slow}) {
    EXPECT_EQ(outcome(*instance, "sum", {Value::i32(0), Value::i32(kW * kH)}),
              std::to_string(total));
    EXPECT_EQ(outcome(*instance, "xorshift", {Value::i64(1000)}), std::to_string(s));
  }
}

// An integer loop with floating point after it, which the machine code hands to the interpreter
// with the loop's values; and a loop that calls the host in every round.
const char* const kHandOver = R"((module
  (import "env" "tick" (func $tick (param i32) (result i32)))
  (func (export "tail") (param $n i32) (result i32) (local $acc i32) (local $k i32)
    (block $done (loop $l
      (br_if $done (i32.eqz (local.get $n)))
      (local.set $acc (i32.add (i32.mul (local.get $acc) (i32.const 31)) (local.get $n)))
      (local.set $k (i32.xor (local.get $k) (i32.shl (local.get $acc) (i32.const 3))))
      (local.set $k (i32.add (local.get $k) (i32.shr_u (local.get $acc) (i32.const 5))))
      (local.set $n (i32.sub (local.get $n) (i32.const 1)))
      (br $l)))
    (i32.add (local.get $k) (i32.trunc_f64_u (f64.convert_i32_u (local.get $acc)))))
  (func (export "ticks") (param $n i32) (result i32) (local $acc i32)
    (block $done (loop $again
      (br_if $done (i32.eqz (local.get $n)))
      (local.set $acc (i32.add (local.get $acc) (call $tick (local.get $n))))
      (local.set $n (i32.sub (local.get $n) (i32.const 1)))
      (br $again)))
    (local.get $acc)))
)";

TEST(WasmNative, TheInterpreterCarriesOnWhereMachineCodeStops) {
  if (!wasm::native_code_available()) GTEST_SKIP() << "no compiler tier on this machine";
  BothTiers tiers(kHandOver, tick());
  ASSERT_TRUE(tiers.loaded());
  wasm::Instance* const fast = tiers.fast.get();
  wasm::Instance* const slow = tiers.slow.get();
  EXPECT_TRUE(compiled(*fast, "tail"));
  EXPECT_TRUE(compiled(*fast, "ticks"));
  std::uint32_t acc = 0;
  std::uint32_t k = 0;
  // The same steps as the guest's "tail", in the same order, with n running from 1000 down to 1.
  // The 32-bit unsigned type wraps just as wasm's i32 does.
  for (std::uint32_t n = 1000; n != 0; --n) {
    acc = acc * 31 + n;
    k ^= acc << 3U;
    k += acc >> 5U;
  }
  // The guest's trip through f64 changes nothing, since an f64 holds every 32-bit integer exactly;
  // so its result is plainly k + acc, which is right only if both locals reach the interpreter
  // intact.
  const std::string tail = std::to_string(k + acc);
  for (wasm::Instance* instance : {fast, slow}) {
    EXPECT_EQ(outcome(*instance, "tail", {Value::i32(1000)}), tail);
    // Of the numbers 1001 down to 1, 501 are odd, and tick gives 1 for each of those.
    EXPECT_EQ(outcome(*instance, "ticks", {Value::i32(1001)}), "501");
  }
}

// Loads and stores of every width at the last bytes of a one-page memory and one byte further,
// with small and large offsets.
const char* const kEdges = R"((module
  (memory 1)
  (func (export "l8") (param i32) (result i64) (i64.load8_u (local.get 0)))
  (func (export "l8s") (param i32) (result i32) (i32.load8_s (local.get 0)))
  (func (export "l16") (param i32) (result i64) (i64.load16_s (local.get 0)))
  (func (export "l32") (param i32) (result i64) (i64.load32_s (local.get 0)))
  (func (export "l64") (param i32) (result i64) (i64.load (local.get 0)))
  (func (export "l8far") (param i32) (result i32) (i32.load8_u offset=65535 (local.get 0)))
  (func (export "l32huge") (param i32) (result i32) (i32.load offset=4294967295 (local.get 0)))
  (func (export "s8") (param i32) (i32.store8 (local.get 0) (i32.const 0x1ff)))
  (func (export "s16") (param i32) (i32.store16 (local.get 0) (i32.const 0x18899)))
  (func (export "s32") (param i32) (i64.store32 (local.get 0) (i64.const 0x1aabbccdd)))
  (func (export "s64") (param i32) (i64.store (local.get 0) (i64.const 0x1122334455667788))))
)";

TEST(WasmNative, AccessesAtTheEndOfMemoryTrapWhereTheInterpretersDo) {
  if (!wasm::native_code_available()) GTEST_SKIP() << "no compiler tier on this machine";
  BothTiers tiers(kEdges, {});
  ASSERT_TRUE(tiers.loaded());
  wasm::Instance* const fast = tiers.fast.get();
  wasm::Instance* const slow = tiers.slow.get();
  const std::string bounds = "trap 2: out of bounds memory access";
  struct Case {
    const char* func;
    std::uint32_t address;
    std::string expected;  // the result, "" for a store, or the trap
  };
  // The order matters, as the loads read what earlier stores left. The first s64 puts the bytes 88
  // 77 66 55 44 33 22 11 at 65528 to 65535, lowest first, so l8 at 65535 reads 0x11 = 17 and l16
  // at 65528 reads 0x7788 = 30600. Narrow stores keep the low bits: 0x1ff becomes 255. The largest
  // addresses catch a sum that wraps at 32 bits: 0xfffffff8 + 8 would come out as 0 and seem to be
  // in range.
  const Case cases[] = {
      {"s64", 65528, ""},
      {"l64", 65528, std::to_string(0x1122334455667788ULL)},
      {"l8", 65535, "17"},
      {"l8s", 65528, std::to_string(std::uint32_t{0xffffff88U})},
      {"l16", 65528, "30600"},
      {"l32", 65532, "287454020"},
      {"s8", 65535, ""},
      {"l8", 65535, "255"},
      {"s16", 65534, ""},
      {"l16", 65534, std::to_string(static_cast<std::uint64_t>(std::int64_t{-30567}))},
      {"s32", 65532, ""},
      {"l32", 65532, std::to_string(static_cast<std::uint64_t>(std::int64_t{-1430532899}))},
      {"l8far", 0, "170"},
      {"l8", 65536, bounds},
      {"l8", 0xffffffffU, bounds},
      {"l16", 65535, bounds},
      {"l32", 65533, bounds},
      {"l64", 65529, bounds},
      {"l8far", 1, bounds},
      {"l32huge", 0, bounds},
      {"s8", 65536, bounds},
      {"s16", 65535, bounds},
      {"s32", 65533, bounds},
      {"s64", 65529, bounds},
      {"s64", 0xfffffff8U, bounds},
  };
  for (const char* name : {"l8", "l16", "l32", "l64", "l8far", "l32huge", "s8", "s16", "s64"})
    EXPECT_TRUE(compiled(*fast, name)) << name;
  for (const Case& c : cases) {
    // The cast keeps the bits, so 0xffffffff is passed as -1, which the guest reads as an unsigned
    // address again.
    const std::vector<Value> args = {Value::i32(static_cast<std::int32_t>(c.address))};
    EXPECT_EQ(outcome(*fast, c.func, args), c.expected) << c.func << " at " << c.address;
    EXPECT_EQ(outcome(*slow, c.func, args), c.expected) << c.func << " at " << c.address;
  }
  // The stores that trapped wrote nothing: the last byte still holds what s32 stored.
  EXPECT_EQ(outcome(*fast, "l8", {Value::i32(65535)}), "170");
  EXPECT_EQ(outcome(*slow, "l8", {Value::i32(65535)}), "170");
}

// Endless loops whose back-edge is each kind of compiled branch: a compare fused into it, an eqz
// fused into it, a br_if on a value, and a br inside an if.
const char* const kLoops = R"((module
  (func (export "fused") (local i64)
    (loop $l
      (local.set 0 (i64.add (local.get 0) (i64.const 1)))
      (br_if $l (i64.ne (local.get 0) (i64.const -1)))))
  (func (export "eqz") (param i32)
    (loop $l (br_if $l (i32.eqz (local.get 0)))))
  (func (export "value") (param i32)
    (loop $l (br_if $l (local.get 0))))
  (func (export "inside_if") (param i32)
    (loop $l (if (i32.eqz (local.get 0)) (then (br $l)))))
  (func (export "answer") (result i32) (i32.const 42)))
)";

TEST(WasmNative, TheEpochDeadlineStopsEveryKindOfCompiledLoop) {
  if (!wasm::native_code_available()) GTEST_SKIP() << "no compiler tier on this machine";
  wasm::Engine engine;
  auto instance = load(engine, kLoops);
  ASSERT_NE(instance, nullptr);
  std::atomic<bool> done{false};
  // The call under test blocks this thread, so the epoch has to move on from another one; done is
  // atomic because both threads use it.
  std::thread clock([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      engine.increment_epoch();
    }
  });
  // Each argument keeps its loop going: eqz and inside_if repeat on 0, value repeats on 1. "fused"
  // takes no argument, and would end only once its counter had gone from 0 up to 2^64 - 1.
  const std::pair<const char*, std::int32_t> loops[] = {
      {"fused", 0}, {"eqz", 0}, {"value", 1}, {"inside_if", 0}};
  for (const auto& [name, arg] : loops) {
    EXPECT_TRUE(compiled(*instance, name)) << name;
    // Set again for each loop, because the clock keeps ticking and the previous loop ran until its
    // own deadline had passed.
    instance->set_epoch_deadline(3);
    std::vector<Value> args;
    if (std::string(name) != "fused") args.push_back(Value::i32(arg));
    const wasm::CallResult r = instance->call(*instance->find_func(name), args);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.trap->kind, TrapKind::Interrupted) << name;
  }
  // The flag must be set before the join, or the clock would never leave its loop and the join
  // would wait forever.
  done = true;
  clock.join();
  // A new deadline replaces the one that has run out, so that this call shows the instance still
  // works after four interruptions.
  instance->set_epoch_deadline(100);
  EXPECT_EQ(call_text(*instance, "answer"), "42");
}

}  // namespace
}  // namespace velmor::test
