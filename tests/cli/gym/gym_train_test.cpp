// `velmor gym train` run as the program on projects of each test's own, in a training environment
// of the test's own: a stand-in uv that runs a stand-in trainer printing what the test chose, or
// the program's own trainer under Debian's Python with PyTorch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "cli/run_program.hpp"
#include "cli/shell/usage_text.hpp"
#include "gym/toolchain_fixture.hpp"
#include "gym/trainer/environment_check.hpp"
#include "gym/trainer/environment_project.hpp"
#include "gym/trainer_script.hpp"
#include "imaging/picture_codec.hpp"
#include "nodes/cnn_test_support.hpp"
#include "platform/toolchain.hpp"
#include "toml/parse.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using gym::toolchain_test::write_script;

// uv for these tests: `--version` answers; `run --no-sync --project D python ARGS…` writes its
// whole command line into the control folder's argv, then runs the stand-in trainer when the
// control folder has one (the probe's `-c` always goes to Python), else Debian's Python.
std::string test_uv(const fs::path& control) {
  return gym::toolchain_test::uv_script(
      control,
      "run)\n"
      "  printf '%s\\n' \"$0\" \"$@\" > \"$control/argv\"\n"
      "  shift 5\n"
      "  if [ \"$1\" != -c ] && [ -e \"$control/trainer.py\" ]; then\n"
      "    exec /usr/bin/python3 \"$control/trainer.py\" \"$control\" \"$@\"\n"
      "  fi\n"
      "  exec /usr/bin/python3 \"$@\" ;;\n");
}

// The stand-in trainer: keeps what the run folder holds as it starts, writes stdout.bin and
// stderr.bin of the control folder as they are, leaves model.onnx in the run folder when the
// control folder has one, and exits with the status in `exit`.
constexpr const char* kStandInTrainer = R"(import os, shutil, sys
control, args = sys.argv[1], sys.argv[2:]
run = args[args.index("--run") + 1]
os.makedirs(os.path.join(control, "seen"), exist_ok=True)
for name in sorted(os.listdir(run)):
    shutil.copy(os.path.join(run, name), os.path.join(control, "seen", name))
def give(name, stream):
    path = os.path.join(control, name)
    if os.path.exists(path):
        with open(path, "rb") as f:
            stream.write(f.read())
        stream.flush()
give("stdout.bin", sys.stdout.buffer)
give("stderr.bin", sys.stderr.buffer)
if os.path.exists(os.path.join(control, "model.onnx")):
    shutil.copy(os.path.join(control, "model.onnx"), os.path.join(run, "model.onnx"))
with open(os.path.join(control, "exit")) as f:
    sys.exit(int(f.read() or "0"))
)";

class GymTrain : public gym::toolchain_test::ToolchainFixture {
 protected:
  GymTrain() {
    write_script(env_folder / "bin" / "uv", test_uv(control));
    build_environment(gym::environment_project_text(gym::torch_flavour()));
    // The probe's answer, cached as the check caches it, so no test waits for PyTorch to load.
    const std::optional<std::string> fingerprint = gym::environment_fingerprint(env_folder);
    EXPECT_TRUE(fingerprint);
    folder.write(env_folder / "probe.txt", fingerprint.value_or("") + "\n2.4.1 False");
    env.set("TORCH_HOME", (folder / "torch").string());
    env.set("PYTHONDONTWRITEBYTECODE", "1");
    env.set("OMP_NUM_THREADS", "2");
    // Any download meets a closed port: the tests never reach the network.
    for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
      env.set(proxy, "http://127.0.0.1:9");
    }
    env.unset("no_proxy");
    env.unset("NO_PROXY");
  }

  // A classify project of `side` x `side` pictures with the captures' classes in id order.
  void make_project(const std::vector<std::string>& classes, std::uint32_t side = 16) {
    folder.write("gym/parts/gym.toml",
                 "task = \"classify\"\n[region]\nkind = \"rect\"\ncenter = { x = " +
                     std::to_string(side / 2) + ", y = " + std::to_string(side / 2) +
                     " }\nsize = { width = " + std::to_string(side) +
                     ", height = " + std::to_string(side) +
                     " }\n[[class]]\nname = \"ok\"\n[[class]]\nname = \"scratch\"\n");
    for (std::size_t i = 0; i < classes.size(); ++i) {
      std::string id = std::to_string(i + 1);
      id.insert(0, 6 - id.size(), '0');
      // A bright square on the left for ok, on the right for scratch, over a seeded texture.
      std::vector<std::uint8_t> pixels(std::size_t{side} * side * 3);
      for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
          const bool lit = y < side / 2 && (classes[i] == "ok" ? x < side / 2 : x >= side / 2);
          for (std::uint32_t k = 0; k < 3; ++k) {
            pixels[(y * side + x) * 3 + k] =
                lit ? 220 : static_cast<std::uint8_t>((x * 7 + y * 13 + k * 5 + i * 11) % 60);
          }
        }
      }
      Result<std::vector<std::uint8_t>> png = imaging::encode_png(pixels, side, side, 3);
      ASSERT_TRUE(png.ok());
      folder.write_bytes("gym/parts/captures/" + id + ".png", *png);
      folder.write("gym/parts/captures/" + id + ".toml", "capture_version = 1\nframe = \"" + id +
                                                             ".png\"\n[label]\nclass = \"" +
                                                             classes[i] + "\"\n");
    }
  }
  std::string project() const { return (folder / "gym/parts").string(); }

  // The stand-in trainer, printing `output` and `errors` and exiting with `status`; with a model
  // of the given input shape left in the run folder when `input` is not empty.
  void stand_in(const std::string& output, const std::string& errors, int status,
                std::vector<onnx::Dim> input = {}) {
    folder.write(control / "trainer.py", kStandInTrainer);
    folder.write(control / "stdout.bin", output);
    folder.write(control / "stderr.bin", errors);
    folder.write(control / "exit", std::to_string(status));
    fs::remove(control / "model.onnx");
    if (!input.empty()) {
      folder.write(
          control / "model.onnx",
          nodes::cnn_test::shaped_model(std::move(input), {{1, 2}}, {{"velmor.task", "classify"}})
              .bytes());
    }
  }

  // The run folders, in name order.
  std::vector<fs::path> runs() const {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder / "gym/parts/runs", error)) {
      found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  static std::string shown(const fs::path& run) {
    return "gym/parts/runs/" + run.filename().string();
  }
  toml::Value record(const fs::path& run) const {
    Result<toml::Value> parsed = toml::parse_value(folder.read(run / "run.toml"));
    EXPECT_TRUE(parsed.ok()) << folder.read(run / "run.toml");
    return parsed.ok() ? *parsed : toml::Value();
  }

  const std::string forms_ = "\n\n" + cli::usage_lines_of("gym") + "\n";
};

const toml::Value* at(const toml::Value& document, std::string_view table, std::string_view key) {
  const toml::Value* section = document.as_table().find(table);
  return section == nullptr || !section->is_table() ? nullptr : section->as_table().find(key);
}

TEST_F(GymTrain, RefusesBeforeWritingAnything) {
  make_project({"ok", "ok", "scratch", "scratch"});
  const ProgramOutput zero = run_program({"gym", "train", project(), "--epochs", "0"});
  EXPECT_EQ(zero.exit_code, 64);
  EXPECT_EQ(zero.err, "error: --epochs is a count of passes, like 30" + forms_);
  const ProgramOutput last = run_program({"gym", "train", project(), "--json", "--epochs"});
  EXPECT_EQ(last.exit_code, 64);
  EXPECT_TRUE(last.out.starts_with(R"({"event":"failed","why":"--epochs needs a value)"))
      << last.out;

  folder.write("gym/parts/.gym.draft.toml", "task = \"segment\"\n");
  const ProgramOutput unsaved = run_program({"gym", "train", project()});
  EXPECT_EQ(unsaved.exit_code, 3);
  EXPECT_TRUE(unsaved.err.find("training uses the saved ones") != std::string::npos) << unsaved.err;
  fs::remove(folder / "gym/parts/.gym.draft.toml");

  // No uv: the environment's problem and its fix, exit code 69.
  fs::remove(env_folder / "bin" / "uv");
  const std::string problem =
      "uv is not installed, and it is what builds the training environment.";
  const ProgramOutput text = run_program({"gym", "train", project()});
  EXPECT_EQ(text.exit_code, 69);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, problem + "\n  velmor gym toolchain --install\n");
  const ProgramOutput json = run_program({"gym", "train", project(), "--json"});
  EXPECT_EQ(json.exit_code, 69);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.out, R"({"event":"failed","fix":"velmor gym toolchain --install","why":")" +
                          problem + "\"}\n");

  EXPECT_FALSE(fs::exists(folder / "gym/parts/runs"));
  EXPECT_FALSE(fs::exists(folder / "gym/parts/.export"));
}

TEST_F(GymTrain, FollowsTheTrainerAndRecordsTheRun) {
  make_project({"ok", "ok", "ok", "scratch", "scratch"});
  const std::string output =
      "UserWarning: a library speaks\n"
      "{\"no\":\"event\"}\n"
      "{\"event\":\"start\",\"device\":\"CUDA\",\"torch\":\"2.4.1\",\"train\":3,\"held_out\":2}\r\n"
      "{\"event\":\"log\",\"line\":5}\n"
      "{\"event\":\"log\",\"line\":\"caf\xc3\xa9\"}\n"
      "{\"event\":\"epoch\",\"epoch\":1,\"epochs\":2,\"loss\":0.75,\"train\":{\"accuracy\":0.5}}\n"
      "{\"event\":\"log\",\"line\":\"\xff\"}\n"
      "{\"event\":\"epoch\",\"epoch\":2,\"epochs\":2,\"loss\":0.5,\"train\":{\"accuracy\":1.0},"
      "\"held_out\":{\"accuracy\":0.5}}\n"
      "{\"event\":\"start\",\"device\":\"cuda\",\"torch\":\"9\"}\n"
      "{\"event\":\"exported\",\"file\":\"model.onnx\"}";
  stand_in(output, "a warning on standard error\n", 0, {1, 3, 16, 16});
  const ProgramOutput ran =
      run_program({"gym", "train", project(), "--hold-out", "0.25", "--epochs", "2", "--flip"});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  ASSERT_EQ(runs().size(), 1U);
  const fs::path run = runs()[0];
  EXPECT_EQ(ran.out, shown(run) + "\n");
  EXPECT_EQ(ran.err, shown(run) +
                         ": 3 capture(s) to train on, 2 held out\n"
                         "training on the processor\n"
                         "\n"
                         "caf\xc3\xa9\n"
                         "epoch 1/2  loss 0.7500  train 50.0%\n"
                         "epoch 2/2  loss 0.5000  train 100.0%  held out 50.0%\n"
                         "training on the graphics card\n");

  // The trainer's command line, word by word.
  const fs::path script = env_folder / "train.py";
  EXPECT_EQ(folder.read(control / "argv"),
            (env_folder / "bin/uv").string() + "\nrun\n--no-sync\n--project\n" +
                env_folder.string() + "\npython\n" + script.string() + "\n--export\n" +
                (folder / "gym/parts/.export").string() + "\n--run\n" + run.string() + "\n");
  EXPECT_EQ(folder.read(script), gym::trainer_script());

  // The job and the opening of the record were there when the trainer started (and log.jsonl,
  // made just after the start, may be too).
  std::vector<std::string> seen;
  for (const auto& entry : fs::directory_iterator(control / "seen")) {
    if (entry.path().filename() != "log.jsonl") seen.push_back(entry.path().filename().string());
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"job.json", "run.toml", "stderr.txt"}));
  const std::string opening = folder.read(control / "seen/run.toml");
  EXPECT_TRUE(folder.read(run / "run.toml").starts_with(opening));
  EXPECT_EQ(opening.find("[result]"), std::string::npos);

  const nlohmann::json job = nlohmann::json::parse(folder.read(run / "job.json"));
  EXPECT_EQ(job["held_out"], nlohmann::json({"000001", "000005"}));
  EXPECT_EQ(job["augment"], nlohmann::json({{"flip", true}, {"light", true}}));
  EXPECT_EQ(job["model_version"].get<std::int64_t>(),
            std::stoll(run.filename().string().erase(8, 1)));

  // Every line in the log as it came, with U+FFFD for the stray byte and no carriage return.
  std::string logged = output + "\n";
  logged.replace(logged.find("\r\n"), 2, "\n");
  logged.replace(logged.find("\xff"), 1, "\xef\xbf\xbd");
  EXPECT_EQ(folder.read(run / "log.jsonl"), logged);
  EXPECT_EQ(folder.read(run / "stderr.txt"), "a warning on standard error\n");

  const toml::Value doc = record(run);
  EXPECT_EQ(at(doc, "result", "status")->as_string(), "finished");
  EXPECT_EQ(at(doc, "environment", "device")->as_string(), "CUDA");
  EXPECT_EQ(at(doc, "environment", "torch")->as_string(), "2.4.1");
  EXPECT_EQ(at(doc, "model", "hash")->as_string(), *file_sha256(run / "model.onnx"));
  EXPECT_EQ(at(doc, "model", "input_width")->as_integer(), 16);
  EXPECT_EQ(at(doc, "last_epoch", "held_out_accuracy")->as_float(), 0.5);
  EXPECT_EQ(at(doc, "last_epoch", "train_accuracy")->as_integer(), 1);
  EXPECT_EQ(at(doc, "split", "held_out")->as_array().size(), 2U);

  // With --json: the JSON lines as they came, then the finished event; nothing on standard error.
  const ProgramOutput json =
      run_program({"gym", "train", project(), "--json", "--hold-out", "0.25"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  ASSERT_EQ(runs().size(), 2U);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(
      json.out,
      "{\"no\":\"event\"}\n"
      "{\"event\":\"start\",\"device\":\"CUDA\",\"torch\":\"2.4.1\",\"train\":3,"
      "\"held_out\":2}\n"
      "{\"event\":\"log\",\"line\":5}\n"
      "{\"event\":\"log\",\"line\":\"caf\xc3\xa9\"}\n"
      "{\"event\":\"epoch\",\"epoch\":1,\"epochs\":2,\"loss\":0.75,\"train\":{\"accuracy\":"
      "0.5}}\n"
      "{\"event\":\"epoch\",\"epoch\":2,\"epochs\":2,\"loss\":0.5,\"train\":{\"accuracy\":1.0},"
      "\"held_out\":{\"accuracy\":0.5}}\n"
      "{\"event\":\"start\",\"device\":\"cuda\",\"torch\":\"9\"}\n"
      "{\"event\":\"exported\",\"file\":\"model.onnx\"}\n"
      "{\"event\":\"finished\",\"run\":\"" +
          shown(runs()[1]) + "\"}\n");
  // The same seed on the same project holds out the same captures.
  EXPECT_EQ(nlohmann::json::parse(folder.read(runs()[1] / "job.json"))["held_out"],
            job["held_out"]);
}

TEST_F(GymTrain, FailsWithTheReasonTheRunGives) {
  make_project({"ok", "ok", "scratch", "scratch"});
  struct Case {
    std::string output;
    std::string errors;
    int status;
    std::vector<onnx::Dim> model;
    std::string why;
  };
  const std::vector<Case> cases = {
      // Exit 0 without a model, and an error event without a text message: the last lines of
      // standard error.
      {"{\"event\":\"error\",\"message\":\"first\"}\n{\"event\":\"error\",\"message\":null}\n",
       "one\r\ntwo\nthree\n",
       0,
       {},
       "the trainer stopped without a model: one / two / three"},
      {"{\"event\":\"error\",\"message\":\"there are 1 captures to train on, and training needs "
       "at least 2\"}\n",
       "",
       1,
       {},
       "there are 1 captures to train on, and training needs at least 2"},
      // A model whose input size is not fixed.
      {"", "", 0, {1, 3, "h", "w"}, "the model's input_width is missing and the project needs 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    stand_in(c.output, c.errors, c.status, c.model);
    const std::size_t before = runs().size();
    const ProgramOutput failed = run_program({"gym", "train", project(), "--hold-out", "0"});
    EXPECT_EQ(failed.exit_code, 3);
    ASSERT_EQ(runs().size(), before + 1);
    const fs::path run = runs().back();
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, shown(run) +
                              ": 4 capture(s) to train on, 0 held out -- too few to keep any "
                              "back, so the score will be on the training captures\n"
                              "error: the run in " +
                              shown(run) + " failed: " + c.why + "\n");
    const toml::Value doc = record(run);
    EXPECT_EQ(at(doc, "result", "status")->as_string(), "failed");
    EXPECT_EQ(at(doc, "result", "why")->as_string(), c.why);
    EXPECT_EQ(at(doc, "model", "hash"), nullptr);
    EXPECT_EQ(at(doc, "environment", "device"), nullptr);
    EXPECT_TRUE(at(doc, "split", "resubstitution")->as_boolean());
  }

  // With --json the failure is the stream's last event.
  const ProgramOutput json = run_program({"gym", "train", project(), "--json"});
  EXPECT_EQ(json.exit_code, 3);
  EXPECT_EQ(json.out, "{\"event\":\"failed\",\"why\":\"the run in " + shown(runs().back()) +
                          " failed: the model's input_width is missing and the project needs "
                          "16\"}\n");
}

TEST_F(GymTrain, TrainsAClassifierWithTheProgramsTrainer) {
  make_project(
      {"ok", "scratch", "ok", "scratch", "ok", "scratch", "ok", "scratch", "ok", "scratch"}, 32);
  const ProgramOutput ran =
      run_program({"gym", "train", project(), "--epochs", "2", "--batch", "4", "--from-scratch"});
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  ASSERT_EQ(runs().size(), 1U);
  const fs::path run = runs()[0];
  EXPECT_EQ(ran.out, shown(run) + "\n");
  EXPECT_TRUE(ran.err.starts_with(shown(run) + ": 8 capture(s) to train on, 2 held out\n"
                                               "training on the processor\nepoch 1/2  loss "))
      << ran.err;

  const std::string name = run.filename().string();
  const std::string digits = std::string(name).erase(8, 1);
  const toml::Value doc = record(run);
  const toml::Table& top = doc.as_table();
  EXPECT_EQ(top.find("run_version")->as_integer(), 1);
  EXPECT_EQ(top.find("task")->as_string(), "classify");
  EXPECT_EQ(top.find("model_version")->as_integer(), std::stoll(digits));
  EXPECT_EQ(top.find("velmor")->as_string(), "0.1.0");
  EXPECT_EQ(at(doc, "settings", "epochs")->as_integer(), 2);
  EXPECT_EQ(at(doc, "settings", "batch")->as_integer(), 4);
  EXPECT_EQ(at(doc, "settings", "lr")->as_float(), 0.001);
  EXPECT_EQ(at(doc, "settings", "seed")->as_integer(), 1);
  EXPECT_FALSE(at(doc, "settings", "pretrained")->as_boolean());
  EXPECT_TRUE(at(doc, "settings", "light")->as_boolean());
  EXPECT_FALSE(at(doc, "settings", "flip")->as_boolean());
  EXPECT_EQ(at(doc, "split", "captures")->as_integer(), 10);
  EXPECT_EQ(at(doc, "split", "hold_out")->as_float(), 0.2);
  EXPECT_EQ(at(doc, "split", "held_out")->as_array().size(), 2U);
  EXPECT_FALSE(at(doc, "split", "resubstitution")->as_boolean());
  EXPECT_EQ(at(doc, "result", "status")->as_string(), "finished");
  EXPECT_GE(at(doc, "result", "finished_at")->as_integer(), top.find("started_at")->as_integer());
  EXPECT_EQ(at(doc, "environment", "device")->as_string(), "cpu");
  EXPECT_FALSE(at(doc, "environment", "torch")->as_string().empty());

  // The model as the cnn node reads it, pinned by its digest.
  EXPECT_EQ(at(doc, "model", "hash")->as_string(), *file_sha256(run / "model.onnx"));
  EXPECT_EQ(at(doc, "model", "task")->as_string(), "classify");
  EXPECT_EQ(at(doc, "model", "classes")->as_integer(), 2);
  EXPECT_EQ(at(doc, "model", "bands")->as_integer(), 3);
  EXPECT_EQ(at(doc, "model", "shrink")->as_integer(), 1);
  EXPECT_EQ(at(doc, "model", "model_version")->as_string(), digits);
  EXPECT_EQ(at(doc, "model", "input_width")->as_integer(), 32);
  EXPECT_EQ(at(doc, "model", "input_height")->as_integer(), 32);
  EXPECT_EQ(at(doc, "last_epoch", "epoch")->as_integer(), 2);
  EXPECT_NE(at(doc, "last_epoch", "loss"), nullptr);
  EXPECT_NE(at(doc, "last_epoch", "train_accuracy"), nullptr);
  EXPECT_NE(at(doc, "last_epoch", "held_out_accuracy"), nullptr);
}

}  // namespace
}  // namespace velmor::test
