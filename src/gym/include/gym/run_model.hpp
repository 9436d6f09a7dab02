// The proof that a training run's `model.onnx` is the model the run wrote: its record pins the
// model's digest, and the file now beside it must have exactly that digest before any command
// takes the model from the run.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor::gym {

struct RunModel {
  std::filesystem::path model;  // the run's model.onnx
  toml::Value record;           // the whole run.toml, as plain TOML
};

// Reads `run.toml` of the run folder, takes the pinned `[model] hash` and compares it, byte for
// byte, with the digest of `model.onnx` beside it. Writes nothing. The failures, in the order
// they are checked: no readable run.toml ("{folder} is not a run folder: ..."), a record that is
// not TOML, a record without a model ("this run did not finish with a model: ..."), a model that
// cannot be read ("reading {} to hash it"), a model of another digest.
Result<RunModel> check_run_model(const std::filesystem::path& run_folder);

}  // namespace velmor::gym
