/*
 * Splits the words into a subcommand, the ids it takes and the run options, loads the pipeline
 * with the machine's context, and then answers from the variants it declares. `list`, `show` and
 * `diff` print tab-separated lines to stdout; `select` checks the id against the pipeline and then
 * records it in the state file under a lock. The pipeline is loaded for every subcommand, so one
 * that does not load fails them all.
 */
#include "cli/state/variant_command.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/path_text.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "os/file_system.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/variant.hpp"
#include "platform/home.hpp"
#include "records/state_lock.hpp"
#include "records/state_store.hpp"
#include "toml/inline_text.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

// Tells a misplaced pipeline argument from a mistyped subcommand, so that the error can say which
// it was. The length test comes first because `size() - 5` would wrap for a shorter word.
bool names_pipeline_path(const std::string& word) {
  if (word.size() >= 5 && word.compare(word.size() - 5, 5, ".toml") == 0) return true;
  std::error_code error;
  return os::is_directory(utf8_path(word), error);
}

// `unset` stands for a side of the difference that has no value for the key.
std::string side_text(const std::optional<toml::Value>& value) {
  return value ? toml_inline_text(*value) : std::string("unset");
}

Result<const LoadedVariant*> chosen(const LoadedVariants& variants, const std::string& id) {
  Result<const LoadedVariant*> variant = variant_choice(variants, std::string_view(id));
  // Turned into a usage error because the id was typed on the command line.
  if (!variant.ok()) return usage_error_from(variant.error());
  return variant;
}

Result<int> select_variant(const RunOptions& options, const std::string& id) {
  const std::optional<std::string> file = flag_or_env(options.state, "VELMOR_STATE");
  if (!file) {
    return usage_error(
        "variant select needs somewhere to remember the selection: pass `--state <file>` or set "
        "VELMOR_STATE. Which product is loaded is kept on the machine, not in the pipeline, so "
        "switching products does not change the file.");
  }
  // Read and written back under the store's lock, the one each frame of a run takes.
  VELMOR_TRY_ASSIGN(const StateFileLock lock, lock_state_file(utf8_path(*file), kStateLockWait));
  VELMOR_TRY_ASSIGN(StateStore store, state_store_load(utf8_path(*file), options.accumulate));
  // Copied before the store is changed, since the message below compares the old selection with
  // the new one.
  const std::optional<std::string> before = store.variant;
  state_set_variant(store, id);
  // A failed write returns here, so the message is printed only for a selection that was stored.
  VELMOR_CHECK(state_store_write(store));
  std::string line;
  if (!before) {
    line = id + "\n";
  } else if (*before == id) {
    line = id + " was already loaded\n";
  } else {
    line = *before + " -> " + id + "\n";
  }
  print_to(stderr, line);
  return 0;
}

}  // namespace

Result<int> variant_command(std::vector<std::string> words) {
  std::string sub = "list";
  std::size_t at = 0;
  if (!words.empty()) {
    sub = words[0];
    at = 1;
    if (sub != "list" && sub != "show" && sub != "select" && sub != "diff") {
      if (names_pipeline_path(sub)) {
        return usage_error("the pipeline goes after the subcommand: `velmor variant list " + sub +
                           "`. Try `list`, `show <id>`, `select <id>` or `diff <a> <b>`.");
      }
      return usage_error("unknown variant subcommand '" + sub +
                         "'. Try `list`, `show <id>`, `select <id>` or `diff <a> <b>`. Selecting "
                         "is spelled out because it changes what the line is making.");
    }
  }
  // `diff` takes two ids, `list` none and the others one. With `diff a b line.toml`, `a` and `b`
  // become ids and `line.toml` is left for the run options; with `show` alone, `ids` stays empty
  // and the missing id is reported only after the pipeline has loaded.
  const std::size_t wanted = sub == "diff" ? 2 : (sub == "list" ? 0 : 1);
  std::vector<std::string> ids;
  while (ids.size() < wanted && at < words.size()) ids.push_back(words[at++]);
  std::vector<std::string> rest(std::make_move_iterator(words.begin() + at),
                                std::make_move_iterator(words.end()));

  VELMOR_TRY_ASSIGN(const RunOptions options, parse_run_options(std::move(rest), false));
  VELMOR_TRY_ASSIGN(MachineContext context, open_machine_context(options));
  // This command reads the store of the context only; `select` writes its own copy. Without a
  // path the context's copy is never saved over it.
  if (context.state) context.state->path.reset();
  VELMOR_TRY_ASSIGN(const Pipeline pipeline, load_for_run(options, context));

  if (!pipeline.variants || pipeline.variants->variants.empty()) {
    return usage_error(path_utf8(options.pipeline) +
                       " declares no product variants. Add a `[[variant]]` block for each "
                       "product, and a `default_variant` naming the one to load first.");
  }
  const LoadedVariants& variants = *pipeline.variants;

  if (sub == "list") {
    std::string out;
    for (const LoadedVariant& variant : variants.variants) {
      // The star marks the active variant and the last column the default one; they are tested
      // apart, so a line may have both, one or neither. An active default `m8` without a label
      // gives `*`, `m8`, an empty column and `default`.
      out += pipeline.active_variant == variant.id ? "*" : " ";
      out += '\t' + variant.id + '\t' + variant.label.value_or("") + '\t';
      if (variant.id == variants.default_id) out += "default";
      out += '\n';
    }
    print_to(stdout, out);
    return 0;
  }
  if (sub == "show") {
    if (ids.empty()) return usage_error("variant show needs a variant id");
    VELMOR_TRY_ASSIGN(const LoadedVariant* variant, chosen(variants, ids[0]));
    std::string out;
    for (const auto& [key, value] : variant->set)
      out += key + '\t' + toml_inline_text(value) + '\n';
    print_to(stdout, out);
    return 0;
  }
  if (sub == "diff") {
    if (ids.size() < 2) return usage_error("variant diff needs two variant ids");
    VELMOR_TRY_ASSIGN(const LoadedVariant* a, chosen(variants, ids[0]));
    VELMOR_TRY_ASSIGN(const LoadedVariant* b, chosen(variants, ids[1]));
    std::string out;
    for (const VariantDifference& difference : variant_diff(variants, *a, *b)) {
      out +=
          difference.key + '\t' + side_text(difference.a) + '\t' + side_text(difference.b) + '\n';
    }
    print_to(stdout, out);
    return 0;
  }
  if (ids.empty()) return usage_error("variant select needs a variant id");
  // Checked before select_variant runs, so an id the pipeline does not declare leaves the
  // remembered selection as it was.
  VELMOR_CHECK(chosen(variants, ids[0]));
  return select_variant(options, ids[0]);
}

}  // namespace velmor::cli
