// One handler per form of `velmor gym`. The dispatcher (gym_command) has matched the form by its
// word and word count and taken every `--json` out: each handler gets the words in the places
// the form gives them, as typed, and the JSON flag where the form takes one. Each returns the
// command's exit code or its error.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// new <pipeline> <name> [options]
Result<int> gym_new(const std::string& pipeline, const std::string& name,
                    const std::vector<std::string>& options);
// add <gym> <words…>
Result<int> gym_add(const std::string& project, const std::vector<std::string>& rest);
// use <run folder> [options]
Result<int> gym_use(const std::string& run_folder, const std::vector<std::string>& rest, bool json);
// ls <pipeline>
Result<int> gym_ls(const std::string& pipeline, bool json);
// rm <gym>
Result<int> gym_remove(const std::string& project);
// runs <gym>
Result<int> gym_runs(const std::string& project, bool json);
// health <gym>
Result<int> gym_health(const std::string& project, bool json);
// export <gym>
Result<int> gym_export_command(const std::string& project, bool json);
// eval <run folder> [options]
Result<int> gym_eval(const std::string& run_folder, const std::vector<std::string>& rest,
                     bool json);
// train <gym> [options]
Result<int> gym_train(const std::string& project, const std::vector<std::string>& rest, bool json);
// label <gym> <capture> <words…>
Result<int> gym_label(const std::string& project, const std::string& capture,
                      const std::vector<std::string>& rest);
// show <gym> <capture> [options]
Result<int> gym_show(const std::string& project, const std::string& capture,
                     const std::vector<std::string>& rest, bool json);
// node <pipeline> <id>
Result<int> gym_node(const std::string& pipeline, const std::string& node_id, bool json);
// rename <gym> <name>
Result<int> gym_rename(const std::string& project, const std::string& name);
// region <gym> <x,y,width,height> [options]
Result<int> gym_region(const std::string& project, const std::string& region,
                       const std::vector<std::string>& rest);
// unpack <file> <pipeline> [options]
Result<int> gym_unpack(const std::string& package, const std::string& pipeline,
                       const std::vector<std::string>& rest, bool json);
// sources <pipeline> <gym>
Result<int> gym_sources(const std::string& pipeline, const std::string& project, bool json);
// pack <gym> -o <file>
Result<int> gym_pack(const std::string& project, const std::string& out, bool json);
// toolchain [--install]
Result<int> gym_toolchain(bool install, bool json);

}  // namespace velmor::cli
