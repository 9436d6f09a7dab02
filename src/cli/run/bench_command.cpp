#include "cli/run/bench_command.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "base/total_order.hpp"
#include "cli/camera/camera_registry.hpp"
#include "cli/run/node_picture.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/processor_set.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

struct NodeTiming {
  std::string id;
  std::string type_id;
  std::vector<double> ms;
};

struct BenchRow {
  std::string id;
  std::string type_id;
  std::size_t frames = 0;
  std::array<double, 4> summary{};  // p50, p95, p99, max
};

Result<std::uint64_t> frame_count(const std::optional<std::string>& word) {
  const std::optional<std::uint64_t> count =
      word ? parse_unsigned_decimal(*word) : std::optional<std::uint64_t>();
  if (!count || *count == 0) return usage_error_str("--frames wants a number, 1 or more");
  if (*count > kMaxBenchFrames) {
    return usage_error("--frames takes at most " + std::to_string(kMaxBenchFrames) +
                       " frames in one bench");
  }
  return *count;
}

// The rows by p50, largest first; equal p50s keep the order the nodes first ran in.
std::vector<BenchRow> bench_rows(std::vector<NodeTiming>& timings) {
  std::vector<BenchRow> rows;
  rows.reserve(timings.size());
  for (NodeTiming& timing : timings) {
    const std::size_t frames = timing.ms.size();
    rows.push_back({timing.id, timing.type_id, frames, percentiles(timing.ms)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const BenchRow& a, const BenchRow& b) {
    return total_order_less(b.summary[0], a.summary[0]);
  });
  return rows;
}

std::string two_decimals(double ms) {
  return fmt::format("{:.2f}", ms);
}

std::string bench_report_text(const ProcessInfo& info, std::uint32_t threads, std::uint64_t frames,
                              const std::array<double, 4>& total,
                              const std::vector<BenchRow>& rows) {
  std::string out = "cores\t" + processor_set_text(info.processors) + "\npriority\t" +
                    process_priority_text(info.priority) + "\nthreads\t" + std::to_string(threads) +
                    "\nframes\t" + std::to_string(frames) + "\n";
  const char* names[] = {"p50", "p95", "p99", "max"};
  for (std::size_t i = 0; i < 4; ++i) {
    out += std::string(names[i]) + "\t" + two_decimals(total[i]) + " ms\n";
  }
  out += "\nnode\ttype\tframes\tp50 ms\tp95 ms\tp99 ms\n";
  for (const BenchRow& row : rows) {
    out += row.id + "\t" + row.type_id + "\t" + std::to_string(row.frames) + "\t" +
           two_decimals(row.summary[0]) + "\t" + two_decimals(row.summary[1]) + "\t" +
           two_decimals(row.summary[2]) + "\n";
  }
  return out;
}

nlohmann::json cores_json(const ProcessorSet& set) {
  if (const auto* known = std::get_if<KnownProcessors>(&set.data)) {
    return {{"allowed", known->allowed},
            {"count", known->allowed.size()},
            {"of", known->of},
            {"why", nullptr}};
  }
  return {{"allowed", nullptr},
          {"count", nullptr},
          {"of", nullptr},
          {"why", std::string(processors_unknown_text(std::get<ProcessorsUnknown>(set.data)))}};
}

nlohmann::json priority_json(const ProcessPriority& priority) {
  nlohmann::json out = {{"name", nullptr}, {"number", nullptr}, {"why", nullptr}};
  if (std::optional<std::string_view> word = process_priority_word(priority)) {
    out["name"] = std::string(*word);
  }
  switch (priority.kind) {
    case PriorityKind::normal_nice:
    case PriorityKind::batch:
      out["number"] = priority.nice;
      break;
    case PriorityKind::real_time_fifo:
    case PriorityKind::real_time_round_robin:
      out["number"] = priority.level;
      break;
    case PriorityKind::not_known:
      out["why"] = std::string(processors_unknown_text(priority.reason));
      break;
    default:
      break;
  }
  return out;
}

nlohmann::json ms_json(const std::array<double, 4>& summary, bool with_max) {
  nlohmann::json out = {{"p50", summary[0]}, {"p95", summary[1]}, {"p99", summary[2]}};
  if (with_max) out["max"] = summary[3];
  return out;
}

std::string report_json(const ProcessInfo& info, std::uint32_t threads, std::uint64_t frames,
                        const std::array<double, 4>& total, const std::vector<BenchRow>& rows) {
  nlohmann::json nodes = nlohmann::json::array();
  for (const BenchRow& row : rows) {
    nodes.push_back({{"frames", row.frames},
                     {"id", row.id},
                     {"ms", ms_json(row.summary, false)},
                     {"type", row.type_id}});
  }
  const nlohmann::json report = {{"cores", cores_json(info.processors)},
                                 {"frames", frames},
                                 {"ms", ms_json(total, true)},
                                 {"nodes", std::move(nodes)},
                                 {"priority", priority_json(info.priority)},
                                 {"threads", threads}};
  return json_text(report) + "\n";
}

}  // namespace

Result<NodeContext> fresh_context_with_cameras() {
  NodeContext context = NodeContext::create();
  VELMOR_TRY_ASSIGN(std::vector<gige::CameraEntry> cameras, read_cameras_toml());
  context.cameras = std::make_shared<const CameraMaps>(CameraMaps{std::move(cameras)});
  return context;
}

Result<int> bench_command(Words words) {
  const bool json = take_json_flag(words);
  static constexpr OptionSpec kOptions[] = {{"--frames", true}};
  const CommandWords read = read_command_words(std::move(words), kOptions);
  std::uint64_t frames = 50;
  if (read.has("--frames")) {
    VELMOR_TRY_ASSIGN(frames, frame_count(read.last_value("--frames")));
  }
  VELMOR_CHECK(reject_extra_args_from(read.positional, 1));
  const std::optional<std::string> pipeline_word =
      read.positional.empty() ? std::nullopt : std::optional<std::string>(read.positional[0]);

  VELMOR_TRY_ASSIGN(const fs::path path, pipeline_arg(pipeline_word));
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(path));
  PipelineLoadOptions load;
  VELMOR_TRY_ASSIGN(load.context, fresh_context_with_cameras());
  VELMOR_TRY_ASSIGN(Pipeline pipeline,
                    pipeline_load(PipelineSource::file(path), registry, std::move(load)));

  const ProcessInfo info = process_priority();
  const std::uint32_t threads = usable_cpu_count();
  std::vector<double> frame_ms;
  frame_ms.reserve(static_cast<std::size_t>(frames));
  std::vector<NodeTiming> timings;
  // Frames whose sources all came out without a picture time nothing worth reporting.
  bool read_a_frame = false;
  std::optional<std::string> missing;
  for (std::uint64_t i = 0; i < frames; ++i) {
    const auto started = std::chrono::steady_clock::now();
    Result<FrameResult> frame = run_frame(pipeline);
    const auto ended = std::chrono::steady_clock::now();
    if (!frame.ok()) return std::move(frame).error().context("running pipeline");
    frame_ms.push_back(std::chrono::duration<double, std::milli>(ended - started).count());
    if (std::optional<std::string> none = sources_without_picture(*frame)) {
      if (!missing) missing = std::move(none);
    } else {
      read_a_frame = true;
    }
    for (const NodeResult& node : frame->nodes) {
      if (node.run_status == RunStatus::skipped) continue;
      const auto found = std::find_if(timings.begin(), timings.end(),
                                      [&](const NodeTiming& t) { return t.id == node.id; });
      if (found != timings.end()) {
        found->ms.push_back(node.elapsed_ms);
      } else {
        timings.push_back({node.id, node.type_id, {node.elapsed_ms}});
      }
    }
  }
  if (!read_a_frame && missing) {
    return Error("no frame was read, so there is nothing to time: " + *missing);
  }
  const std::array<double, 4> total = percentiles(frame_ms);
  const std::vector<BenchRow> rows = bench_rows(timings);
  print_stdout(json ? report_json(info, threads, frames, total, rows)
                    : bench_report_text(info, threads, frames, total, rows));
  return 0;
}

}  // namespace velmor::cli
