/*
 * Each function takes the pipeline's lock, turns the text read with it into edited text in memory,
 * and hands that to the checked write; a failure at any step returns at once, so a refused edit
 * never reaches the write.
 */
#include "cli/state/variable_declare.hpp"

#include <utility>

#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/write_back.hpp"

namespace velmor::cli {

Status declare_variable(const std::string& pipeline, const std::string& name,
                        const std::optional<std::string>& type,
                        const std::optional<std::string>& initial, Persistence persistent) {
  VELMOR_TRY_ASSIGN(const LockedPipeline opened, open_pipeline_for_edit(pipeline));
  // These names refer into `opened`, which keeps the lock until the function returns, after the
  // write.
  const auto& [lock, path, text] = opened;
  VELMOR_TRY_ASSIGN(const std::string edited,
                    edit_set_variable(text, name, type, initial, persistent));
  return write_pipeline_checked(path, edited, "`" + name + "`");
}

Status undeclare_variable(const std::string& pipeline, const std::string& name) {
  VELMOR_TRY_ASSIGN(const LockedPipeline opened, open_pipeline_for_edit(pipeline));
  const auto& [lock, path, text] = opened;
  VELMOR_TRY_ASSIGN(const std::string edited, edit_remove_variable(text, name));
  return write_pipeline_checked(path, edited, "removing `" + name + "`");
}

}  // namespace velmor::cli
