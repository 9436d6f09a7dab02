// The progress events of the commands that set up a line PC in stages (install, pair over SSH):
// with --json, one compact object a line on standard output, flushed at once, so a program that
// runs the command can follow it. Without --json they print nothing.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "deploy/install_steps.hpp"

namespace velmor::cli {

class StageEvents {
 public:
  explicit StageEvents(bool json) : json_(json) {}

  bool json() const { return json_; }
  // `event` "plan" with `steps`, each step's id and text.
  void plan(std::span<const InstallStep> steps) const;
  // `event` "step" with the id of the step that begins.
  void step(std::string_view id) const;
  // `event` "done" and `ok` true, with the object's own members.
  void done(nlohmann::json fields) const;
  // `event` "done", `ok` false and the whole chain of `failure` as `reason`; gives the failure
  // back for the caller to return.
  Error failed(Error failure) const;

 private:
  void print(const nlohmann::json& event) const;

  bool json_ = false;
};

}  // namespace velmor::cli
