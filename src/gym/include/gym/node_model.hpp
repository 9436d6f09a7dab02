// Which Gym project and training run made the model a cnn node runs. The model is traced by
// content: its digest is looked for among the digests the runs' `run.toml` files pin for the
// models they wrote, so a model copied in by hand or trained elsewhere is found made by no run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace velmor::gym {

// What the search reads from disk, so that a test can count it.
class NodeModelFiles {
 public:
  virtual ~NodeModelFiles() = default;
  // The digest text of a model file ("sha256:" and 64 hexadecimal digits).
  virtual Result<std::string> digest(const std::filesystem::path& model) = 0;
  // The whole text of a run's `run.toml`.
  virtual Result<std::string> read_run_record(const std::filesystem::path& run_toml) = 0;
};

// The files on disk.
NodeModelFiles& disk_node_model_files();

// The run a model came from.
struct ModelRun {
  std::string project;                 // the project folder's name
  std::filesystem::path project_path;  // the project folder
  std::string run;                     // the run folder's name
};

struct NodeModelAnswer {
  std::string node;
  bool cnn = false;
  std::optional<std::string> model;  // as written in the node
  std::optional<double> threshold;
  std::optional<ModelRun> made_by;
};

// The node `node_id` of the pipeline file `pipeline` (the path as typed; a folder is not
// searched) and the run its model came from. Fails with "reading {pipeline}", "{pipeline} is not
// TOML" or "no node called `{id}`. This pipeline has: {ids}"; a model that cannot be read, a
// missing `gym` folder or a broken run record only means no run matched. The model is hashed at
// most once, and the search stops at the first match: projects in path order, each project's
// runs newest (last in path order) first.
Result<NodeModelAnswer> trace_node_model(const std::string& pipeline, const std::string& node_id,
                                         NodeModelFiles& files = disk_node_model_files());

}  // namespace velmor::gym
