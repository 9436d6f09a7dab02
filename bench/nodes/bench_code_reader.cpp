// The code_reader node beside ZXing-C++ on the same pictures: square symbols of 10 to 144 modules
// at a few module sizes, each in a region of its own of a 2448 x 2048 frame (ZXing reads the
// region's crop), and a 24 x 24 symbol turned from 0 to 10 degrees, where the label tells what
// velmor, ZXing and libdmtx (dmtxread) each read. Also the decoder alone (module matrix to text)
// for 10, 52 and 144 modules a side. The symbols are written by dmtxwrite when a benchmark starts;
// without it the benchmarks are skipped.
#include <ZXing/ReadBarcode.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "graph/node_inputs.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/code/code_reader_node.hpp"
#include "nodes/code/data_matrix_decode.hpp"
#include "toml/parse.hpp"

namespace {

using namespace velmor;

constexpr const char* kMessage = "VELMOR-0123456789-LOT42";
constexpr std::uint8_t kPaper = 235;
constexpr std::uint8_t kInk = 25;

// A grey picture of `message` written by dmtxwrite at `module_px` a module with no margin (the
// writer's margin of one pixel cut off), ink and paper at kInk and kPaper.
std::optional<Frame> written(const bench::BenchFolder& folder, const std::string& message,
                             std::uint32_t n, std::uint32_t module_px) {
  const std::filesystem::path input = folder.path / "message.txt";
  const std::filesystem::path output = folder.path / "symbol.png";
  std::ofstream(input, std::ios::binary) << message;
  const std::string command = "dmtxwrite -s " + std::to_string(n) + "x" + std::to_string(n) +
                              " -d " + std::to_string(module_px) + " -m 1 -o '" + output.string() +
                              "' '" + input.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  Result<imaging::DecodedPicture> decoded = imaging::decode_picture_file(output);
  if (!decoded.ok()) return std::nullopt;
  const std::uint32_t w = decoded.value().width;
  const std::uint32_t h = decoded.value().height;
  const auto grey = imaging::decoded_to_gray8(std::move(decoded).value());
  std::vector<std::uint8_t> inner;
  for (std::uint32_t y = 1; y + 1 < h; ++y) {
    for (std::uint32_t x = 1; x + 1 < w; ++x) {
      inner.push_back(grey[std::size_t{y} * w + x] < 128 ? kInk : kPaper);
    }
  }
  Result<Frame> f = Frame::create(w - 2, h - 2, FrameFormat::Mono8, std::move(inner));
  if (!f.ok()) return std::nullopt;
  return f.value();
}

// `symbol` turned counter-clockwise as seen by `degrees` about its centre (bilinear, paper
// outside) and centred at (cx, cy) in a paper picture of the given size.
Frame placed(const Frame& symbol, double degrees, std::uint32_t width, std::uint32_t height,
             double cx, double cy) {
  const double r = degrees * 3.14159265358979323846 / 180.0;
  const double c = std::cos(r);
  const double s = std::sin(r);
  const double sx0 = symbol.width() / 2.0;
  const double sy0 = symbol.height() / 2.0;
  const double reach = std::hypot(sx0, sy0) + 2;
  std::vector<std::uint8_t> bytes(std::size_t{width} * height, kPaper);
  const auto level = [&](double x, double y) {
    if (x < 0 || y < 0 || x >= symbol.width() || y >= symbol.height()) {
      return static_cast<double>(kPaper);
    }
    return static_cast<double>(
        *symbol.gray_at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
  };
  const auto y_from = static_cast<std::uint32_t>(std::max(0.0, cy - reach));
  const auto y_to = static_cast<std::uint32_t>(std::min<double>(height, cy + reach));
  const auto x_from = static_cast<std::uint32_t>(std::max(0.0, cx - reach));
  const auto x_to = static_cast<std::uint32_t>(std::min<double>(width, cx + reach));
  for (std::uint32_t y = y_from; y < y_to; ++y) {
    for (std::uint32_t x = x_from; x < x_to; ++x) {
      // The symbol point under this pixel's centre: the inverse of the turn.
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      const double u = sx0 + c * dx - s * dy - 0.5;
      const double v = sy0 + s * dx + c * dy - 0.5;
      const double fu = std::floor(u);
      const double fv = std::floor(v);
      const double au = u - fu;
      const double av = v - fv;
      const double top = level(fu, fv) * (1 - au) + level(fu + 1, fv) * au;
      const double bottom = level(fu, fv + 1) * (1 - au) + level(fu + 1, fv + 1) * au;
      bytes[std::size_t{y} * width + x] =
          static_cast<std::uint8_t>(std::lround(top * (1 - av) + bottom * av));
    }
  }
  return Frame::create(width, height, FrameFormat::Mono8, std::move(bytes)).value();
}

// The square region's crop of a grey frame.
Frame crop(const Frame& frame, std::uint32_t x0, std::uint32_t y0, std::uint32_t side) {
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* from = frame.data().data();
  for (std::uint32_t y = y0; y < y0 + side; ++y) {
    const std::uint8_t* row = from + std::size_t{y} * frame.width() + x0;
    bytes.insert(bytes.end(), row, row + side);
  }
  return Frame::create(side, side, FrameFormat::Mono8, std::move(bytes)).value();
}

// One bench picture: the whole frame, the region's settings and its crop.
struct Scene {
  Frame frame;
  std::string settings;
  Frame region;
};

// The message of a symbol of n modules: two characters for 10, up to 23.
std::string message_for(std::uint32_t n) {
  std::string message;
  while (message.size() < n * n / 40) message += kMessage;
  message.resize(std::clamp<std::size_t>(n * n / 40, 2, 23));
  return message;
}

// A symbol of n modules at `module_px`, turned by `degrees`, in the middle of a square region
// 25/9 of its side (400 px for 24 modules at 6 px) at (1200, 1100) of a 2448 x 2048 frame.
std::optional<Scene> scene(const bench::BenchFolder& folder, std::uint32_t n,
                           std::uint32_t module_px, double degrees) {
  const std::optional<Frame> symbol = written(folder, message_for(n), n, module_px);
  if (!symbol) return std::nullopt;
  const auto side = static_cast<std::uint32_t>(std::lround(n * module_px * 25.0 / 9.0));
  const std::uint32_t x0 = 1200 - side / 2;
  const std::uint32_t y0 = 1100 - side / 2;
  const Frame frame = placed(*symbol, degrees, 2448, 2048, x0 + side / 2.0, y0 + side / 2.0);
  const std::string settings = "region = { kind = 'rect', center = [" +
                               std::to_string(x0 + side / 2.0) + ", " +
                               std::to_string(y0 + side / 2.0) + "], size = [" +
                               std::to_string(side) + ", " + std::to_string(side) + "] }";
  return Scene{frame, settings, crop(frame, x0, y0, side)};
}

// The text the node reads, or none.
std::optional<std::string> node_text(nodes::code_reader::CodeReaderNode& node,
                                     const NodeInputs& inputs) {
  Result<NodeAnswer> answer = node.run(inputs);
  if (!answer.ok()) return std::nullopt;
  for (const NamedValue& v : answer.value()) {
    if (v.name != "text") continue;
    if (const auto* s = std::get_if<std::string>(&v.value.variant())) return *s;
  }
  return std::nullopt;
}

std::optional<std::string> zxing_text(const Frame& crop_frame) {
  const ZXing::ImageView view(crop_frame.data().data(), static_cast<int>(crop_frame.width()),
                              static_cast<int>(crop_frame.height()), ZXing::ImageFormat::Lum);
  const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::DataMatrix);
  const ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) return std::nullopt;
  const ZXing::ByteArray& bytes = result.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// What dmtxread reads from the crop written as a PNG, or none.
std::optional<std::string> libdmtx_text(const bench::BenchFolder& folder, const Frame& crop_frame) {
  const std::filesystem::path picture = folder.path / "turned.png";
  const std::filesystem::path text = folder.path / "read.txt";
  if (!imaging::save_picture_file(picture, crop_frame.data(), crop_frame.width(),
                                  crop_frame.height(), imaging::PixelLayout::Gray8)
           .ok()) {
    return std::nullopt;
  }
  const std::string command =
      "dmtxread -N1 -m 2000 '" + picture.string() + "' > '" + text.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(text, std::ios::binary);
  std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (read.empty()) return std::nullopt;
  return read;
}

std::string verdict(const char* who, const std::optional<std::string>& text,
                    const std::string& expected) {
  return std::string(who) + (text == expected ? " reads" : " fails");
}

struct Prepared {
  nodes::code_reader::CodeReaderNode node;
  NodeInputs inputs;
  Frame region;
  std::string message;
};

// The node configured for the scene, its inputs, the crop and the message; false (and the
// benchmark skipped) when the symbol cannot be made.
bool prepare(benchmark::State& state, Prepared& out, double degrees, bool label_readers) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  const auto module_px = static_cast<std::uint32_t>(state.range(1));
  const bench::BenchFolder folder;
  const std::optional<Scene> s = scene(folder, n, module_px, degrees);
  if (!s) {
    state.SkipWithError("dmtxwrite is not installed");
    return false;
  }
  Result<toml::Value> settings = toml::parse_value(s->settings);
  if (!settings.ok() || !out.node.configure(settings.value()).ok()) {
    state.SkipWithError("configure failed");
    return false;
  }
  Image image;
  image.frame = s->frame;
  out.inputs.values.push_back(NamedValue{"image", Value(image)});
  out.region = s->region;
  out.message = message_for(n);
  const std::optional<std::string> ours = node_text(out.node, out.inputs);
  std::string label = verdict("velmor", ours, out.message);
  if (label_readers) {
    label += ", " + verdict("zxing", zxing_text(s->region), out.message) + ", " +
             verdict("libdmtx", libdmtx_text(folder, s->region), out.message);
  }
  state.SetLabel(label);
  return true;
}

// ZXing reading the prepared picture, once an iteration.
void time_zxing(benchmark::State& state, const Prepared& p) {
  const ZXing::ImageView view(p.region.data().data(), static_cast<int>(p.region.width()),
                              static_cast<int>(p.region.height()), ZXing::ImageFormat::Lum);
  const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::DataMatrix);
  for (auto _ : state) {
    ZXing::Result result = ZXing::ReadBarcode(view, hints);
    benchmark::DoNotOptimize(result);
  }
}

void BM_CodeReaderNode(benchmark::State& state) {
  Prepared p;
  if (!prepare(state, p, 0.0, false)) return;
  for (auto _ : state) {
    Result<NodeAnswer> answer = p.node.run(p.inputs);
    benchmark::DoNotOptimize(answer);
  }
}

void BM_ZxingDataMatrix(benchmark::State& state) {
  Prepared p;
  if (!prepare(state, p, 0.0, false)) return;
  state.SetLabel(verdict("zxing", zxing_text(p.region), p.message));
  time_zxing(state, p);
}

// Modules a side and pixels a module, each pair beside ZXing on the same picture.
void Sizes(benchmark::internal::Benchmark* b) {
  for (const auto& [n, px] : std::vector<std::pair<int, int>>{
           {10, 4}, {10, 8}, {24, 3}, {24, 6}, {52, 3}, {52, 5}, {144, 2}, {144, 3}}) {
    b->Args({n, px});
  }
  b->ArgNames({"n", "px"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_CodeReaderNode)->Apply(Sizes);
BENCHMARK(BM_ZxingDataMatrix)->Apply(Sizes);

// The 24 x 24 symbol at 6 px turned by state.range(2) tenths of a degree.
void BM_CodeReaderTurned(benchmark::State& state) {
  Prepared p;
  if (!prepare(state, p, static_cast<double>(state.range(2)) / 10.0, true)) return;
  for (auto _ : state) {
    Result<NodeAnswer> answer = p.node.run(p.inputs);
    benchmark::DoNotOptimize(answer);
  }
}

void BM_ZxingTurned(benchmark::State& state) {
  Prepared p;
  if (!prepare(state, p, static_cast<double>(state.range(2)) / 10.0, false)) return;
  time_zxing(state, p);
}

void Turns(benchmark::internal::Benchmark* b) {
  for (const int tenths : {0, 10, 25, 50, 75, 100, -50, -100}) b->Args({24, 6, tenths});
  b->ArgNames({"n", "px", "tenths"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_CodeReaderTurned)->Apply(Turns);
BENCHMARK(BM_ZxingTurned)->Apply(Turns);

void BM_DecodeMatrix(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  // About a third of what the symbol holds, 10 modules' two characters up to 144's 500.
  std::string message;
  while (message.size() < n * n / 40) message += kMessage;
  message.resize(std::max<std::size_t>(2, n * n / 40));
  const bench::BenchFolder folder;
  const std::optional<Frame> symbol = written(folder, message, n, 1);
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
