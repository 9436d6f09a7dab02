// Runs the trainer script the program carries on a small export made for one test: the script is
// written out with `write_trainer_script`, run with Debian's Python in a folder of the test's own,
// with a fresh PyTorch cache and every download sent to a port nothing listens on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "gym/trainer_script.hpp"
#include "platform/child_process.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

inline const char* kPython = "/usr/bin/python3";

inline std::string trainer_helper(const char* name) {
  return std::string(VELMOR_SOURCE_DIR) + "/tests/gym/trainer/" + name;
}

struct TrainerRun {
  int code = -1;
  std::vector<nlohmann::ordered_json> events;  // each line of standard output, parsed
  std::string output;
  std::string errors;

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.value("event", std::string("?")));
    return out;
  }
  // The first event of that name, or null.
  nlohmann::ordered_json event(const std::string& name) const {
    for (const auto& e : events)
      if (e.value("event", std::string()) == name) return e;
    return nullptr;
  }
};

// The member names of an object in the order it holds them.
inline std::vector<std::string> keys(const nlohmann::ordered_json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

class TrainerCase {
 public:
  explicit TrainerCase(const char* label = "trainer") : folder_(label) {}

  std::filesystem::path export_folder() const { return folder_ / "export"; }
  std::filesystem::path run_folder() const { return folder_ / "run"; }
  std::filesystem::path torch_home() const { return folder_ / "torch"; }
  std::filesystem::path checkpoints() const { return torch_home() / "hub" / "checkpoints"; }
  const TempFolder& folder() const { return folder_; }

  // An export of `task` crops (make_export.py's options) and the run's job.json.
  void make_export(const std::string& job, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {kPython, trainer_helper("make_export.py"),
                                     export_folder().string(), run_folder().string(), job};
    argv.insert(argv.end(), options.begin(), options.end());
    TrainerRun made = run(argv);
    ASSERT_EQ(made.code, 0) << made.errors;
  }

  // The trainer, as `gym train` starts it but under Debian's Python.
  TrainerRun train(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv = {kPython, script().string()};
    for (const std::string& a : trainer_arguments(arguments)) argv.push_back(a);
    return run(argv);
  }

  // The trainer run in-process by run_trainer.py, which keeps PyTorch's answers on every crop.
  TrainerRun train_keeping_answers(bool stub_encoder = false) {
    std::vector<std::string> argv = {kPython, trainer_helper("run_trainer.py"), script().string(),
                                     answers().string()};
    if (stub_encoder) argv.push_back("--stub-encoder");
    argv.push_back("--");
    for (const std::string& a : trainer_arguments({})) argv.push_back(a);
    return run(argv);
  }
  std::filesystem::path answers() const { return folder_ / "answers.json"; }

  TrainerRun run(const std::vector<std::string>& argv) const {
    platform::ChildSpec spec;
    spec.argv = argv;
    spec.folder = folder_.path();
    spec.environment = {{"TORCH_HOME", torch_home().string()},
                        {"HOME", folder_.path().string()},
                        {"PYTHONDONTWRITEBYTECODE", "1"},
                        {"OMP_NUM_THREADS", "2"},
                        // Any download meets a closed port: the tests never reach the network.
                        {"https_proxy", "http://127.0.0.1:9"},
                        {"HTTPS_PROXY", "http://127.0.0.1:9"},
                        {"http_proxy", "http://127.0.0.1:9"},
                        {"HTTP_PROXY", "http://127.0.0.1:9"},
                        {"no_proxy", ""},
                        {"NO_PROXY", ""}};
    spec.removed_environment = {"PYTHONPATH", "ALL_PROXY", "all_proxy"};
    platform::CapturedRun ran = platform::run_child_capturing(spec, std::chrono::minutes(3));
    TrainerRun out;
    out.code = ran.end.kind == platform::ChildEnd::Kind::exited ? ran.end.code : -1;
    out.output = ran.output;
    out.errors = ran.errors;
    std::istringstream lines(ran.output);
    for (std::string line; std::getline(lines, line);) {
      out.events.push_back(nlohmann::ordered_json::parse(line, nullptr, false));
    }
    return out;
  }

 private:
  std::filesystem::path script() {
    if (script_.empty()) {
      std::filesystem::create_directories(folder_ / "env");
      auto written = gym::write_trainer_script(folder_ / "env");
      EXPECT_TRUE(written.ok()) << written.error().text();
      if (written.ok()) script_ = *written;
    }
    return script_;
  }
  std::vector<std::string> trainer_arguments(const std::vector<std::string>& arguments) const {
    if (!arguments.empty()) return arguments;
    return {"--export", export_folder().string(), "--run", run_folder().string()};
  }

  TempFolder folder_;
  std::filesystem::path script_;
};

// A job.json for the tests: two epochs from scratch unless `extra` replaces a member.
inline std::string job_json(const nlohmann::json& extra = nlohmann::json::object()) {
  nlohmann::json job = {{"augment", {{"flip", true}, {"light", true}}},
                        {"batch", 4},
                        {"epochs", 2},
                        {"held_out", {"000002", "000005"}},
                        {"lr", 0.001},
                        {"model_version", 20261229051300LL},
                        {"pretrained", false},
                        {"seed", 1}};
  job.update(extra);
  return job.dump(2);
}

}  // namespace velmor::test
