#include "cli/run/run_command.hpp"
#include "records/state_lock.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "base/worker_pool.hpp"
#include "cli/run/first_pictures.hpp"
#include "cli/run/run_answer.hpp"
#include "cli/run/run_follow_loop.hpp"
#include "cli/run/run_frames_answer.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/run/screens_publish.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/write_back.hpp"
#include "comms/reconnect_wait.hpp"
#include "comms/session.hpp"
#include "nodes/picture_read_ahead.hpp"
#include "nodes/shared_resource.hpp"
#include "records/positions.hpp"
#include "records/state_store.hpp"

namespace velmor::cli {

Result<int> run_command(std::vector<std::string> words, RunFlags flags) {
  VELMOR_TRY_ASSIGN(auto taken, take_cameras_on_flag(std::move(words)));
  auto [target, rest] = std::move(taken);
  VELMOR_TRY_ASSIGN(RunOptions options, parse_run_options(std::move(rest), true));
  if (flags.frames && (!options.json || options.follow)) {
    return usage_error(
        "`--frames` adds what every node drew to the one answer `--json` prints, so it goes with "
        "`--json` and without `--follow`: `velmor run <pipeline> --json --frames`.");
  }
  if (options.online) {
    // The link code's notes for the operator (a request answered with no result) go to
    // standard error.
    comms::set_line_note_sink([](const std::string& text) {
      std::fputs((text + "\n").c_str(), stderr);
      std::fflush(stderr);
    });
  }

  VELMOR_TRY_ASSIGN(MachineContext context, open_machine_context(options));
  VELMOR_CHECK(attach_remote_cameras(context, target));
  VELMOR_TRY_ASSIGN(
      const std::shared_ptr<nodes::PictureReadAhead> read_ahead,
      nodes::shared_resource<nodes::PictureReadAhead>(context, nodes::kPictureReadAheadKey));
  // Decoding the first pictures takes longer than loading everything else: it begins now, and
  // the sources take what was read once they run.
  bool reading_first = false;
  if (!options.input) {
    for (const FirstPicture& first : first_pictures(options.pipeline)) {
      read_ahead->read_first(first.node_id, first.file);
      reading_first = true;
    }
  }
  const std::shared_ptr<StateStore> store = context.state;
  PositionsHandle positions;
  if (!options.follow) {
    attach_folder_positions(context, options.pipeline, false);
    positions = context.positions;
  }

  // With --frames every node computes all its outputs, from a working copy of the text when the
  // pipeline had some switched off.
  std::vector<WorkingPicture> working;
  std::optional<Pipeline> loaded;
  if (flags.frames) {
    VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(options.pipeline));
    VELMOR_TRY_ASSIGN(DeclaredParams declared, collect_declared_params(options.pipeline, registry));
    working = std::move(declared.reopened);
    VELMOR_TRY_ASSIGN(loaded,
                      load_for_run_with_registry(options, context, registry, declared.text));
  } else {
    VELMOR_TRY_ASSIGN(loaded, load_for_run(options, context));
  }
  Pipeline& pipeline = *loaded;
  // The workers the first frame's nodes split their work over start while its pictures are
  // still being read, instead of in the first node that asks for them.
  if (reading_first) start_worker_threads(worker_count());
  // What is shown and recorded of a picture is its size, format and calibration; only `--frames`
  // and the screens read pixels out of the frame once it has run.
  pipeline.graph.release_pictures = !flags.frames && !flags.publish;
  std::optional<ScreensFeed> feed;
  if (flags.publish) feed = open_screens_feed(options.pipeline);
  ScreensFeed* const screens = feed ? &*feed : nullptr;

  if (options.follow) {
    FollowOptions follow;
    follow.count = options.follow_count;
    follow.json = options.json;
    follow.state = store;
    follow.publish = screens_frame_publisher(screens, store);
    follow.read_ahead = read_ahead;
    if (options.online) {
      follow.backoff = reconnect_backoff(std::make_shared<comms::ReconnectWait>(
          std::chrono::seconds(1), std::chrono::seconds(10)));
    }
    return follow_loop(pipeline, follow);
  }

  VELMOR_TRY_ASSIGN(const StateFileLock turn, state_store_begin_turn(*store, kStateLockWait));
  Result<FrameResult> run = run_frame(pipeline);
  if (!run.ok()) return std::move(run).error().context("running pipeline");
  const FrameResult& frame = *run;
  const Answer answer = compute_answer(frame);
  write_last_run(options.pipeline, frame, pipeline.active_variant);
  (void)positions_write(positions);
  VELMOR_CHECK(state_store_write(*store));
  publish_to_screens(screens, true, pipeline, frame, answer, *store);

  if (flags.frames) {
    VELMOR_TRY_ASSIGN(const nlohmann::json object,
                      frames_answer(options.pipeline, pipeline, frame, working, answer));
    print_stdout(json_text(object) + "\n");
  } else if (options.json) {
    print_stdout(answer_json_line(answer) + "\n");
  } else {
    print_stdout(run_report_text(frame, answer));
  }
  return exit_code_of(answer);
}

}  // namespace velmor::cli
