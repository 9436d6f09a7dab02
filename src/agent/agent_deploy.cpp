/*
 * Takes inspection packages in and gives them out. A push, whether its body is already in memory
 * or still arriving on the stream, goes through push_answer: the package is laid out in a scratch
 * folder and a child `push` run deploys it to the line. The child's exit code and output become
 * the JSON answer. A pull picks the named slot or the live one, packs its folder into a scratch
 * file and returns the bytes.
 */
#include "agent/agent_deploy.hpp"

#include <algorithm>
#include <functional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/agent_child.hpp"
#include "agent/push_intake.hpp"
#include "agent/work_scratch.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "net/socket.hpp"
#include "os/file_system.hpp"
#include "package/package.hpp"
#include "package/package_bytes.hpp"
#include "records/target_slots.hpp"
#include "server/upload_route.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArrivedEmpty = "the package arrived empty";
constexpr std::string_view kArrivedEmptyHow = "Send the bytes `velmor pack` writes.";
constexpr std::string_view kNotRead = "error: the package could not be read: ";
constexpr std::string_view kNotAName =
    "the deployment's name holds a NUL byte or a path separator, or is . or ..";
constexpr std::string_view kNotANameHow =
    "Name it as a file is named, such as `?name=seat`, or leave `name` out.";
constexpr std::string_view kNoSlotHow =
    "Name slot a or b, or leave it out for the one that is live.";
constexpr std::string_view kNothingLive =
    "nothing is live on this line yet, so there is no inspection to send back";
constexpr std::string_view kNothingLiveHow =
    "Deploy one and switch to it first, or name the slot that holds one (`--slot a`).";
constexpr std::string_view kEmptySlotHow =
    "Name the other slot, or leave it out for the one that is live.";

// The body laid out in a push folder of its own while `receive` brings it into `body`, then
// handed to `push` as a child; the folder is gone again when this returns, whatever happened.
// `received` tells how bringing the body in ended: the body is always taken in whole first.
Result<server::ChildOutput> push_through_child(ArrivingBytes& body,
                                               const std::function<Status()>& receive,
                                               Status& received, std::string_view name,
                                               const AgentContext& context) {
  Result<WorkScratch> folder = WorkScratch::folder(context.work, "push");
  // Without a folder the package has nowhere to go, yet the body is still received, so that
  // `received` is set and the bytes do not stay behind on the stream.
  if (!folder.ok()) {
    received = receive();
    return std::move(folder).error();
  }
  const fs::path sent = folder->path() / "sent.velmor";
  const fs::path inspection = folder->path() / "inspection";
  PushIntake intake = take_in_package(body, receive, sent, inspection);
  received = std::move(intake.received);
  // Arrival is judged before the unpacking: a body cut short is reported as such, whatever else
  // went wrong with it. `received` keeps the real cause for agent_push_arriving.
  if (!received.ok()) return Error("the package did not arrive whole");
  VELMOR_CHECK(std::move(intake.taken_in));
  AgentChild child;
  // The name is passed on even when it is empty, as an empty argument after `--name`.
  child.argv = {"push", path_utf8(inspection / "pipeline.toml"), path_utf8(context.line), "--name",
                std::string(name)};
  return run_agent_child(context, child);
}

// The answer to a push of the body that `receive` brings into `body`.
RouteAnswer push_answer(ArrivingBytes& body, const std::function<Status()>& receive,
                        Status& received, std::string_view name, const AgentContext& context) {
  Result<server::ChildOutput> ran = push_through_child(body, receive, received, name, context);
  if (!ran.ok()) {
    // The status is 200 although no child ran: the failure is told as exit 1 with its reason in
    // `stderr`, in the same shape as the answer of a child that ran and failed.
    return {200, verb_answer_json(1, std::string(kNotRead) + ran.error().text() + "\n", "")};
  }
  return {200, verb_answer_json(ran->exit, ran->err_text, ran->out_text)};
}

// The whole of `body` read from `stream` as it comes, all of it by `until`.
Status receive_body(net::HttpStream& stream, ArrivingBytes& body, net::Clock::time_point until) {
  // `body` offers the space still to be filled, and an empty span means that it is complete. Each
  // read is reported with arrived() before space() is asked again, since a read may bring less
  // than the span holds. A read of nothing before then is a peer that stopped early, and an error.
  for (std::span<char> space = body.space(); !space.empty(); space = body.space()) {
    VELMOR_TRY_ASSIGN(const std::size_t got, stream.read_some(space.data(), space.size(), until));
    if (got == 0) return net::ended_error();
    body.arrived(got);
  }
  return ok();
}

// The body read and dropped, for a push refused before its body was needed.
Status skip_body(net::HttpStream& stream, std::uint64_t length, net::Clock::time_point until) {
  std::vector<char> piece(std::size_t{64} * 1024);
  while (length > 0) {
    // Never asks for more than is left of the body, so bytes after it stay on the stream. With
    // 150000 bytes to drop and full reads, the pieces are 65536, 65536 and 18928.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece.size()));
    VELMOR_TRY_ASSIGN(const std::size_t got, stream.read_some(piece.data(), want, until));
    if (got == 0) return net::ended_error();
    length -= got;
  }
  return ok();
}

// The package of the slot's inspection, as `pack` writes it without its sources.
Result<std::string> pack_slot(const fs::path& slot_folder, const fs::path& work) {
  // `file` has to live until read_file has the bytes in memory, so the package is returned as a
  // string and not as a path.
  VELMOR_TRY_ASSIGN(const WorkScratch file, WorkScratch::file(work, "pull", ".velmor"));
  VELMOR_CHECK(package_collect_files(slot_folder, file.path(), false));
  return read_file(file.path());
}

// Whether the folder holds an inspection: a regular file pipeline.toml.
bool holds_inspection(const fs::path& slot_folder) {
  std::error_code ec;
  return os::is_regular_file(slot_folder / "pipeline.toml", ec);
}

}  // namespace

RouteAnswer agent_push(std::string_view body, std::string_view name, const AgentContext& context) {
  if (body.empty()) return {400, json_error(kArrivedEmpty, kArrivedEmptyHow)};
  if (!name.empty() && !server::is_plain_file_name(name)) {
    return {400, json_error(kNotAName, kNotANameHow)};
  }
  ArrivingBytes whole(body);
  Status received = ok();
  // The body is whole already, so there is nothing to receive, and `received` is not looked at
  // afterwards.
  return push_answer(
      whole, [] { return ok(); }, received, name, context);
}

// An error from here means only that the body did not arrive whole by `until`; the caller answers
// that with 400. Every other outcome, a refused name or a failed push included, is a RouteAnswer.
Result<RouteAnswer> agent_push_arriving(net::HttpStream& stream, std::uint64_t length,
                                        net::Clock::time_point until, std::string_view name,
                                        const AgentContext& context) {
  if (length == 0) return RouteAnswer{400, json_error(kArrivedEmpty, kArrivedEmptyHow)};
  if (!name.empty() && !server::is_plain_file_name(name)) {
    // The body is read off the stream before the refusal is returned. If it ends early or comes
    // too late, that error takes the place of the answer about the name.
    VELMOR_CHECK(skip_body(stream, length, until));
    return RouteAnswer{400, json_error(kNotAName, kNotANameHow)};
  }
  ArrivingBytes body(length);
  Status received = ok();
  RouteAnswer answer = push_answer(
      body, [&] { return receive_body(stream, body, until); }, received, name, context);
  // An incomplete body overrides the answer: push_answer has by now wrapped it as a 200 with exit
  // 1, which must not be sent for a request that never came in full.
  VELMOR_CHECK(std::move(received));
  return answer;
}

RouteAnswer agent_pull_slot(const AgentContext& context, const std::optional<std::string>& slot) {
  Slot chosen = Slot::a;
  if (slot) {
    // Only the exact slot texts pass, so below whatever is not slot a must be slot b.
    if (*slot != slot_text(Slot::a) && *slot != slot_text(Slot::b)) {
      return {400,
              json_error(fmt::format("there is no slot `{}` on this line", *slot), kNoSlotHow)};
    }
    chosen = *slot == slot_text(Slot::a) ? Slot::a : Slot::b;
  } else {
    // A target.toml that cannot be read names no live slot either.
    const Result<TargetState> state = read_target_state(context.line);
    if (!state.ok() || !state->live) return {404, json_error(kNothingLive, kNothingLiveHow)};
    chosen = *state->live;
  }
  const fs::path folder = slot_dir(context.line, chosen);
  // Checked for a live slot as well as a named one: the recorded state alone does not show that
  // the folder still holds a pipeline.toml.
  if (!holds_inspection(folder)) {
    return {404, json_error(fmt::format("slot {} holds no inspection", slot_text(chosen)),
                            kEmptySlotHow)};
  }
  Result<std::string> package = pack_slot(folder, context.work);
  if (!package.ok()) {
    return {500, json_error(fmt::format("the inspection in slot {} could not be packed: {}",
                                        slot_text(chosen), package.error().text()),
                            "")};
  }
  return {200, std::move(package).value()};
}

}  // namespace velmor
