// The trusted-desk gate over a slot whose pipeline names 500 artefacts (64 KiB fonts), against
// `sha256sum` of the same 500 files in the same run (counter `vs_sha256sum`, the goal 1.2 or
// less): the gate's own work beyond hashing the files is loading the pipeline and one signature.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/trust_desk.hpp"
#include "bench_folder.hpp"
#include "cli/deploy/slot_gate.hpp"
#include "cli/package/lock_contents.hpp"
#include "package/desk_identity.hpp"
#include "pipeline/lockfile.hpp"
#include "pipeline/pipeline_sig.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

constexpr int kArtefacts = 500;
constexpr std::size_t kFontBytes = 64 << 10;

// A folder target that trusts this desk, with slot a signed by it; the fonts' paths.
struct Scene {
  // Declared before `target` and `slot`, whose initializers read its path.
  velmor::bench::BenchFolder own;
  fs::path target = own.path / "target";
  fs::path slot = target / "slots" / "a";
  std::vector<std::string> fonts;
  // Stays false when the constructor returns early or any of the three final writes fails; the
  // benchmark then skips instead of timing an incomplete slot.
  bool ready = false;
  std::string problem;  // why the slot could not be made

  Scene() {
    fs::create_directories(slot / "fonts");
    fs::create_directories(own.path / "home");
    std::string pipeline =
        "format_version = 2\n\n[flow]\nstart = \"cam\"\n\n[[node]]\nid = \"cam\"\n"
        "type = \"camera_source\"\n"
        "params = { source = \"file\", directory = \".\", frame = \"part.png\" }\n";
    // Each padding line is a TOML comment of 80 bytes, so the fonts grow without gaining content:
    // 820 lines make 65,600 bytes, the first multiple of 80 to reach 65,536.
    std::string padding;
    while (padding.size() < kFontBytes) padding += "# " + std::string(77, 'o') + "\n";
    for (int i = 0; i < kArtefacts; ++i) {
      // Relative to the slot, as the pipeline names it; `fonts` keeps the path with the slot in
      // front for `sha256sum`.
      const std::string font = "fonts/f" + std::to_string(i) + ".toml";
      std::ofstream(slot / font) << "font_version = 1\nname = 'f" << i
                                 << "'\n[[glyph]]\nchar = 'A'\nrows = ['###', '#.#', '###']\n"
                                 << padding;
      fonts.push_back((slot / font).string());
      pipeline += "\n[[node]]\nid = \"read" + std::to_string(i) +
                  "\"\ntype = \"string_reader\"\nparams = { image = \"cam.image\", font = { file = "
                  "\"" +
                  font +
                  "\" }, region = { kind = \"rect\", center = [5, 5], size = [10, "
                  "10] }, string = [{ name = \"s\", pattern = \"^A$\" }] }\n";
    }
    std::ofstream(slot / "pipeline.toml") << pipeline;
    ::setenv("HOSTNAME", "bench-desk", 1);
    auto desk = velmor::load_or_create_desk(own.path / "home");
    auto lock = velmor::cli::lockfile_contents(slot / "pipeline.toml");
    // The lock must pin exactly the 500 fonts, otherwise the gate and `sha256sum` would be
    // compared over different sets of files.
    if (!desk.ok() || !lock.ok() || lock->artefact.size() != kArtefacts) {
      problem = !desk.ok() ? desk.error().text() : !lock.ok() ? lock.error().text() : "no pins";
      return;
    }
    // The signature is made over the same lock that was just written, and the target then gets the
    // public key of the desk that signed. A failure stops the chain.
    ready = velmor::lockfile_write(*lock, slot / "pipeline.lock").ok() &&
            velmor::write_pipeline_sig(slot, *lock, *desk).ok() &&
            velmor::trust_desk(target, desk->name, desk->public_key).ok();
  }
};

double seconds_of(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The scene is built once, before the loop, so each round checks the same signed slot.
void BM_SlotGate500Artefacts(benchmark::State& state) {
  const Scene scene;
  if (!scene.ready) {
    state.SkipWithError(("the signed slot could not be made: " + scene.problem).c_str());
    return;
  }
  double gate = 0;
  double sha = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    const velmor::cli::SlotGateAnswer answer =
        velmor::cli::check_slot_signature(scene.target, scene.slot);
    gate += seconds_of(started);
    // The child's run is kept out of the benchmark's reported time; the ratio uses the two sums
    // taken by hand.
    state.PauseTiming();
    started = std::chrono::steady_clock::now();
    // One process gets all 500 paths, so its start-up is counted once per round.
    const int code = velmor::bench::run_child("sha256sum", scene.fonts).code;
    sha += seconds_of(started);
    state.ResumeTiming();
    if (!answer.accepted() || code != 0) {
      state.SkipWithError("the gate refused the signed slot, or sha256sum failed");
      return;
    }
  }
  // A ratio of totals, not a mean of ratios: 0.6 s of gate over 0.5 s of hashing gives 1.2.
  state.counters["vs_sha256sum"] = sha > 0 ? gate / sha : 0;
}
BENCHMARK(BM_SlotGate500Artefacts)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
