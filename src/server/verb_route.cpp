/*
 * Turns the JSON body of a request into one run of a verb and its result back into JSON. The body
 * is checked and the refusals are asked before anything starts; then a local handler, if there is
 * one, may answer in place of a child. Otherwise the verb goes to a child process, and edit verbs
 * first take a lock shared by all connections. Time spent waiting for that lock is taken off the
 * budget the child gets.
 */
#include "server/verb_route.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json_fault.hpp"
#include "base/json_write.hpp"

namespace velmor::server {
namespace {

// Serialises the runs of edit verbs across every connection, each for its child's whole run.
std::timed_mutex& edit_lock() {
  // Timed, so that an edit with a budget can stop waiting; one without a budget waits as long as
  // it takes.
  static std::timed_mutex lock;
  return lock;
}

std::string answer_text(const ChildOutput& output) {
  nlohmann::json answer = nlohmann::json::object();
  answer["command"] = output.command;
  answer["exit"] = output.exit;
  answer["stderr"] = output.err_text;
  answer["stdout"] = output.out_text;
  return json_text(answer);
}

}  // namespace

// The budget of a request: min(budget_ms, the cap) plus the grace, for a non-negative whole
// number only.
ChildBudget budget_of(const nlohmann::json& body) {
  const auto found = body.find("budget_ms");
  if (found == body.end()) return std::nullopt;
  std::int64_t ms = 0;
  if (found->is_number_unsigned()) {
    // The cap is applied while the value is still unsigned: a number above the signed 64-bit range
    // would otherwise turn negative in the cast.
    ms = static_cast<std::int64_t>(
        std::min<std::uint64_t>(found->get<std::uint64_t>(), kMaxBudgetMs));
  } else if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    ms = std::min(found->get<std::int64_t>(), kMaxBudgetMs);
  } else {
    // A negative number, a fraction or a string means no budget at all, not a budget of zero.
    return std::nullopt;
  }
  return std::chrono::milliseconds(ms) + std::chrono::nanoseconds(kBudgetGrace);
}

Result<std::string> serve_run_verb(std::string_view body, const ServeState& state,
                                   const VerbRouteServices& services) {
  nlohmann::json request;
  try {
    request = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& fault) {
    return Error("the body is not JSON: " + json_reader_fault(fault.what()));
  }
  const auto args = request.is_object() ? request.find("argv") : request.end();
  if (!request.is_object() || args == request.end() || !args->is_array()) {
    return Error(R"(expected {"argv": ["describe", "blob_analysis", "--json"]})");
  }
  std::vector<std::string> argv;
  argv.reserve(args->size());
  for (const nlohmann::json& entry : *args) {
    if (!entry.is_string()) return Error("every argv entry is a string");
    argv.push_back(entry.get<std::string>());
  }
  // The tests below rely on this: argv.front() is read without another check.
  if (argv.empty()) return Error("argv is empty");
  if (std::optional<std::string> refusal = refuse_unending_verb(argv)) {
    return Error(std::move(*refusal));
  }
  if (std::optional<std::string> refusal = refuse_from_network(argv, state.loopback)) {
    return Error(std::move(*refusal));
  }
  std::optional<std::string> input_text;
  if (const auto text = request.find("stdin"); text != request.end() && text->is_string()) {
    input_text = text->get<std::string>();
  }
  const ChildBudget budget = budget_of(request);

  // Tried before the edit lock, so a verb answered here does not wait for a running edit.
  if (services.local_stop_start) {
    if (std::optional<ChildOutput> local = services.local_stop_start(argv, state.root)) {
      local->command = verb_command_line(argv);
      return answer_text(*local);
    }
  }
  std::unique_lock<std::timed_mutex> hold(edit_lock(), std::defer_lock);
  ChildBudget left = budget;
  if (is_edit_verb(argv.front())) {
    // The wait for the edit before it counts against the budget: an edit whose asker has given
    // up is never started afterwards.
    if (!budget) {
      hold.lock();
    } else {
      const auto start = std::chrono::steady_clock::now();
      // The grace is taken off again, leaving what the asker gave: with `budget_ms` 5000 the lock
      // is waited for at most 5 s, and with 0 it is tried without waiting.
      const auto asked = *budget > kBudgetGrace ? *budget - std::chrono::nanoseconds(kBudgetGrace)
                                                : std::chrono::nanoseconds(0);
      if (!hold.try_lock_until(start + asked)) {
        return Error(
            "`" + verb_command_line(argv) + "` waited " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(asked).count()) +
            " s for the editor's edit before it, so it was not run and nothing was "
            "changed. Try again once that one is done.");
      }
      // After 2 s of waiting out of 5, the child gets 3 s plus the grace.
      left = *budget - (std::chrono::steady_clock::now() - start);
    }
  }
  Result<ChildOutput> output = services.run_child
                                   ? services.run_child(state.root, argv, input_text, left)
                                   : serve_run_child(state.root, argv, input_text, left);
  // Released once the child's run is over, before the answer is built, so the next edit need not
  // wait for that.
  if (hold.owns_lock()) hold.unlock();
  if (!output.ok()) return std::move(output).error();
  return answer_text(*output);
}

}  // namespace velmor::server
