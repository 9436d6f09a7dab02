#include "cli/run/run_command.hpp"
#include "records/state_lock.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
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
#include "platform/thread_beside.hpp"
#include "records/positions.hpp"
#include "records/state_store.hpp"

namespace velmor::cli {
namespace {

// What a run has once it is loaded.
struct LoadedRun {
  MachineContext context;
  std::shared_ptr<nodes::PictureReadAhead> read_ahead;
  PositionsHandle positions;            // none with --follow
  std::vector<WorkingPicture> working;  // with --frames
  std::optional<Pipeline> pipeline;
};

// Opens the machine context and loads the pipeline. The first pictures from `firsts[from]` on
// begin to be read before the pipeline loads (those before were read by the caller), and the
// workers the first frame's nodes split their work over start while they are still being read,
// instead of in the first node that asks for them.
Result<LoadedRun> load_run(const RunOptions& options, const RunFlags& flags,
                           const std::optional<std::string>& target,
                           const std::vector<FirstPicture>& firsts, std::size_t from) {
  LoadedRun run;
  VELMOR_TRY_ASSIGN(run.context, open_machine_context(options));
  MachineContext& context = run.context;
  VELMOR_CHECK(attach_remote_cameras(context, target));
  VELMOR_TRY_ASSIGN(run.read_ahead, nodes::shared_resource<nodes::PictureReadAhead>(
                                        context, nodes::kPictureReadAheadKey));
  for (std::size_t i = from; i < firsts.size(); ++i)
    run.read_ahead->read_first(firsts[i].node_id, firsts[i].file);
  if (!options.follow) {
    attach_folder_positions(context, options.pipeline, false);
    run.positions = context.positions;
  }

  // With --frames every node computes all its outputs, from a working copy of the text when the
  // pipeline had some switched off.
  if (flags.frames) {
    VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(options.pipeline));
    VELMOR_TRY_ASSIGN(DeclaredParams declared, collect_declared_params(options.pipeline, registry));
    run.working = std::move(declared.reopened);
    VELMOR_TRY_ASSIGN(run.pipeline,
                      load_for_run_with_registry(options, context, registry, declared.text));
  } else {
    VELMOR_TRY_ASSIGN(run.pipeline, load_for_run(options, context));
  }
  if (!firsts.empty()) start_worker_threads(worker_count());
  return run;
}

}  // namespace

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

  // Decoding the first pictures takes longer than loading everything else: the first is read
  // here while another thread opens the machine context and loads the pipeline (which begins
  // reading the others), and the sources take what was read once they run.
  std::vector<FirstPicture> firsts;
  if (!options.input) firsts = first_pictures(options.pipeline);
  std::optional<Result<LoadedRun>> prepared;
  std::optional<nodes::ReadAhead> first_read;
  if (!firsts.empty()) {
    std::exception_ptr thrown;
    try {
      const platform::ThreadBeside loader([&] {
        try {
          prepared = load_run(options, flags, target, firsts, 1);
        } catch (...) {
          thrown = std::current_exception();
        }
      });
      first_read = nodes::read_ahead_now(firsts.front().file);
    } catch (const std::system_error&) {
      // Without a thread of its own, loading comes first and every first picture is read ahead.
      first_read.reset();
    }
    if (thrown) std::rethrow_exception(thrown);
  }
  if (!prepared) {
    first_read.reset();
    prepared = load_run(options, flags, target, firsts, 0);
  }
  if (!prepared->ok()) return std::move(*prepared).error();
  LoadedRun& loaded = prepared->value();
  if (first_read) {
    loaded.read_ahead->hand_in(firsts.front().node_id, firsts.front().file, std::move(*first_read));
  }
  const std::shared_ptr<nodes::PictureReadAhead> read_ahead = loaded.read_ahead;
  const std::shared_ptr<StateStore> store = loaded.context.state;
  const PositionsHandle positions = loaded.positions;
  const std::vector<WorkingPicture>& working = loaded.working;
  Pipeline& pipeline = *loaded.pipeline;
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
    follow.summary_on_stop = true;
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
