/*
 * Runs the live pipeline of a folder target on this computer until the follow loop ends.
 * watch_command reads its words, finds the live slot, builds a machine context from links, cameras
 * and a state store, loads the pipeline against that context and hands both to follow_loop, whose
 * result becomes the command's. The state store has to be in the context before the load, and the
 * same shared store then goes to the loop and to the screens publisher. The smaller functions turn
 * command words and a back-off text into checked or saturated values.
 */
#include "cli/deploy/watch_command.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <utility>

#include "cli/camera/camera_registry.hpp"
#include "cli/deploy/tethered_run.hpp"
#include "cli/hmi/screens_feed.hpp"
#include "cli/run/run_follow_loop.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/screens_publish.hpp"
#include "cli/shell/decimal_text.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "comms/session.hpp"
#include "nodes/picture_read_ahead.hpp"
#include "nodes/shared_resource.hpp"
#include "records/target_slots.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kDefaultBackoffMs = 1000;

// Milliseconds as a clock duration, the longest one when they do not fit.
std::chrono::nanoseconds saturating_ms(std::uint64_t ms) {
  // A signed 64-bit nanosecond count holds 9,223,372,036,854 whole milliseconds. That value still
  // converts exactly, while one millisecond more would overflow in the conversion and so takes the
  // longest duration instead.
  constexpr auto kMostMs = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() /
                                                      std::int64_t{1'000'000});
  if (ms > kMostMs) return std::chrono::nanoseconds::max();
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace

Result<WatchArgs> parse_watch_args(std::vector<std::string> words) {
  WatchArgs args;
  std::optional<std::string> target;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--state") {
      if (i + 1 >= words.size()) return usage_error_str("--state requires a file path");
      args.state = words[++i];
    } else if (word == "--publish") {
      args.publish = true;
    } else if (word == "--frames") {
      // A missing word after --frames and one that is not a number both end as no count, so one
      // message serves both. The index moves past the number only once it has been read.
      const std::optional<std::uint64_t> count =
          i + 1 < words.size() ? plus_decimal<std::uint64_t>(words[i + 1]) : std::nullopt;
      if (!count) return usage_error_str("--frames wants a number");
      args.frames = count;
      ++i;
    } else if (!target) {
      target = word;
    }
  }
  if (!target) return usage_error_str("watch needs <target>");
  args.target = std::move(*target);
  return args;
}

std::uint64_t watch_backoff_ms(const char* text) {
  // A null text is what getenv returns for an unset variable. A readable "0" is kept as 0 and does
  // not fall back to the default.
  if (text == nullptr) return kDefaultBackoffMs;
  return plus_decimal<std::uint64_t>(text).value_or(kDefaultBackoffMs);
}

comms::ReconnectWait watch_reconnect_wait(std::uint64_t backoff_ms) {
  // The test divides before anything is multiplied, because an unsigned product would wrap round
  // to a short wait. With 1000 the longest wait is 10,000 ms; a back-off too large to multiply
  // takes the largest integer, which saturating_ms then cuts to the longest duration.
  const std::uint64_t longest = backoff_ms > std::numeric_limits<std::uint64_t>::max() / 10
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : backoff_ms * 10;
  return comms::ReconnectWait(saturating_ms(backoff_ms), saturating_ms(longest));
}

Result<int> watch_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const WatchArgs args, parse_watch_args(std::move(words)));
  VELMOR_TRY_ASSIGN(const fs::path folder, parse_target_arg(args.target));
  spawn_tethered_run(folder);
  const std::optional<fs::path> live = live_pipeline_path(folder);
  if (!live) {
    return Error("nothing is live on " + display_path(folder) + ". `velmor status " + args.target +
                 "` shows both slots; `velmor deploy` puts something in one.");
  }
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(*live));
  VELMOR_TRY_ASSIGN(comms::LinkTable links, load_links(std::nullopt));
  std::optional<comms::LinkTable> offered;
  // An empty link table is passed on as no table at all, so the context can tell "none offered"
  // from a table with entries.
  if (!links.empty()) offered = std::move(links);
  VELMOR_TRY_ASSIGN(std::vector<gige::CameraEntry> cameras, read_cameras_toml());

  // A line run talks to the line. Its link code's notes for the operator go to standard error.
  comms::set_line_note_sink([](const std::string& text) { print_stderr(text + "\n"); });
  MachineContext context = machine_context_of(std::move(offered), std::move(cameras), true);
  // The store is read before the inspection is loaded, so that its nodes bind to it and its
  // variant is the one loaded; a store that cannot be read still fails after the load, as the
  // next step.
  Result<StateStore> opened = open_run_state(args.state, true);
  std::optional<Error> store_failure;
  // The context needs a store even when the real one could not be read. This empty one lets the
  // load go ahead, so a load error is reported before the kept store error.
  StateStore store = state_store_empty(true);
  if (opened.ok()) {
    store = std::move(opened).value();
  } else {
    store_failure = std::move(opened).error();
  }
  context.state = state_store_share(std::move(store));
  RunOptions load;
  load.pipeline = *live;
  load.online = true;
  VELMOR_TRY_ASSIGN(Pipeline pipeline, load_for_run_with_registry(load, context, registry));
  if (store_failure) return std::move(*store_failure);

  std::optional<ScreensFeed> feed;
  if (args.publish) feed = open_screens_feed(*live);
  // Pictures are released by the graph unless --publish was given.
  pipeline.graph.release_pictures = !args.publish;

  FollowOptions follow;
  // Zero stands for no limit here, so `--frames 0` runs the same way as leaving the option out.
  follow.count = args.frames.value_or(0);
  follow.state = context.state;
  // The publisher gets a pointer into the local feed, or null without --publish. The feed is
  // therefore declared in this function's scope, where it lives until follow_loop has returned.
  follow.publish = screens_frame_publisher(feed ? &*feed : nullptr, context.state);
  follow.backoff = reconnect_backoff(std::make_shared<comms::ReconnectWait>(
      watch_reconnect_wait(watch_backoff_ms(std::getenv("VELMOR_WATCH_BACKOFF_MS")))));
  VELMOR_TRY_ASSIGN(follow.read_ahead, nodes::shared_resource<nodes::PictureReadAhead>(
                                           context, nodes::kPictureReadAheadKey));
  return follow_loop(pipeline, follow);
}

}  // namespace velmor::cli
