// The overlay of an array port of 5,000 records, each with a region and a measured line (the
// port's budget caps what is drawn).
#include <benchmark/benchmark.h>

#include <vector>

#include "cli/run/overlay.hpp"

namespace {

using namespace velmor;

NodeResult many_records() {
  Array items;
  for (int i = 0; i < 5000; ++i) {
    Region region;
    region.shapes.push_back({ShapeOp::Add, Rect{Point{10.0 + i, 20}, 8, 6, 15}});
    Record record;
    record.fields.push_back({"region", region});
    record.fields.push_back({"start_position", PointValue{Point{1.0 * i, 2}, Units{}}});
    record.fields.push_back({"end_position", PointValue{Point{3.0 * i, 4}, Units{}}});
    record.fields.push_back({"area", Value(std::int64_t{i})});
    items.items.push_back(std::move(record));
  }
  NodeResult result;
  result.id = "blobs";
  result.outputs.push_back({"blobs", std::move(items)});
  result.outputs.push_back({"status", Value(RunStatus::ok)});
  return result;
}

void BM_OverlayOfFiveThousandRecords(benchmark::State& state) {
  const NodeResult result = many_records();
  const cli::Captions captions = {{"blobs", "{area}"}};
  for (auto _ : state) benchmark::DoNotOptimize(cli::overlay_json(result, captions));
}
BENCHMARK(BM_OverlayOfFiveThousandRecords)->Unit(benchmark::kMillisecond);

}  // namespace
