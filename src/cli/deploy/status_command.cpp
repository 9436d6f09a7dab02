/*
 * Reports what a target's slots hold and whether its line runs, as text or JSON. The target word
 * is resolved to a paired machine first and taken as a folder otherwise; each kind has one text
 * and one JSON function. The folder functions read the slot files and the local line state, while
 * the machine functions combine two agent answers, the `status` verb for the slots and the line
 * status for the running part. Slots or fields that cannot be read show as empty or null instead
 * of failing the command.
 */
#include "cli/deploy/status_command.hpp"

#include <fmt/format.h>

#include <utility>

#include "agent/line_runtime.hpp"
#include "base/civil_date.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/deploy/local_line.hpp"
#include "cli/examples/example_text.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/relay_verb_answer.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/target_records.hpp"
#include "edit/canonical.hpp"
#include "pipeline/lockfile.hpp"
#include "pipeline/pipeline_sig.hpp"
#include "records/deployed_record.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// This order is also the order of the slot rows in the text form.
constexpr Slot kSlots[] = {Slot::a, Slot::b};

// The slot's pipeline.lock; none when it is missing or cannot be read.
std::optional<Lockfile> slot_lock(const fs::path& target, Slot slot) {
  Result<Lockfile> lock = lockfile_load(slot_dir(target, slot) / utf8_path(kLockFileName));
  if (!lock.ok()) return std::nullopt;
  return std::move(lock).value();
}

json optional_json(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}
// For an optional string the plain overload above wins over this template, so this one serves the
// number fields.
template <typename T>
json optional_json(const std::optional<T>& number) {
  return number ? json(*number) : json(nullptr);
}

// Seconds since 1970 when the value is a non-negative integer.
std::optional<std::uint64_t> seconds_of(const json& value) {
  // The library counts unsigned values as integers too, so they are taken out first and the signed
  // branch only has to rule out negatives: 5 gives 5, while -5 and 1.5 give none.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// The member `key` of an object; null when it is absent.
json member(const json& object, std::string_view key) {
  // Anything that is not an object gives null as well, so callers can look up fields in an agent
  // answer without checking its shape first.
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? json(nullptr) : *found;
}

// Being live outranks waiting when both name the same slot. The blank mark is four spaces, as wide
// as "live", so the columns after it line up.
std::string slot_mark(Slot slot, const TargetState& state, const std::optional<Waiting>& waiting) {
  if (state.live == slot) return "live";
  if (waiting && waiting->slot == slot) {
    return "sent " + format_when(waiting->sent) + ", not switched to";
  }
  return "    ";
}

Result<int> folder_text(const fs::path& target) {
  VELMOR_TRY_ASSIGN(const TargetState state, read_target_state(target));
  const std::optional<Waiting> waiting = read_waiting(target);
  std::string out;
  for (const Slot slot : kSlots) {
    const std::string mark = slot_mark(slot, state, waiting);
    // A slot whose lock exists but cannot be read is also shown as empty, because slot_lock folds
    // both cases into none.
    if (const std::optional<Lockfile> lock = slot_lock(target, slot)) {
      out += fmt::format("{}  {}  pipeline {}  engine {}\n", slot_text(slot), mark,
                         short_digest(lock->pipeline_hash), lock->engine.version);
    } else {
      out += fmt::format("{}  {}  (empty)\n", slot_text(slot), mark);
    }
  }
  // Without a live slot there is no line to ask about, so the local line state is not read; this
  // still counts as success.
  if (!state.live) {
    print_stdout(out + "nothing is live on this target\n");
    return 0;
  }
  const LineState line = local_line_status(target);
  if (line.running) {
    out += "running  yes: this computer runs it" + (line.since ? since_suffix(*line.since) : "") +
           "\n";
  } else {
    out += "running  no: " + line.idle.value_or("") + "\n";
  }
  print_stdout(out);
  return 0;
}

json slot_letter(const std::optional<Slot>& slot) {
  return slot ? json(std::string(slot_text(*slot))) : json(nullptr);
}

// Every key but `against` is set on each run, with null for what is unknown. `against` appears
// only when the option was given, and is null when its digest could not be worked out.
Result<int> folder_json(const fs::path& target, const StatusArgs& args) {
  VELMOR_TRY_ASSIGN(const TargetState state, read_target_state(target));
  json object = json::object();
  object["live"] = slot_letter(state.live);
  object["previous"] = slot_letter(state.previous);
  object["waiting"] = nullptr;
  if (const std::optional<Waiting> waiting = read_waiting(target)) {
    object["waiting"] = {{"slot", std::string(slot_text(waiting->slot))}, {"sent", waiting->sent}};
  }
  object["slots"] = {{"a", slot_json(target, Slot::a)}, {"b", slot_json(target, Slot::b)}};
  const LineState line = local_line_status(target);
  object["running"] = line.running;
  object["since"] = optional_json(line.since);
  object["stopped"] = optional_json(line.stopped);
  object["idle"] = optional_json(line.idle);
  if (args.against) object["against"] = optional_json(against_digest(*args.against));
  print_stdout(json_text(object) + "\n");
  return 0;
}

// The line's name in the agent's line answer, "?" when it gives none.
std::string line_name(const json& line) {
  const json name = member(line, "line");
  return name.is_string() ? name.get<std::string>() : "?";
}

// The agent's own "running" lines are cut from its status text, since this function writes that
// part itself from the separate line status. The exit code returned is the one from the status
// verb, whatever the line is doing.
Result<int> machine_text(const TargetRecord& machine, const std::string& typed) {
  VELMOR_TRY_ASSIGN(VerbAnswer answer, run_agent_verb(machine, {"status", "line"}, std::nullopt));
  answer.out = strip_running_lines(answer.out);
  const int code = relay_verb_answer(answer);
  VELMOR_TRY_ASSIGN(const json line, line_status_request(machine));
  const std::string name = line_name(line);
  std::string out;
  // Comparing with a JSON `true` makes a missing, null or non-boolean `running` count as not
  // running.
  if (member(line, "running") == json(true)) {
    const std::optional<std::uint64_t> since = seconds_of(member(line, "since"));
    out = fmt::format("running  the line `{}` is inspecting, since {}\n", name,
                      since ? utc_date_text(static_cast<std::int64_t>(*since)) : "");
  } else if (const std::optional<std::uint64_t> stopped = seconds_of(member(line, "stopped"))) {
    out = fmt::format(
        "running  no: stopped from the desk since {}; `velmor start {}` runs it again\n",
        format_when(*stopped), typed);
  } else {
    // Reached when the line neither runs nor was stopped from the desk, so the agent's reason is
    // shown, followed by the last exit and log if it gave a whole exit number.
    const json idle = member(line, "idle");
    out = "running  no: " + (idle.is_string() ? idle.get<std::string>() : "not running") + "\n";
    const json last_exit = member(line, "last_exit");
    if (last_exit.is_number_integer()) {
      out += "         it last stopped with exit " + last_exit.dump() + "; the end of its log:\n";
      // `log` must outlive the loop, because the lines are views into its string and not copies.
      const json log = member(line, "log");
      for (const std::string_view text :
           text_lines(log.is_string() ? log.get_ref<const std::string&>() : std::string_view())) {
        out += "         " + std::string(text) + "\n";
      }
    }
  }
  print_stdout(out);
  return code;
}

// The agent's slot object is the base, and the line fields are laid over it, so the result has the
// fields folder_json gives plus those only a machine knows.
Result<int> machine_json(const TargetRecord& machine, const StatusArgs& args) {
  VELMOR_TRY_ASSIGN(const VerbAnswer answer,
                    run_agent_verb(machine, {"status", "line", "--json"}, std::nullopt));
  if (answer.exit_code != 0) {
    print_stderr(answer.err);
    // Codes outside 0 to 255 do not fit a process exit status, so -1 or 256 becomes 3; on POSIX
    // 256 would otherwise be cut to 0 and read as success.
    return answer.exit_code >= 0 && answer.exit_code <= 255 ? answer.exit_code : 3;
  }
  // The last argument turns exceptions off, so text that is not JSON comes back as a discarded
  // value and is caught by the next check.
  json object = json::parse(trim_space(answer.out), nullptr, false);
  if (object.is_discarded() || !object.is_object()) {
    return Error(fmt::format(
        "the agent on `{}` answered `status --json` in text: it is from before status had a JSON "
        "form. Install this version there: velmor target install {} {} --user <account>",
        machine.name, machine.name, machine.host));
  }
  // `contains` is asked first because `object["slots"]` would insert a null member where there is
  // none.
  if (json* slots = object.contains("slots") ? &object["slots"] : nullptr;
      slots && slots->is_object()) {
    for (const Slot slot : kSlots) {
      const auto found = slots->find(slot_text(slot));
      if (found == slots->end() || !found->is_object()) continue;
      // Keys the agent left out are added as null, so a slot has the same keys here as from
      // slot_json; a null slot was skipped above and stays null.
      for (const char* key : {"name", "signed_by", "since"}) {
        if (!found->contains(key)) (*found)[key] = nullptr;
      }
    }
  }
  VELMOR_TRY_ASSIGN(const json line, line_status_request(machine));
  // These replace keys of the same name in the agent's first answer, so the line status has the
  // last word.
  for (const char* key : {"line", "running", "since", "stopped", "idle", "last_exit", "build"}) {
    object[key] = member(line, key);
  }
  if (args.against) object["against"] = optional_json(against_digest(*args.against));
  print_stdout(json_text(object) + "\n");
  return 0;
}

}  // namespace

Result<StatusArgs> parse_status_args(const std::vector<std::string>& words) {
  StatusArgs args;
  std::optional<std::string> target;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--json") {
      args.json = true;
    } else if (word == "--against") {
      if (i + 1 >= words.size()) return usage_error_str("--against needs <pipeline>");
      // Stepping past the value keeps it from being taken as the target on the next turn.
      args.against = words[++i];
    } else if (word.starts_with("--") || target) {
      return usage_error("unexpected argument '" + word + "'");
    } else {
      target = word;
    }
  }
  if (!target)
    return usage_error_str("status needs <target>: a machine's name, or a deploy folder");
  args.target = std::move(*target);
  return args;
}

json slot_json(const fs::path& target, Slot slot) {
  const std::optional<Lockfile> lock = slot_lock(target, slot);
  if (!lock) return nullptr;
  const fs::path folder = slot_dir(target, slot);
  const std::optional<DeployedRecord> deployed = read_deployed(folder);
  json object = json::object();
  object["pipeline"] = lock->pipeline_hash;
  object["engine"] = lock->engine.version;
  object["name"] = deployed ? optional_json(deployed->name) : json(nullptr);
  object["since"] = nullptr;
  // A slot that was sent but never switched to has no live time, so its sent time stands in.
  if (deployed) object["since"] = optional_json(deployed->live ? deployed->live : deployed->sent);
  object["signed_by"] = nullptr;
  // A signature that is missing and one that cannot be read both leave null. The desk is given as
  // the signature names it; matching it to the trusted desks is the work of check_slot_signature.
  if (Result<std::optional<PipelineSig>> sig = read_pipeline_sig(folder); sig.ok() && *sig) {
    object["signed_by"] = (*sig)->desk;
  }
  return object;
}

std::string since_suffix(std::uint64_t seconds) {
  return ", since " + format_when(seconds);
}

// For example, "a\nrunning  yes\nb" becomes "a\nb\n": the middle line goes, and the last one gains
// its line feed.
std::string strip_running_lines(std::string_view text) {
  std::string kept;
  for (const std::string_view line : text_lines(text)) {
    if (line.starts_with("running  ")) continue;
    kept += line;
    kept += '\n';
  }
  return kept;
}

// Hashes the text as pipeline_format writes it, not the raw bytes, so layout that the formatter
// evens out does not change the digest. The formatter needs the node manifests that belong to this
// pipeline's path, hence the registry step in between.
std::optional<std::string> against_digest(const std::string& pipeline) {
  const Result<fs::path> path = pipeline_arg(pipeline);
  if (!path.ok()) return std::nullopt;
  const Result<std::string> text = read_file(*path);
  if (!text.ok()) return std::nullopt;
  const Result<NodeRegistry> registry = node_registry_for(*path);
  if (!registry.ok()) return std::nullopt;
  const Result<std::string> canonical = pipeline_format(*text, registry->manifests);
  if (!canonical.ok()) return std::nullopt;
  Result<std::string> digest = sha256_digest(*canonical);
  if (!digest.ok()) return std::nullopt;
  return std::move(digest).value();
}

Result<int> status_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const StatusArgs args, parse_status_args(words));
  VELMOR_TRY_ASSIGN(const std::optional<TargetRecord> machine, resolve_target(args.target));
  // A machine match wins, so the word is tried as a folder only when no machine answers to it.
  if (machine)
    return args.json ? machine_json(*machine, args) : machine_text(*machine, args.target);
  VELMOR_TRY_ASSIGN(const fs::path folder, parse_target_arg(args.target));
  return args.json ? folder_json(folder, args) : folder_text(folder);
}

}  // namespace velmor::cli
