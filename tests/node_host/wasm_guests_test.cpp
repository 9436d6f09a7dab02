// Modules as a compiler makes them: a Rust guest built by rustc for wasm32, once with the MVP
// defaults and once with bulk memory, sign extension, non-trapping float-to-int, mutable globals
// and reference types (tests/node_host/guests/build.sh). Picture filtering, a histogram, floats
// and the allocator give the same answers as in wabt's interpreter and as native code.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "node_host/wasm_fixture.hpp"
#include "support/test_data.hpp"

namespace velmor::test {
namespace {

using wasm::Value;

std::vector<std::uint8_t> guest(const std::string& name) {
  const std::string bytes = read_test_file(source_file("tests/node_host/guests/" + name));
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> picture(int w, int h) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h);
  // A fixed pattern, so no picture file is needed: for i = 9 it is 279 ^ 1 = 278, which the cast
  // cuts to 22.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 3));
  return p;
}

// Averages each 3x3 neighbourhood, rounding down. The loops skip the outermost rows and columns,
// whose neighbours would lie outside, so the border keeps the zeros dst starts with. Nine bytes
// sum to at most 2295, and a ninth of that is 255, so the cast loses nothing.
std::vector<std::uint8_t> native_box(const std::vector<std::uint8_t>& src, int w, int h) {
  std::vector<std::uint8_t> dst(src.size());
  for (int y = 1; y < h - 1; ++y) {
    for (int x = 1; x < w - 1; ++x) {
      unsigned sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) sum += src[(y + dy) * w + x + dx];
      }
      dst[y * w + x] = static_cast<std::uint8_t>(sum / 9);
    }
  }
  return dst;
}

// Each test compiles the guest and instantiates it afresh, so memory allocated in one test does
// not reach another.
class WasmGuests : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    bytes_ = guest(GetParam());
    ASSERT_FALSE(bytes_.empty());
    auto module = engine_.compile(bytes_);
    ASSERT_TRUE(module.ok()) << module.error().text();
    auto instance = wasm::instantiate(engine_, *module, {});
    ASSERT_TRUE(instance.ok()) << instance.error().text();
    instance_ = std::move(instance).value();
  }
  // Gives 0 after a trap, having marked the test as failed but not stopped it. The unsigned result
  // keeps guest addresses above 2 GiB positive.
  std::uint32_t call_u32(const char* name, const std::vector<Value>& args) {
    const wasm::CallResult r = call(*instance_, name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.trap->message);
    return r.ok() ? static_cast<std::uint32_t>(r.results.at(0).bits) : 0;
  }

  // Members are destroyed in reverse order, so instance_ goes before the engine it was made with.
  wasm::Engine engine_;
  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<wasm::Instance> instance_;
};

TEST_P(WasmGuests, ChecksAgreeWithTheReferenceInterpreterAndKnownAnswers) {
  const std::vector<std::string> reference = reference_run_binary(bytes_);
  ASSERT_EQ(reference.size(), 4U);
  for (const std::string& line : reference) {
    const std::string name = line.substr(0, line.find('('));
    // The line is compared without reference_form, so a check that trapped could differ merely by
    // the interpreter's extra detail.
    EXPECT_EQ(interp_line(*instance_, name), line);
  }
  // Fixed answers catch an error that both engines share. These are repeat calls on the same
  // instance, so the checks must not depend on state left by earlier ones.
  EXPECT_EQ(interp_line(*instance_, "check_filter"), "check_filter() => i32:4200821832");
  EXPECT_EQ(interp_line(*instance_, "check_dlmalloc"), "check_dlmalloc() => i32:2757540662");
}

TEST_P(WasmGuests, FiltersAndCountsAPictureTheHostHandsIn) {
  constexpr int kW = 320;
  constexpr int kH = 240;
  const std::vector<std::uint8_t> src = picture(kW, kH);
  const std::uint32_t in = call_u32("alloc_buffer", {Value::i32(kW * kH)});
  const std::uint32_t out = call_u32("alloc_buffer", {Value::i32(kW * kH)});
  // 256 counters of four bytes each.
  const std::uint32_t counts = call_u32("alloc_buffer", {Value::i32(1024)});
  ASSERT_NE(in, 0U);
  // The comparison below reads guest memory through a raw pointer, so the whole output, 320 * 240
  // = 76800 bytes, must lie inside it.
  ASSERT_LE(out + kW * kH, instance_->memory_size());
  // The base is asked for at each use, since a pointer kept across a guest call would be stale if
  // that call grew and moved the memory.
  std::memcpy(instance_->memory_base() + in, src.data(), src.size());
  ASSERT_TRUE(call(*instance_, "filter",
                   {Value::i32(static_cast<std::int32_t>(in)),
                    Value::i32(static_cast<std::int32_t>(out)), Value::i32(kW), Value::i32(kH)})
                  .ok());
  const std::vector<std::uint8_t> expected = native_box(src, kW, kH);
  // Covers the border too, so the guest's output must hold zeros there.
  EXPECT_EQ(std::memcmp(instance_->memory_base() + out, expected.data(), expected.size()), 0);

  ASSERT_TRUE(call(*instance_, "histogram",
                   {Value::i32(static_cast<std::int32_t>(in)), Value::i32(kW * kH),
                    Value::i32(static_cast<std::int32_t>(counts))})
                  .ok());
  std::vector<std::uint32_t> native(256);
  for (const std::uint8_t b : src) ++native[b];
  std::vector<std::uint32_t> guest_counts(256);
  // WebAssembly stores integers little-endian, so a plain copy gives the right counts on a
  // little-endian host, and memcpy asks nothing of the source's alignment.
  std::memcpy(guest_counts.data(), instance_->memory_base() + counts, 1024);
  EXPECT_EQ(guest_counts, native);
}

TEST_P(WasmGuests, APanicEndsTheCallAsAFault) {
  // An index in range succeeds first, which shows that the trap below comes from the index and not
  // from the export itself.
  EXPECT_EQ(call_u32("out_of_range", {Value::i32(1)}), 2U);
  const wasm::CallResult r = call(*instance_, "out_of_range", {Value::i32(5)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.trap->kind, wasm::TrapKind::Fault);
  EXPECT_EQ(r.trap->message, "unreachable executed");
}

INSTANTIATE_TEST_SUITE_P(Builds, WasmGuests,
                         ::testing::Values("guest-mvp.wasm", "guest-features.wasm"),
                         [](const auto& info) {
                           return std::string(info.param).find("mvp") != std::string::npos
                                      ? std::string("Mvp")
                                      : std::string("Features");
                         });

}  // namespace
}  // namespace velmor::test
