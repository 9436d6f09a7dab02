// Running modules under the host's limits: epoch deadlines, the memory cap, host functions and
// their aborts, linking, typed exports, and the process-wide node engine with its clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "node_host/node_engine.hpp"
#include "node_host/wasm_fixture.hpp"
#include "os/build_target.hpp"

namespace velmor::test {
namespace {

using wasm::FuncType;
using wasm::TrapKind;
using wasm::ValType;
using wasm::Value;

// `br $l` jumps back to the head of the loop, so `spin` never returns by itself. `answer` has no
// loop and shows whether an instance still works, or whether a deadline also reaches code that
// never branches back.
const char* const kSpin = R"((module
  (func (export "spin") (loop $l (br $l)))
  (func (export "answer") (result i32) (i32.const 42))))";

// The test thread is stuck inside the guest during the call, so the epoch has to be moved by a
// second thread. That thread sleeps before it checks `done` again, so it may raise the epoch once
// more after the call has ended.
TEST(WasmDeadline, AnEndlessLoopIsInterruptedWhenTheEpochPassesItsDeadline) {
  wasm::Engine engine;
  auto instance = load(engine, kSpin);
  ASSERT_NE(instance, nullptr);
  instance->set_epoch_deadline(3);
  // Written by the test thread and read by the clock thread, hence atomic.
  std::atomic<bool> done{false};
  std::thread clock([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      engine.increment_epoch();
    }
  });
  const wasm::CallResult r = instance->call(*instance->find_func("spin"), {});
  // The clock thread is stopped and joined before the first assertion on the result. ASSERT_FALSE
  // returns from the test when it fails, and destroying a thread that is still joinable ends the
  // whole process. The join also ends the lambda's use of `engine` and `done` while both are still
  // alive.
  done = true;
  clock.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.trap->kind, TrapKind::Interrupted);
  // The instance runs again under a new deadline.
  instance->set_epoch_deadline(100);
  EXPECT_EQ(call_text(*instance, "answer"), "42");
}

// Nothing raises the epoch here, so a deadline of 0 is already reached when the call begins.
// `answer` has no loop in which it could be stopped, so the interruption must come from a check
// made on entering the function.
TEST(WasmDeadline, APassedDeadlineStopsACallAtItsEntry) {
  wasm::Engine engine;
  auto instance = load(engine, kSpin);
  ASSERT_NE(instance, nullptr);
  instance->set_epoch_deadline(0);
  const wasm::CallResult r = instance->call(*instance->find_func("answer"), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.trap->kind, TrapKind::Interrupted);
}

// No thread of the test moves the epoch: the clock that belongs to the node engine has to do it.
// This ties `kNodeCallEpochs` to the clock's tick length, and changing one without the other moves
// the measured time out of the bounds below.
TEST(WasmDeadline, TheNodeClockStopsAnEndlessLoopAfterAboutTwoSeconds) {
  // Holding the shared pointer keeps the engine alive for as long as the instance made from it.
  const std::shared_ptr<wasm::Engine> engine = node_engine().value();
  auto instance = load(*engine, kSpin);
  ASSERT_NE(instance, nullptr);
  instance->set_epoch_deadline(kNodeCallEpochs);
  // A steady clock is used so that a change of the system time during the call cannot bend the
  // measurement.
  const auto start = std::chrono::steady_clock::now();
  const wasm::CallResult r = instance->call(*instance->find_func("spin"), {});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.trap->kind, TrapKind::Interrupted);
  // The lower bound catches a deadline that cuts calls short; it leaves a tenth of a second below
  // the nominal two.
  EXPECT_GE(seconds, 1.9);
  EXPECT_LE(seconds, 10.0);  // a loaded machine stretches the clock's ticks
}

// The module declares a maximum of 65536 pages, which is all a 32-bit address can reach, so the
// host's limit is what stops growth. `poke` writes 9 to a byte and reads the same byte back, so a
// result of 9 shows that the address is usable.
const char* const kGrow = R"((module
  (memory (export "memory") 1 65536)
  (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0)))
  (func (export "size") (result i32) (memory.size))
  (func (export "poke") (param i32) (result i32)
    (i32.store8 (local.get 0) (i32.const 9)) (i32.load8_u (local.get 0)))))";

TEST(WasmMemory, GrowthStopsAtTheLimitWithMinusOneAndNoTrap) {
  wasm::Engine engine;
  // The limit is in bytes: 2^30 divided by pages of 65536 bytes gives 16384 pages.
  auto instance = load(engine, kGrow, {}, {.memory_limit = 1ULL << 30U});
  ASSERT_NE(instance, nullptr);
  // `memory.grow` returns the size before the growth. The memory starts with 1 page, so adding
  // 16383 returns 1 and lands exactly on the limit of 16384.
  EXPECT_EQ(call_text(*instance, "grow", {Value::i32(16383)}), "1");
  EXPECT_EQ(call_text(*instance, "size"), "16384");
  EXPECT_EQ(call_text(*instance, "grow", {Value::i32(1)}), "-1");
  // Growing by 0 is allowed even at the limit and returns the current size, which also shows that
  // the refused growth before it changed nothing.
  EXPECT_EQ(call_text(*instance, "grow", {Value::i32(0)}), "16384");
  // Both sides of the edge: byte 2^30 - 1 is the last one of the 16384 pages, and byte 2^30 is the
  // first one outside.
  EXPECT_EQ(call_text(*instance, "poke", {Value::i32((1 << 30) - 1)}), "9");
  EXPECT_EQ(call_text(*instance, "poke", {Value::i32(1 << 30)}),
            "trap: out of bounds memory access");
  EXPECT_EQ(instance->memory_size(), 1ULL << 30U);
}

// Compiling succeeds because the limit is a property of the instance, not of the module. The
// refusal comes from `instantiate`, which compares the 20 pages the module starts with against the
// 10 allowed.
TEST(WasmMemory, AMemoryThatStartsAboveTheLimitIsRefused) {
  wasm::Engine engine;
  auto module = engine.compile(assemble("(module (memory 20))"));
  ASSERT_TRUE(module.ok());
  auto instance = wasm::instantiate(engine, *module, {}, {.memory_limit = 10 * wasm::kPageSize});
  ASSERT_FALSE(instance.ok());
  EXPECT_NE(instance.error().text().find("more than the limit of 10 pages"), std::string::npos)
      << instance.error().text();
}

// Its address travels as the untyped `host_state`, and the `log` function casts it back. The
// pointer given to `load` must therefore point to this very type.
struct HostLog {
  std::vector<std::string> lines;
};

// The text is 10 bytes long and starts at address 8, which are the two arguments `say` gives to
// `log`. `say` then returns 2 + 40 = 42 from `add`. In `stop`, the constant 0 after the call would
// be the result if the abort did not end the guest's run.
const char* const kHostUser = R"((module
  (import "env" "log" (func $log (param i32 i32)))
  (import "env" "add" (func $add (param i32 i64) (result i64)))
  (import "env" "stop" (func $stop (param i32)))
  (memory (export "memory") 1)
  (data (i32.const 8) "hello host")
  (func (export "say") (result i64)
    (call $log (i32.const 8) (i32.const 10))
    (call $add (i32.const 2) (i64.const 40)))
  (func (export "stop") (result i32) (call $stop (i32.const 3)) (i32.const 0))))";

// Builds the three imports of `kHostUser`. Each entry gives the parameter types, then the result
// types, and these must match the module's import exactly to link. Arguments and results pass
// through 64-bit slots whatever their type, so `add` can sum an i32 and an i64 directly.
wasm::HostFunctions host_functions() {
  wasm::HostFunctions host;
  host.add("env", "log", {{ValType::I32, ValType::I32}, {}},
           [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t*) {
             auto* log = static_cast<HostLog*>(call.host_state());
             // A guest address is an offset into its memory, so the base is added to get a host
             // pointer. For `say`, ten bytes from base + 8 are copied into the log, which thus
             // keeps nothing that points into the guest's memory.
             const auto* text = reinterpret_cast<const char*>(call.memory_base() + args[0]);
             log->lines.emplace_back(text, args[1]);
           });
  host.add("env", "add", {{ValType::I32, ValType::I64}, {ValType::I64}},
           [](wasm::HostCall&, const std::uint64_t* args, std::uint64_t* results) {
             results[0] = args[0] + args[1];
           });
  host.add("env", "stop", {{ValType::I32}, {}},
           [](wasm::HostCall& call, const std::uint64_t* args, std::uint64_t*) {
             call.abort("stopped with code " + std::to_string(args[0]));
           });
  return host;
}

TEST(WasmHost, ImportsRunWithTheCallersMemoryAndHostState) {
  wasm::Engine engine;
  // Declared before the instance, so it is destroyed after it and the instance never holds a
  // dangling `host_state`.
  HostLog log;
  auto instance = load(engine, kHostUser, host_functions(), {.host_state = &log});
  ASSERT_NE(instance, nullptr);
  const wasm::CallResult r = call(*instance, "say");
  ASSERT_TRUE(r.ok()) << r.trap->message;
  EXPECT_EQ(r.results.at(0).as_i64(), 42);
  EXPECT_EQ(log.lines, std::vector<std::string>{"hello host"});
}

TEST(WasmHost, AHostAbortEndsTheCallAsItsOwnKindOfTrap) {
  wasm::Engine engine;
  HostLog log;
  auto instance = load(engine, kHostUser, host_functions(), {.host_state = &log});
  ASSERT_NE(instance, nullptr);
  const wasm::CallResult r = call(*instance, "stop");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.trap->kind, TrapKind::HostAbort);
  EXPECT_EQ(r.trap->message, "stopped with code 3");
}

// Linking fails before any code runs, so the host functions under test can be empty: their names
// and types are what counts.
TEST(WasmHost, LinkingRefusesMissingAndMistypedImports) {
  wasm::Engine engine;
  auto module = engine.compile(assemble(kHostUser));
  ASSERT_TRUE(module.ok());
  wasm::HostFunctions partial;
  partial.add("env", "log", {{ValType::I32, ValType::I32}, {}}, {});
  // Both `add` and `stop` are missing, and the error names `add`, the first of them in the
  // module's import order.
  auto missing = wasm::instantiate(engine, *module, partial);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "unknown import `env`.`add`");

  wasm::HostFunctions mistyped = host_functions();
  // Adding `env`.`add` a second time replaces the first entry, as the host's type in the error
  // below shows.
  mistyped.add("env", "add", {{ValType::I32, ValType::I32}, {ValType::I64}}, {});
  auto wrong = wasm::instantiate(engine, *module, mistyped);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text(),
            "the import `env`.`add` has the type (i32, i64) -> (i64), the host gives (i32, i32) "
            "-> (i64)");
}

TEST(WasmHost, ExportsAreFoundWithTheirTypes) {
  wasm::Engine engine;
  HostLog log;
  auto instance = load(engine, kHostUser, host_functions(), {.host_state = &log});
  ASSERT_NE(instance, nullptr);
  // The typed lookup compares parameters and results. Asking for an i32 result where the export
  // gives an i64 is an error that states both types, and a name that is not exported has an error
  // of its own.
  EXPECT_TRUE(instance->find_func("say", FuncType{{}, {ValType::I64}}).ok());
  EXPECT_EQ(instance->find_func("say", FuncType{{}, {ValType::I32}}).error().text(),
            "the export `say` has the type () -> (i64), not () -> (i32)");
  EXPECT_EQ(instance->find_func("nothing", FuncType{}).error().text(),
            "the module does not export a function `nothing`");
  EXPECT_TRUE(instance->exports_memory("memory"));
  // `say` is an export, but a function, so the kind of the export counts and not just its name.
  EXPECT_FALSE(instance->exports_memory("say"));
  // The untyped lookup lets the caller pass any arguments, so the count is checked at the call:
  // one argument for a function that takes none ends in a trap.
  const std::vector<Value> args = {Value::i32(1)};
  const wasm::CallResult wrong_args = instance->call(*instance->find_func("say"), args);
  ASSERT_FALSE(wrong_args.ok());
  EXPECT_EQ(wrong_args.trap->message, "the call gives 1 arguments for () -> (i64)");
}

// A function reference crosses the border as a plain 64-bit slot, so the host could pass any
// number as one. The test sends a genuine reference out and back in, then the number 12345 by both
// ways into the guest: as an argument of a call and as the result of a host function.
TEST(WasmHost, FunctionReferencesFromTheHostMustBeTheInstances) {
  const char* const wat = R"((module
    (import "env" "give" (func $give (result funcref)))
    (type $v (func (result i32)))
    (table $t 1 funcref)
    (func $one (result i32) (i32.const 1))
    (elem declare func $one)
    (func (export "own") (result funcref) (ref.func $one))
    (func (export "call") (param funcref) (result i32)
      (table.set $t (i32.const 0) (local.get 0)) (call_indirect $t (type $v) (i32.const 0)))
    (func (export "from_host") (result i32)
      (table.set $t (i32.const 0) (call $give)) (call_indirect $t (type $v) (i32.const 0)))))";
  wasm::HostFunctions host;
  host.add(
      "env", "give", {{}, {ValType::FuncRef}},
      [](wasm::HostCall&, const std::uint64_t*, std::uint64_t* results) { results[0] = 12345; });
  wasm::Engine engine;
  auto instance = load(engine, wat, host);
  ASSERT_NE(instance, nullptr);
  // The reference from `own` goes back in through `call`, which puts it into the table and calls
  // it there; 1 is the result of `$one`.
  const wasm::CallResult own = call(*instance, "own");
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(call_text(*instance, "call", {own.results.at(0)}), "1");
  EXPECT_EQ(call_text(*instance, "call", {Value{ValType::FuncRef, 12345}}),
            "trap: argument 0 is not a function of this instance");
  // The bad reference is stopped when the host function returns, before the guest can store it in
  // the table, so the trap counts as an abort of the host.
  const wasm::CallResult r = call(*instance, "from_host");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.trap->kind, TrapKind::HostAbort);
}

// The start function runs as part of `instantiate`, so its trap comes back as an error there and
// the caller gets no instance.
TEST(WasmHost, AStartFunctionThatTrapsStopsInstantiation) {
  wasm::Engine engine;
  auto module = engine.compile(assemble("(module (func unreachable) (start 0))"));
  ASSERT_TRUE(module.ok());
  auto instance = wasm::instantiate(engine, *module, {});
  ASSERT_FALSE(instance.ok());
  EXPECT_EQ(instance.error().text(), "the start function trapped: unreachable executed");
}

// Each folder in /proc/self/task stands for one thread of this process, and its `comm` file holds
// that thread's name. `getline` drops the newline at the end, which would otherwise break the
// comparison.
int clock_threads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // The system keeps the first 15 bytes of a thread's name.
    if (name == std::string(kNodeClockThreadName).substr(0, 15)) ++n;
  }
  return n;
}

TEST(NodeEngine, ConcurrentFirstCallersShareOneEngineAndOneClock) {
  if (os::built_for_windows()) GTEST_SKIP() << "the clock thread is counted through /proc";
  // In a fresh process, so that no earlier test has made the engine yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which step failed: 1 if a clock ran before the first call, 2 if the
  // callers got different engines or none, 3 if there is not exactly one clock, 4 if the epoch
  // stood still for 100 ms. `value_or(nullptr)` turns a failed start into code 2. `_Exit` leaves
  // without running destructors, which matters while the clock thread still runs.
  EXPECT_EXIT(
      {
        if (clock_threads() != 0) std::_Exit(1);
        std::shared_ptr<wasm::Engine> a;
        std::shared_ptr<wasm::Engine> b;
        std::thread ta([&] { a = node_engine().value_or(nullptr); });
        std::thread tb([&] { b = node_engine().value_or(nullptr); });
        ta.join();
        tb.join();
        if (a != b || a == nullptr) std::_Exit(2);
        if (clock_threads() != 1) std::_Exit(3);
        const std::uint64_t before = a->epoch();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::_Exit(a->epoch() > before ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmor::test
