// One MCP message through the handler, `ping` and `tools/list`, side by side with the JSON
// library alone reading the same message and writing the same answer.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "cli/mcp/mcp_server.hpp"
#include "cli/mcp/mcp_tools.hpp"

namespace {

const std::filesystem::path kFolder = "/srv/inspections";
const std::string kPing = R"({"jsonrpc":"2.0","id":17,"method":"ping"})";
const std::string kToolsList = R"({"jsonrpc":"2.0","id":18,"method":"tools/list","params":{}})";

void BM_McpPing(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(velmor::cli::mcp_handle_message(kPing, kFolder));
}
BENCHMARK(BM_McpPing);

void BM_JsonLibraryPing(benchmark::State& state) {
  for (auto _ : state) {
    const nlohmann::json request = nlohmann::json::parse(kPing);
    nlohmann::json answer = {
        {"id", request["id"]}, {"jsonrpc", "2.0"}, {"result", nlohmann::json::object()}};
    benchmark::DoNotOptimize(answer.dump());
  }
}
BENCHMARK(BM_JsonLibraryPing);

void BM_McpToolsList(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmor::cli::mcp_handle_message(kToolsList, kFolder));
  }
}
BENCHMARK(BM_McpToolsList);

void BM_JsonLibraryToolsList(benchmark::State& state) {
  const nlohmann::json tools = velmor::cli::mcp_tools_list();
  for (auto _ : state) {
    const nlohmann::json request = nlohmann::json::parse(kToolsList);
    nlohmann::json answer = {
        {"id", request["id"]}, {"jsonrpc", "2.0"}, {"result", {{"tools", tools}}}};
    benchmark::DoNotOptimize(answer.dump());
  }
}
BENCHMARK(BM_JsonLibraryToolsList);

}  // namespace
