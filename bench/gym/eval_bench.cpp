// Scoring a run: `gym eval` over 200 held-out 224x224 captures against 200 runs of the same model
// by the cnn node's code on the same pictures (each read from its file, as a line run reads it),
// side by side. What the evaluation adds (listing, sidecars, cutting the labels, scoring and the
// result file) should stay under a tenth of the model's own work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "bench_folder.hpp"
#include "cli/gym/gym_forms.hpp"
#include "geometry/region_geometry.hpp"
#include "gym/capture_crop.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/cnn/cnn_infer.hpp"
#include "nodes/cnn/cnn_model.hpp"

namespace {
using namespace velmor;
namespace fs = std::filesystem;

constexpr int kCaptures = 200;
constexpr int kSide = 224;
const std::string kModel = std::string(VELMOR_NN_FIXTURES) + "/classifier_3band.onnx";

// A project of 200 labelled captures with a finished run that held them all out.
struct EvalProject {
  bench::BenchFolder folder;
  fs::path run;
  std::vector<fs::path> pictures;

  EvalProject() {
    const fs::path project = folder.path / "gym" / "parts";
    fs::create_directories(project / "captures");
    std::string toml =
        "task = \"classify\"\n[region]\nkind = \"rect\"\ncenter = { x = 112, y = 112 }\nsize = { "
        "width = 32, height = 32 }\n";
    for (const char* name : {"a", "b", "c", "d"})
      toml += "[[class]]\nname = \"" + std::string(name) + "\"\n";
    (void)write_file_atomic(project / "gym.toml", toml);
    std::string held_out = "[split]\nheld_out = [";
    for (int i = 1; i <= kCaptures; ++i) {
      std::vector<std::uint8_t> pixels(std::size_t{kSide} * kSide * 3);
      for (std::size_t k = 0; k < pixels.size(); ++k)
        pixels[k] = static_cast<std::uint8_t>((k * 7 + i * 13) % 251);
      const std::string id = fmt_id(i);
      const fs::path picture = project / "captures" / (id + ".png");
      (void)write_file_atomic(picture, as_text(*imaging::encode_png(pixels, kSide, kSide, 3)));
      (void)write_file_atomic(project / "captures" / (id + ".toml"),
                              "capture_version = 1\nframe = \"" + id +
                                  ".png\"\n[label]\nclass = \"" +
                                  std::string(1, static_cast<char>('a' + i % 4)) + "\"\n");
      pictures.push_back(picture);
      held_out += (i > 1 ? ", \"" : "\"") + id + "\"";
    }
    run = project / "runs" / "20261201-100000";
    fs::create_directories(run);
    fs::copy_file(kModel, run / "model.onnx");
    (void)write_file_atomic(
        run / "run.toml",
        "[model]\nhash = \"" + *file_sha256(run / "model.onnx") + "\"\n" + held_out + "]\n");
  }

  static std::string fmt_id(int i) {
    std::string id = std::to_string(i);
    return std::string(6 - id.size(), '0') + id;
  }
  static std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
  }
};

EvalProject& project() {
  static EvalProject made;
  return made;
}

// Standard output goes nowhere while the command prints its report.
struct QuietStdout {
  int saved = dup(1);
  QuietStdout() {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    dup2(saved, 1);
    close(saved);
  }
};

void BM_GymEval(benchmark::State& state) {
  EvalProject& p = project();
  for (auto _ : state) {
    QuietStdout quiet;
    Result<int> code = cli::gym_eval(p.run.string(), {}, true);
    if (!code.ok()) {
      state.SkipWithError(code.error().text().c_str());
      break;
    }
  }
}
BENCHMARK(BM_GymEval)->Unit(benchmark::kMillisecond);

void BM_NodeRunsOnTheSamePictures(benchmark::State& state) {
  EvalProject& p = project();
  const nodes::CnnModel model = nodes::cnn_load_model(kModel).value();
  const Region region = region_from_shape(Rect{{112, 112}, 32, 32, 0});
  for (auto _ : state) {
    for (const fs::path& picture : p.pictures) {
      Result<Frame> frame = gym::load_capture_frame(picture);
      Result<nodes::Prediction> answer =
          nodes::cnn_predict(model, *frame, region, 1.0 / 255.0, 0.0);
      benchmark::DoNotOptimize(answer);
    }
  }
}
BENCHMARK(BM_NodeRunsOnTheSamePictures)->Unit(benchmark::kMillisecond);

}  // namespace
