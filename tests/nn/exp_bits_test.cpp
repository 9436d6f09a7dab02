// The interpreter's own exponential, in every kernel set: glibc's expf bits on every system,
// checked against a table taken on Linux everywhere and against the C library itself where that
// is glibc's.
#include "nn/exp_bits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "nn/nn_support.hpp"

namespace velmor::nn {
namespace {

using test::bits_of;
using test::from_bits;

TEST(NnExp, GivesGlibcsBitsOnEverySystem) {
  for (const test::ExpCase& c : test::glibc_expf_cases()) {
    const float x = from_bits(c.x);
    EXPECT_EQ(bits_of(exp_bits(x)), c.e) << std::hex << "exp of 0x" << c.x << " (" << x << ")";
    for (const kernels::KernelSet* set : test::runnable_sets()) {
      EXPECT_EQ(bits_of(set->exp(x)), c.e)
          << set->name << std::hex << ": exp of 0x" << c.x << " (" << x << ")";
    }
  }
}

// Every 997th float pattern (every exponent, both signs, NaN payloads), and every float from
// where results turn subnormal to where they underflow, and from 88 to past the overflow bound.
TEST(NnExp, GivesTheCLibrarysBitsWhereItIsGlibcs) {
  if (!test::c_library_expf_is_glibcs()) GTEST_SKIP() << "this C library's expf is not glibc's";
  for (const kernels::KernelSet* set : test::runnable_sets()) {
    std::uint64_t checked = 0, wrong = 0;
    const auto check = [&](std::uint32_t bits) {
      const float x = from_bits(bits);
      const std::uint32_t want = bits_of(std::exp(x)), got = bits_of(set->exp(x));
      ++checked;
      if (got != want && ++wrong <= 5) {
        ADD_FAILURE() << set->name << std::hex << ": exp of 0x" << bits << " (" << x << ") gave 0x"
                      << got << ", expf 0x" << want;
      }
    };
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 997) {
      check(static_cast<std::uint32_t>(bits));
    }
    for (std::uint32_t bits = bits_of(-87.0F); bits <= bits_of(-104.0F); ++bits) check(bits);
    for (std::uint32_t bits = bits_of(88.0F); bits <= bits_of(89.0F); ++bits) check(bits);
    EXPECT_EQ(wrong, 0U) << set->name << ", of " << checked;
  }
}

}  // namespace
}  // namespace velmor::nn
