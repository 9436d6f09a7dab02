/*
 * Shows the counters kept in a state store, or resets one or all of them. The words are read in
 * full first, so a bad argument is refused before the store is locked or loaded. The lock is taken
 * before the load and stays in scope until the command returns, so no frame of a run can change
 * the store in between.
 */
#include "cli/state/counters_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "manifest/manifest_query.hpp"
#include "pipeline/authority.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/home.hpp"
#include "records/state_lock.hpp"
#include "records/state_store.hpp"
#include "toml/inline_text.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

}  // namespace

Result<int> counters_command(std::vector<std::string> words) {
  bool reset = false;
  std::optional<std::string> name;
  std::optional<std::string> state;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--reset") {
      reset = true;
      // A later `--reset` replaces an earlier one: `--reset a --reset` ends with no name and
      // resets every counter.
      name.reset();
      // A following word that starts with `--` is not taken as a name, so `--reset --state f`
      // resets every counter and still reads the store's path.
      if (i + 1 < words.size() && words[i + 1].rfind("--", 0) != 0) name = words[++i];
    } else if (word == "--state") {
      if (i + 1 >= words.size()) return usage_error("--state requires a file path");
      state = words[++i];
    } else {
      return usage_error("unexpected argument '" + word + "'");
    }
  }
  const std::optional<std::string> file = flag_or_env(state, "VELMOR_STATE");
  if (!file) return usage_error("counters need a store: pass --state <file> or set VELMOR_STATE");
  // Read and written back under the store's lock, the one each frame of a run takes.
  VELMOR_TRY_ASSIGN(const StateFileLock lock, lock_state_file(utf8_path(*file), kStateLockWait));
  VELMOR_TRY_ASSIGN(StateStore store, state_store_load(utf8_path(*file), true));

  if (!reset) {
    std::string out;
    for (const auto& [counter, tally] : store.counter) {
      out += counter + '\t' + std::to_string(tally.value) + '\t' + std::to_string(tally.pass) +
             '\t' + std::to_string(tally.warn) + '\t' + std::to_string(tally.fail) + '\t' +
             std::to_string(tally.none) + '\n';
    }
    print_to(stdout, out);
  } else if (!name) {
    state_reset_counters(store);
  } else if (!state_reset_counter(store, *name)) {
    // Returns ahead of the write, so a mistyped name changes nothing in the file.
    return usage_error("no counter called '" + *name + "'");
  }
  VELMOR_CHECK(state_store_write(store));
  if (reset)
    print_to(stderr, name ? "reset " + *name + "\n" : "reset every counter in " + *file + "\n");
  return 0;
}

}  // namespace velmor::cli
