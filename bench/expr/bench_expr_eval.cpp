// Evaluating a parsed expression against prepared answers: the cost of one decision on the line,
// with the heap allocations it makes, and list functions over growing lists.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "expr/eval.hpp"

// Every allocation of the program is counted, so the benchmark can show that a decision on
// single values allocates nothing. Both operators are replaced together, which the compiler's
// mismatch check cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace velmor {
namespace {

// Answers `node.member` straight from prepared values, without building records.
class PreparedResolver : public ValueResolver {
 public:
  Value a_x = Scalar{3.5, Dimension{.length = 1}, true};
  Value b_verdict = Verdict::pass;
  Value xs;

  Result<Value> lookup_name(std::string_view) const override {
    return Value(Absence{AbsentReason::did_not_run, std::nullopt});
  }
  const Value* lookup_member(std::string_view word, std::string_view member) const override {
    if (word == "a" && member == "x") return &a_x;
    if (word == "b" && member == "verdict") return &b_verdict;
    if (word == "xs" && member == "v") return &xs;
    return nullptr;
  }
};

void BM_ScalarDecision(benchmark::State& state) {
  const Expression expression = *expr_parse("a.x > 3mm and b.verdict == 'pass'");
  PreparedResolver resolver;
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load(std::memory_order_relaxed);
    Result<Value> value = expression_eval(expression, resolver);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(value);
  }
  state.counters["allocs_per_eval"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ScalarDecision);

void BM_ListFunctions(benchmark::State& state) {
  PreparedResolver resolver;
  Array items;
  for (long i = 0; i < state.range(0); ++i) {
    items.items.push_back(Scalar{static_cast<double>(i % 97), Dimension{.length = 1}, true});
  }
  resolver.xs = std::move(items);
  const Expression expression =
      *expr_parse("count(filter(xs.v, xs.v > 10)) + sum(abs(xs.v - 5)) / 1mm");
  for (auto _ : state) {
    Result<Value> value = expression_eval(expression, resolver);
    benchmark::DoNotOptimize(value);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The cost per item should not grow with the list: compare items_per_second at 1,000 and 100,000.
BENCHMARK(BM_ListFunctions)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

}  // namespace
}  // namespace velmor
