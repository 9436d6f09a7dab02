// The engine's speed: a 3x3 box mean over a 2448x2048 picture and xorshift rounds, written as
// WebAssembly text and built by rustc from the Rust guest, each beside wabt's interpreter
// (wasm-interp, as a separate process) and the text guests' work compiled natively; a 3x3
// Gaussian and the sum of the picture's bytes beside native code; a host call; compiling a
// module of about 1 MB. Native code comes twice where the compiler vectorises it: as the compiler
// makes it, and held to scalar code ("Scalar"), which is what a guest without SIMD can match.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "node_host/wasm_engine.hpp"

namespace {

using velmor::wasm::ValType;
using velmor::wasm::Value;

constexpr int kWidth = 2448;
constexpr int kHeight = 2048;
constexpr std::uint32_t kDst = kWidth * kHeight;

std::vector<std::uint8_t> guest_bytes() {
  std::ifstream in(VELMOR_BENCH_DIR "/guests.wasm", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text guests, run with machine code where the compiler tier takes a function, or (with
// `native_code` false) in the interpreter only.
struct Guest {
  velmor::wasm::Engine engine;
  std::unique_ptr<velmor::wasm::Instance> instance;

  explicit Guest(bool native_code = true) : engine(native_code) {
    velmor::wasm::HostFunctions host;
    host.add("env", "tick", {{ValType::I32}, {ValType::I32}},
             [](velmor::wasm::HostCall&, const std::uint64_t* args, std::uint64_t* results) {
               results[0] = args[0] & 1U;
             });
    auto module = engine.compile(guest_bytes());
    if (!module) std::abort();
    auto made = velmor::wasm::instantiate(engine, *module, host);
    if (!made) std::abort();
    instance = std::move(made).value();
    instance->set_epoch_deadline(~std::uint64_t{0} / 2);
  }
  velmor::wasm::CallResult call(const char* name, const std::vector<Value>& args) {
    return instance->call(*instance->find_func(name), args);
  }
};

void fill_picture(std::uint8_t* p) {
  for (int i = 0; i < kWidth * kHeight; ++i) p[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
}

// Loops the compiler may not vectorise, for the scalar counterparts.
#if defined(__clang__)
#define VELMOR_SCALAR_FN
#define VELMOR_SCALAR_LOOP _Pragma("clang loop vectorize(disable) interleave(disable)")
#else
#define VELMOR_SCALAR_FN __attribute__((optimize("no-tree-vectorize")))
#define VELMOR_SCALAR_LOOP
#endif

#define VELMOR_NATIVE_BOX(name, attributes, loop)                                  \
  attributes void name(const std::uint8_t* src, std::uint8_t* dst, int w, int h) { \
    for (int y = 1; y < h - 1; ++y) {                                              \
      loop for (int x = 1; x < w - 1; ++x) {                                       \
        const std::uint8_t* p = src + (y - 1) * w + (x - 1);                       \
        unsigned sum = 0;                                                          \
        for (int r = 0; r < 3; ++r, p += w) sum += p[0] + p[1] + p[2];             \
        dst[y * w + x] = static_cast<std::uint8_t>(sum / 9);                       \
      }                                                                            \
    }                                                                              \
  }
VELMOR_NATIVE_BOX(native_box, , )
VELMOR_NATIVE_BOX(scalar_box, VELMOR_SCALAR_FN, VELMOR_SCALAR_LOOP)

#define VELMOR_NATIVE_GAUSS(name, attributes, loop)                                \
  attributes void name(const std::uint8_t* src, std::uint8_t* dst, int w, int h) { \
    for (int y = 1; y < h - 1; ++y) {                                              \
      loop for (int x = 1; x < w - 1; ++x) {                                       \
        const std::uint8_t* p = src + (y - 1) * w + (x - 1);                       \
        unsigned sum = p[0] + 2U * p[1] + p[2];                                    \
        p += w;                                                                    \
        sum += 2U * (p[0] + 2U * p[1] + p[2]);                                     \
        p += w;                                                                    \
        sum += p[0] + 2U * p[1] + p[2];                                            \
        dst[y * w + x] = static_cast<std::uint8_t>((sum + 8) >> 4U);               \
      }                                                                            \
    }                                                                              \
  }
VELMOR_NATIVE_GAUSS(native_gauss, , )
VELMOR_NATIVE_GAUSS(scalar_gauss, VELMOR_SCALAR_FN, VELMOR_SCALAR_LOOP)

#define VELMOR_NATIVE_SUM(name, attributes, loop)               \
  attributes std::uint32_t name(const std::uint8_t* p, int n) { \
    std::uint32_t acc = 0;                                      \
    loop for (int i = 0; i < n; ++i) acc += p[i];               \
    return acc;                                                 \
  }
VELMOR_NATIVE_SUM(native_sum, , )
VELMOR_NATIVE_SUM(scalar_sum, VELMOR_SCALAR_FN, VELMOR_SCALAR_LOOP)

std::uint64_t native_xorshift(std::uint64_t n) {
  std::uint64_t s = 88172645463325252ULL;
  for (; n != 0; --n) {
    s ^= s << 13U;
    s ^= s >> 7U;
    s ^= s << 17U;
  }
  return s;
}

// Runs every export without parameters of a module in wasm-interp and gives the wall time in
// seconds, or -1 when it fails.
double wabt_seconds_of(const std::string& file) {
  const std::string command = std::string(VELMOR_WASM_INTERP) + " " + file +
                              " --run-all-exports --dummy-import-func >/dev/null";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same for the copy of the text guests whose one such export is the timed work.
double wabt_seconds(const char* copy) {
  return wabt_seconds_of(std::string(VELMOR_BENCH_DIR) + "/" + copy + ".wasm");
}

// A filter export of the text guests over the picture, in the engine.
void filter_engine(benchmark::State& state, const char* name, bool native_code = true) {
  Guest guest(native_code);
  fill_picture(guest.instance->memory_base());
  for (auto _ : state) {
    const auto r = guest.call(name, {Value::i32(0), Value::i32(static_cast<std::int32_t>(kDst)),
                                     Value::i32(kWidth), Value::i32(kHeight)});
    if (!r.ok()) state.SkipWithError(r.trap->message.c_str());
  }
}

// The same filter compiled natively.
void filter_native(benchmark::State& state,
                   void (*filter)(const std::uint8_t*, std::uint8_t*, int, int)) {
  std::vector<std::uint8_t> src(kWidth * kHeight);
  std::vector<std::uint8_t> dst(kWidth * kHeight);
  fill_picture(src.data());
  for (auto _ : state) {
    filter(src.data(), dst.data(), kWidth, kHeight);
    benchmark::DoNotOptimize(dst.data());
  }
}

void BM_BoxMeanEngine(benchmark::State& state) {
  filter_engine(state, "box");
}
BENCHMARK(BM_BoxMeanEngine)->Unit(benchmark::kMillisecond);

void BM_BoxMeanInterpreter(benchmark::State& state) {
  filter_engine(state, "box", false);
}
BENCHMARK(BM_BoxMeanInterpreter)->Unit(benchmark::kMillisecond);

void BM_BoxMeanNative(benchmark::State& state) {
  filter_native(state, native_box);
}
BENCHMARK(BM_BoxMeanNative)->Unit(benchmark::kMillisecond);

void BM_BoxMeanNativeScalar(benchmark::State& state) {
  filter_native(state, scalar_box);
}
BENCHMARK(BM_BoxMeanNativeScalar)->Unit(benchmark::kMillisecond);

void BM_GaussianEngine(benchmark::State& state) {
  filter_engine(state, "gauss");
}
BENCHMARK(BM_GaussianEngine)->Unit(benchmark::kMillisecond);

void BM_GaussianInterpreter(benchmark::State& state) {
  filter_engine(state, "gauss", false);
}
BENCHMARK(BM_GaussianInterpreter)->Unit(benchmark::kMillisecond);

void BM_GaussianNative(benchmark::State& state) {
  filter_native(state, native_gauss);
}
BENCHMARK(BM_GaussianNative)->Unit(benchmark::kMillisecond);

void BM_GaussianNativeScalar(benchmark::State& state) {
  filter_native(state, scalar_gauss);
}
BENCHMARK(BM_GaussianNativeScalar)->Unit(benchmark::kMillisecond);

// The sum of the picture's bytes.
void sum_engine(benchmark::State& state, bool native_code) {
  Guest guest(native_code);
  fill_picture(guest.instance->memory_base());
  for (auto _ : state) {
    const auto r = guest.call("sum", {Value::i32(0), Value::i32(static_cast<std::int32_t>(kDst))});
    if (!r.ok()) state.SkipWithError(r.trap->message.c_str());
    benchmark::DoNotOptimize(r.results);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kDst});
}

void BM_SumEngine(benchmark::State& state) {
  sum_engine(state, true);
}
BENCHMARK(BM_SumEngine)->Unit(benchmark::kMillisecond);

void BM_SumInterpreter(benchmark::State& state) {
  sum_engine(state, false);
}
BENCHMARK(BM_SumInterpreter)->Unit(benchmark::kMillisecond);

void sum_native(benchmark::State& state, std::uint32_t (*sum)(const std::uint8_t*, int)) {
  std::vector<std::uint8_t> src(kWidth * kHeight);
  fill_picture(src.data());
  for (auto _ : state) {
    const std::uint8_t* p = src.data();
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(sum(p, static_cast<int>(src.size())));
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{kDst});
}

void BM_SumNative(benchmark::State& state) {
  sum_native(state, native_sum);
}
BENCHMARK(BM_SumNative)->Unit(benchmark::kMillisecond);

void BM_SumNativeScalar(benchmark::State& state) {
  sum_native(state, scalar_sum);
}
BENCHMARK(BM_SumNativeScalar)->Unit(benchmark::kMillisecond);

// wabt's interpreter on the same frame (of zeros: it starts from a fresh instance), timed as a
// whole process.
void BM_BoxMeanWabt(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = wabt_seconds("wabt_box");
    if (seconds < 0) state.SkipWithError("wasm-interp failed");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_BoxMeanWabt)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void xorshift_engine(benchmark::State& state, bool native_code) {
  Guest guest(native_code);
  for (auto _ : state) {
    const auto r = guest.call("xorshift", {Value::i64(state.range(0))});
    if (!r.ok()) state.SkipWithError(r.trap->message.c_str());
    benchmark::DoNotOptimize(r.results);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_XorshiftEngine(benchmark::State& state) {
  xorshift_engine(state, true);
}
BENCHMARK(BM_XorshiftEngine)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

void BM_XorshiftInterpreter(benchmark::State& state) {
  xorshift_engine(state, false);
}
BENCHMARK(BM_XorshiftInterpreter)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

void BM_XorshiftNative(benchmark::State& state) {
  for (auto _ : state) {
    std::uint64_t n = static_cast<std::uint64_t>(state.range(0));
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(native_xorshift(n));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_XorshiftNative)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

// 1e7 rounds in wasm-interp (1e8 would take it half a minute); compare the rounds per second.
void BM_XorshiftWabt(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = wabt_seconds("wabt_xorshift");
    if (seconds < 0) state.SkipWithError("wasm-interp failed");
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * 10'000'000);
}
BENCHMARK(BM_XorshiftWabt)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HostCall(benchmark::State& state) {
  Guest guest;
  constexpr int kCalls = 1'000'000;
  for (auto _ : state) {
    const auto r = guest.call("ticks", {Value::i32(kCalls)});
    benchmark::DoNotOptimize(r.results);
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_HostCall)->Unit(benchmark::kMillisecond);

// The Rust guest (tests/node_host/guests/guest.rs, built by its build.sh): its exports without
// parameters, run in order as wasm-interp --run-all-exports runs them: its checks and then the
// box mean over a 2448x2048 picture or 1e7 xorshift rounds.
std::unique_ptr<velmor::wasm::Instance> rust_guest(velmor::wasm::Engine& engine, const char* file) {
  std::ifstream in(std::string(VELMOR_BENCH_SOURCE_DIR) + "/" + file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  auto module = engine.compile(bytes);
  if (!module) std::abort();
  auto made = velmor::wasm::instantiate(engine, *module, {});
  if (!made) std::abort();
  (*made)->set_epoch_deadline(~std::uint64_t{0} / 2);
  return std::move(made).value();
}

void run_all_exports(benchmark::State& state, const char* file) {
  velmor::wasm::Engine engine;
  for (auto _ : state) {
    state.PauseTiming();
    auto instance = rust_guest(engine, file);
    state.ResumeTiming();
    for (const velmor::wasm::Export& e : instance->module().exports) {
      const auto f = instance->find_func(e.name);
      if (!f || !instance->func_type(*f).params.empty()) continue;
      const auto r = instance->call(*f, {});
      if (!r.ok()) state.SkipWithError(r.trap->message.c_str());
    }
  }
}

void BM_RustBoxEngine(benchmark::State& state) {
  run_all_exports(state, "rust-box.wasm");
}
BENCHMARK(BM_RustBoxEngine)->Unit(benchmark::kMillisecond);

void BM_RustBoxWabt(benchmark::State& state) {
  for (auto _ : state)
    state.SetIterationTime(
        wabt_seconds_of(std::string(VELMOR_BENCH_SOURCE_DIR) + "/rust-box.wasm"));
}
BENCHMARK(BM_RustBoxWabt)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RustXorshiftEngine(benchmark::State& state) {
  velmor::wasm::Engine engine;
  auto instance = rust_guest(engine, "rust-xorshift.wasm");
  for (auto _ : state) {
    const std::vector<Value> args = {Value::i64(state.range(0))};
    const auto r = instance->call(*instance->find_func("xorshift"), args);
    if (!r.ok()) state.SkipWithError(r.trap->message.c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RustXorshiftEngine)->Arg(100'000'000)->Unit(benchmark::kMillisecond);

// wasm-interp runs the checks and 1e7 rounds; the checks take a small part of it.
void BM_RustXorshiftWabt(benchmark::State& state) {
  for (auto _ : state) {
    state.SetIterationTime(
        wabt_seconds_of(std::string(VELMOR_BENCH_SOURCE_DIR) + "/rust-xorshift.wasm"));
  }
  state.SetItemsProcessed(state.iterations() * 10'000'000);
}
BENCHMARK(BM_RustXorshiftWabt)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A module of about 1 MB: many functions of straight-line arithmetic on a local.
std::vector<std::uint8_t> megabyte_module() {
  auto leb = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
    do {
      const auto low = static_cast<std::uint8_t>(v & 0x7fU);
      v >>= 7U;
      out.push_back(v != 0 ? static_cast<std::uint8_t>(low | 0x80U) : low);
    } while (v != 0);
  };
  std::vector<std::uint8_t> body = {0x01, 0x01, 0x7f};  // one i32 local
  for (int i = 0; i < 30; ++i) body.insert(body.end(), {0x20, 0x00, 0x41, 0x07, 0x6a, 0x21, 0x00});
  body.insert(body.end(), {0x20, 0x00, 0x0b});
  constexpr std::uint32_t kFuncs = 4800;
  std::vector<std::uint8_t> m = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
                                 0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7f};
  std::vector<std::uint8_t> funcs;
  leb(funcs, kFuncs);
  funcs.insert(funcs.end(), kFuncs, 0x00);
  m.push_back(0x03);
  leb(m, static_cast<std::uint32_t>(funcs.size()));
  m.insert(m.end(), funcs.begin(), funcs.end());
  std::vector<std::uint8_t> code;
  leb(code, kFuncs);
  for (std::uint32_t i = 0; i < kFuncs; ++i) {
    leb(code, static_cast<std::uint32_t>(body.size()));
    code.insert(code.end(), body.begin(), body.end());
  }
  m.push_back(0x0a);
  leb(m, static_cast<std::uint32_t>(code.size()));
  m.insert(m.end(), code.begin(), code.end());
  return m;
}

void BM_CompileMegabyte(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = megabyte_module();
  velmor::wasm::Engine engine;
  for (auto _ : state) {
    auto module = engine.compile(bytes);
    if (!module) state.SkipWithError(module.error().text().c_str());
    benchmark::DoNotOptimize(module);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_CompileMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace
