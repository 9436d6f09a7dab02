// Reading 5 MB of Claude Code's stream-json output into a turn's events beside nlohmann::json
// parsing the same lines and nothing more. Goal: within 2x. Run it in Release:
//   build/bench/bin/bench_claude_stream
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/assist/claude_stream.hpp"

namespace {

using nlohmann::json;

// A floor, not an exact size: generation stops after the first whole turn that reaches it, so the
// stream ends up slightly larger.
constexpr std::size_t kStreamBytes = 5 * 1000 * 1000;

// Joins `count` words with single spaces, without a trailing one; a count of zero gives an empty
// string. Words are drawn from the caller's generator, so each call moves on the sequence that
// later calls see.
std::string words(std::mt19937& random, std::size_t count) {
  static const std::vector<std::string> vocabulary = {
      "the",  "seat", "inspection", "threshold", "node",  "pipeline", "camera", "edge",
      "blob", "area", "measures",   "line",      "draft", "validate", "score",  "frame"};
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += vocabulary[random() % vocabulary.size()];
  }
  return text;
}

std::string line_of(const json& value) {
  return velmor::json_text(value);
}

// Wraps one event in the envelope that the streamed lines share. The event is taken by value and
// moved in, so a temporary passed by the caller is not copied.
json stream_event(json event) {
  return {{"type", "stream_event"},
          {"event", std::move(event)},
          {"parent_tool_use_id", nullptr},
          {"session_id", "8d7c4f0e-1b2a-4c3d-9e8f-0a1b2c3d4e5f"},
          {"uuid", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}};
}

json usage() {
  return {{"input_tokens", 12},
          {"cache_creation_input_tokens", 2048},
          {"cache_read_input_tokens", 31000},
          {"output_tokens", 410},
          {"service_tier", "standard"}};
}

// One turn's worth of lines: a message streamed in pieces, then whole with a tool call, its
// result, and now and then a to-do list.
void add_turn(std::mt19937& random, std::vector<std::string>& lines) {
  // The order matters to a reader that keeps state between lines: the message opens, block 0
  // streams its text and closes, block 1 starts the tool call, then come the whole message and the
  // tool's result. That makes 34 lines a turn.
  lines.push_back(line_of(stream_event(
      {{"type", "message_start"},
       {"message", {{"id", "msg_01"}, {"model", "claude-sonnet-4-5"}, {"usage", usage()}}}})));
  lines.push_back(line_of(stream_event({{"type", "content_block_start"},
                                        {"index", 0},
                                        {"content_block", {{"type", "text"}, {"text", ""}}}})));
  std::string said;
  for (int piece = 0; piece < 24; ++piece) {
    // One to four words a piece. The trailing space keeps the last word of one piece apart from
    // the first of the next once they are joined in `said`.
    const std::string text = words(random, 1 + random() % 4) + " ";
    said += text;
    lines.push_back(line_of(stream_event({{"type", "content_block_delta"},
                                          {"index", 0},
                                          {"delta", {{"type", "text_delta"}, {"text", text}}}})));
  }
  lines.push_back(line_of(stream_event({{"type", "content_block_stop"}, {"index", 0}})));
  const json tool_start = {
      {"type", "tool_use"}, {"id", "toolu_01"}, {"name", "Bash"}, {"input", json::object()}};
  lines.push_back(line_of(stream_event(
      {{"type", "content_block_start"}, {"index", 1}, {"content_block", tool_start}})));
  // `partial_json` is a string that holds JSON text, so its quotes are escaped once more when the
  // line is written.
  for (int piece = 0; piece < 4; ++piece) {
    lines.push_back(line_of(stream_event(
        {{"type", "content_block_delta"},
         {"index", 1},
         {"delta", {{"type", "input_json_delta"}, {"partial_json", "{\"command\": \"velm"}}}})));
  }
  const std::string command = "cd seat && velmor validate pipeline.toml --verbose";
  // The text block repeats exactly what the 24 pieces added up to, so a reader meets the same
  // words twice: streamed, then whole.
  json content = json::array({{{"type", "text"}, {"text", said}},
                              {{"type", "tool_use"},
                               {"id", "toolu_01"},
                               {"name", "Bash"},
                               {"input", {{"command", command}, {"description", "Validate"}}}}});
  // True for about one turn in four. The draw is made in every turn, and the list's words come
  // from the same generator, so a change here alters all the text after it.
  if (random() % 4 == 0) {
    json todos = json::array();
    for (int i = 0; i < 5; ++i) {
      // Of the five items, 0 and 1 are completed, 2 is in progress, and 3 and 4 are pending.
      todos.push_back({{"content", words(random, 5)},
                       {"activeForm", words(random, 5)},
                       {"status", i < 2    ? "completed"
                                  : i == 2 ? "in_progress"
                                           : "pending"}});
    }
    content.push_back({{"type", "tool_use"},
                       {"id", "toolu_02"},
                       {"name", "TodoWrite"},
                       {"input", {{"todos", todos}}}});
  }
  lines.push_back(line_of({{"type", "assistant"},
                           {"message",
                            {{"id", "msg_01"},
                             {"model", "claude-sonnet-4-5"},
                             {"role", "assistant"},
                             {"content", std::move(content)},
                             {"usage", usage()}}},
                           {"parent_tool_use_id", nullptr},
                           {"session_id", "8d7c4f0e-1b2a-4c3d-9e8f-0a1b2c3d4e5f"}}));
  // Answers `toolu_01` with a failed result of 300 words, which gives the stream a long string in
  // every turn. The explicit `json::array` keeps `content` an array although it has a single
  // element.
  lines.push_back(
      line_of({{"type", "user"},
               {"message",
                {{"role", "user"},
                 {"content", json::array({{{"type", "tool_result"},
                                           {"tool_use_id", "toolu_01"},
                                           {"content", "Exit code 1\n" + words(random, 300)},
                                           {"is_error", true}}})}}},
               {"parent_tool_use_id", nullptr},
               {"session_id", "8d7c4f0e-1b2a-4c3d-9e8f-0a1b2c3d4e5f"}}));
}

std::vector<std::string> generated_stream() {
  // The fixed seed makes every call return the same lines, so both benchmarks read identical
  // input.
  std::mt19937 random(11);
  std::vector<std::string> lines;
  lines.push_back(line_of({{"type", "system"},
                           {"subtype", "init"},
                           {"session_id", "8d7c4f0e-1b2a-4c3d-9e8f-0a1b2c3d4e5f"},
                           {"model", "claude-sonnet-4-5"},
                           {"cwd", "/home/operator/inspections/seat"},
                           {"tools", {"Bash", "Read", "Edit", "Write", "Glob", "Grep"}},
                           {"slash_commands", {"compact", "review", "cost"}}}));
  std::size_t bytes = 0;
  while (bytes < kStreamBytes) {
    const std::size_t first = lines.size();
    add_turn(random, lines);
    // Counts only the lines this turn added, from `first` on, with one byte each for the line end
    // that the stored strings leave out.
    for (std::size_t i = first; i < lines.size(); ++i) bytes += lines[i].size() + 1;
  }
  // Closes the stream once, after the last turn. Its figures are fixed, so `num_turns` doesn't
  // follow the number of turns generated.
  lines.push_back(line_of({{"type", "result"},
                           {"subtype", "success"},
                           {"is_error", false},
                           {"num_turns", 40},
                           {"duration_ms", 90000},
                           {"session_id", "8d7c4f0e-1b2a-4c3d-9e8f-0a1b2c3d4e5f"}}));
  return lines;
}

// Counts the opening and closing lines too, unlike the tally that ends generation, so the reported
// throughput covers everything parsed.
std::int64_t total_bytes(const std::vector<std::string>& lines) {
  std::int64_t bytes = 0;
  for (const std::string& line : lines) bytes += static_cast<std::int64_t>(line.size() + 1);
  return bytes;
}

void BM_ParseClaudeEvents(benchmark::State& state) {
  const std::vector<std::string> lines = generated_stream();
  for (auto _ : state) {
    // A fresh state for each pass, so nothing remembered from the end of one stream reaches the
    // start of the next. The lines themselves are generated before timing starts.
    velmor::cli::ClaudeStreamState reader({});
    std::size_t events = 0;
    for (const std::string& line : lines)
      events += velmor::cli::parse_claude_event(reader, line).size();
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
}
BENCHMARK(BM_ParseClaudeEvents)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseLines(benchmark::State& state) {
  const std::vector<std::string> lines = generated_stream();
  for (auto _ : state) {
    std::size_t objects = 0;
    // Each parsed tree is built and destroyed within the timed loop. `size()` counts only the
    // top-level keys, a cheap use of the result; a malformed line would throw here.
    for (const std::string& line : lines) objects += json::parse(line).size();
    benchmark::DoNotOptimize(objects);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
}
BENCHMARK(BM_NlohmannParseLines)->Unit(benchmark::kMillisecond);

}  // namespace

// Stands outside the unnamed namespace because it defines `main`, which must be the global one for
// the program to link.
BENCHMARK_MAIN();
