// The code_reader node on a 24 x 24 symbol at 6 px a module in a 400 x 400 region of a 2448 x 2048
// frame, beside ZXing-C++ reading the same 400 x 400 crop as Data Matrix; and the decoder alone
// (module matrix to text) for 10, 52 and 144 modules a side. The symbols are written by dmtxwrite
// when the bench starts; without it the benchmarks are skipped.
#include <ZXing/ReadBarcode.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "graph/node_inputs.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/code/code_reader_node.hpp"
#include "nodes/code/data_matrix_decode.hpp"
#include "toml/parse.hpp"

namespace {

using namespace velmor;

// A grey picture of `message` written by dmtxwrite at `module_px` a module with no margin (the
// writer's margin of one pixel cut off).
std::optional<Frame> written(const std::string& message, std::uint32_t n, std::uint32_t module_px) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velmor-bench-dmtx-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path input = folder / "message.txt";
  const std::filesystem::path output = folder / "symbol.png";
  std::ofstream(input, std::ios::binary) << message;
  const std::string command = "dmtxwrite -s " + std::to_string(n) + "x" + std::to_string(n) +
                              " -d " + std::to_string(module_px) + " -m 1 -o '" + output.string() +
                              "' '" + input.string() + "' 2>/dev/null";
  const bool ok = std::system(command.c_str()) == 0;
  std::optional<Frame> frame;
  if (ok) {
    Result<imaging::DecodedPicture> decoded = imaging::decode_picture_file(output);
    if (decoded.ok()) {
      const std::uint32_t w = decoded.value().width;
      const std::uint32_t h = decoded.value().height;
      const PixelVector grey = imaging::decoded_to_gray8(std::move(decoded).value());
      std::vector<std::uint8_t> inner;
      for (std::uint32_t y = 1; y + 1 < h; ++y) {
        inner.insert(inner.end(), grey.begin() + y * w + 1, grey.begin() + y * w + w - 1);
      }
      Result<Frame> f = Frame::create(w - 2, h - 2, FrameFormat::Mono8, std::move(inner));
      if (f.ok()) frame = f.value();
    }
  }
  std::filesystem::remove_all(folder);
  return frame;
}

// `symbol` pasted at (x, y) into a white picture of the given size.
Frame paste(const Frame& symbol, std::uint32_t width, std::uint32_t height, std::uint32_t x,
            std::uint32_t y) {
  std::vector<std::uint8_t> bytes(std::size_t{width} * height, 235);
  for (std::uint32_t r = 0; r < symbol.height(); ++r) {
    for (std::uint32_t c = 0; c < symbol.width(); ++c) {
      bytes[std::size_t{y + r} * width + x + c] = *symbol.gray_at(c, r) < 128 ? 25 : 235;
    }
  }
  return Frame::create(width, height, FrameFormat::Mono8, std::move(bytes)).value();
}

constexpr const char* kMessage = "VELMOR-0123456789-LOT42";

void BM_CodeReaderNode24At6(benchmark::State& state) {
  const std::optional<Frame> symbol = written(kMessage, 24, 6);
  if (!symbol) return state.SkipWithError("dmtxwrite is not installed");
  const Frame frame = paste(*symbol, 2448, 2048, 1000 + 200 - 72, 900 + 200 - 72);
  nodes::code_reader::CodeReaderNode node;
  Result<toml::Value> settings =
      toml::parse_value("region = { kind = 'rect', center = [1200, 1100], size = [400, 400] }");
  if (!node.configure(settings.value()).ok()) return state.SkipWithError("configure failed");
  NodeInputs inputs;
  Image image;
  image.frame = frame;
  inputs.values.push_back(NamedValue{"image", Value(image)});
  for (auto _ : state) {
    Result<NodeAnswer> answer = node.run(inputs);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_CodeReaderNode24At6)->Unit(benchmark::kMicrosecond);

void BM_ZxingDataMatrix24At6(benchmark::State& state) {
  const std::optional<Frame> symbol = written(kMessage, 24, 6);
  if (!symbol) return state.SkipWithError("dmtxwrite is not installed");
  const Frame crop = paste(*symbol, 400, 400, 200 - 72, 200 - 72);
  const ZXing::ImageView view(crop.data().data(), 400, 400, ZXing::ImageFormat::Lum);
  const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::DataMatrix);
  for (auto _ : state) {
    ZXing::Result result = ZXing::ReadBarcode(view, hints);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_ZxingDataMatrix24At6)->Unit(benchmark::kMicrosecond);

void BM_DecodeMatrix(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  // About a third of what the symbol holds, 10 modules' two characters up to 144's 500.
  std::string message;
  while (message.size() < n * n / 40) message += kMessage;
  message.resize(std::max<std::size_t>(2, n * n / 40));
  const std::optional<Frame> symbol = written(message, n, 1);
  if (!symbol) return state.SkipWithError("dmtxwrite is not installed");
  std::vector<std::uint8_t> modules(symbol->data().begin(), symbol->data().end());
  for (std::uint8_t& m : modules) m = m < 128 ? 1 : 0;
  for (auto _ : state) {
    nodes::code_reader::DecodeResult result = nodes::code_reader::decode_data_matrix(modules, n);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_DecodeMatrix)->Arg(10)->Arg(52)->Arg(144)->Unit(benchmark::kMicrosecond);

}  // namespace
