#include "cli/gym/gym_command.hpp"

#include <algorithm>
#include <string_view>

#include "base/json_write.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

namespace {

using Words = std::vector<std::string>;

// The words from position `from` on.
Words words_from(const Words& words, std::size_t from) {
  return Words(words.begin() + static_cast<std::ptrdiff_t>(from), words.end());
}

// `pack <gym> -o <file>`, `-o` also spelled `--out`; any other shape has its own usage error.
Result<int> pack_form(const Words& words, bool json) {
  if (words.size() == 4 && (words[2] == "-o" || words[2] == "--out")) {
    return gym_pack(words[1], words[3], json);
  }
  return usage_error_of("gym", "gym pack needs -o <file>, like -o caps.gym.velmor");
}

// A training that fails while it answers in JSON says so on standard output first, as the last
// event of its stream, so that a reader of the stream learns why it ended.
Result<int> train_form(const Words& words, bool json) {
  Result<int> trained = gym_train(words[1], words_from(words, 2), json);
  if (json && !trained.ok()) {
    print_stdout(json_text(nlohmann::json{{"event", "failed"}, {"why", trained.error().text()}}) +
                 "\n");
  }
  return trained;
}

}  // namespace

std::vector<std::string> gym_args_without_json(const std::vector<std::string>& args) {
  Words words;
  std::copy_if(args.begin(), args.end(), std::back_inserter(words),
               [](const std::string& word) { return word != "--json"; });
  return words;
}

// Each verb takes its words in fixed places and counts; any other form is the command's usage
// error, which prints the gym forms after its message.
Result<int> gym_command(std::vector<std::string> args) {
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  const Words words = gym_args_without_json(args);
  const std::size_t n = words.size();
  if (n == 0) return subcommand_usage_error("gym", words);
  const std::string_view verb = words[0];

  if (verb == "new" && n >= 3) return gym_new(words[1], words[2], words_from(words, 3));
  if (verb == "add" && n >= 3) return gym_add(words[1], words_from(words, 2));
  if (verb == "use" && n >= 2) return gym_use(words[1], words_from(words, 2), json);
  if (verb == "ls" && n == 2) return gym_ls(words[1], json);
  if (verb == "rm" && n == 2) return gym_remove(words[1]);
  if (verb == "runs" && n == 2) return gym_runs(words[1], json);
  if (verb == "health" && n == 2) return gym_health(words[1], json);
  if (verb == "export" && n == 2) return gym_export_command(words[1], json);
  if (verb == "eval" && n >= 2) return gym_eval(words[1], words_from(words, 2), json);
  if (verb == "train" && n >= 2) return train_form(words, json);
  if (verb == "label" && n >= 3) return gym_label(words[1], words[2], words_from(words, 3));
  if (verb == "show" && n >= 3) return gym_show(words[1], words[2], words_from(words, 3), json);
  if (verb == "node" && n == 3) return gym_node(words[1], words[2], json);
  if (verb == "rename" && n == 3) return gym_rename(words[1], words[2]);
  if (verb == "region" && n >= 3) return gym_region(words[1], words[2], words_from(words, 3));
  if (verb == "unpack" && n >= 3) {
    return gym_unpack(words[1], words[2], words_from(words, 3), json);
  }
  if (verb == "sources" && n == 3) return gym_sources(words[1], words[2], json);
  if (verb == "pack" && n >= 2) return pack_form(words, json);
  if (verb == "toolchain") {
    if (n == 1) return gym_toolchain(false, json);
    if (n == 2 && words[1] == "--install") return gym_toolchain(true, json);
  }
  return subcommand_usage_error("gym", words);
}

}  // namespace velmor::cli
