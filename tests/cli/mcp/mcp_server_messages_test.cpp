// Raw message lines through the MCP message handler, and the line transport over real pipes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base/build_info.hpp"
#include "base/json_write.hpp"
#include "cli/mcp/mcp_server.hpp"
#include "cli/mcp/mcp_tools.hpp"
#include "server/verb_children.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

const std::filesystem::path kFolder = "/srv/inspections";

struct MessageCase {
  const char* what;
  std::string message;
  std::optional<std::string> answer;  // none: no answer at all
};

std::string version_answer(std::string_view version) {
  return R"({"id":7,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":"Velmor machine-vision inspections in /srv/inspections. Call velmor_guide before changing anything: it has the rules and every node type. Changes land in a draft; the person saves it in the Velmor editor.","protocolVersion":")" +
         std::string(version) + R"(","serverInfo":{"name":"velmor","version":")" +
         version_text(build_info()) + R"("}}})";
}

TEST(McpServerMessages, EachRawLineGetsItsAnswerOrNone) {
  const MessageCase cases[] = {
      {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
       R"({"id":1,"jsonrpc":"2.0","result":{}})"},
      {"ping without jsonrpc, white space around", " \t{\"method\":\"ping\",\"id\":2} ",
       R"({"id":2,"jsonrpc":"2.0","result":{}})"},
      {"a notification", R"({"jsonrpc":"2.0","method":"tools/list"})", std::nullopt},
      {"the notification after initialize", R"({"method":"notifications/initialized"})",
       std::nullopt},
      {"neither id nor method", R"({"jsonrpc":"2.0"})", std::nullopt},
      {"id null", R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {"id object kept whole", R"({"id":{"b":[1,2.5],"a":"x"},"method":"ping"})",
       R"({"id":{"a":"x","b":[1,2.5]},"jsonrpc":"2.0","result":{}})"},
      {"id without method", R"({"id":"a"})",
       R"({"error":{"code":-32600,"message":"expected a request with a `method`"},"id":"a","jsonrpc":"2.0"})"},
      {"method not a string", R"({"id":3,"method":5})",
       R"({"error":{"code":-32600,"message":"expected a request with a `method`"},"id":3,"jsonrpc":"2.0"})"},
      {"a batch", R"([{"id":1,"method":"ping"}])", std::nullopt},
      {"a number", "42", std::nullopt},
      {"a text", R"("ping")", std::nullopt},
      {"an unknown method", R"({"id":4,"method":"notifications/initialized"})",
       R"({"error":{"code":-32601,"message":"`notifications/initialized` is not something this server does"},"id":4,"jsonrpc":"2.0"})"},
      {"tools/call without params", R"({"id":5,"method":"tools/call"})",
       R"({"error":{"code":-32602,"message":"there is no tool ``. There are velmor_guide, velmor, velmor_edit and velmor_new."},"id":5,"jsonrpc":"2.0"})"},
      {"tools/call of an unknown tool", R"({"id":6,"method":"tools/call","params":{"name":"rm"}})",
       R"({"error":{"code":-32602,"message":"there is no tool `rm`. There are velmor_guide, velmor, velmor_edit and velmor_new."},"id":6,"jsonrpc":"2.0"})"},
      {"a known version",
       R"({"id":7,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
       version_answer("2025-06-18")},
      {"the oldest version",
       R"({"id":7,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})",
       version_answer("2024-11-05")},
      {"an unknown date",
       R"({"id":7,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
       version_answer("2025-11-25")},
      {"a number for a version",
       R"({"id":7,"method":"initialize","params":{"protocolVersion":20250618}})",
       version_answer("2025-11-25")},
      {"no params", R"({"id":7,"method":"initialize"})", version_answer("2025-11-25")},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(mcp_handle_message(c.message, kFolder), c.answer) << c.what;
  }
}

TEST(McpServerMessages, TextThatIsNotOneJsonValueIsAParseErrorWithIdNull) {
  for (const std::string message : {"{", R"({"id":1} {"id":2})", "", "\xff", "{\"id\":1,"}) {
    const std::optional<std::string> answer = mcp_handle_message(message, kFolder);
    ASSERT_TRUE(answer) << message;
    const nlohmann::json parsed = nlohmann::json::parse(*answer);
    EXPECT_EQ(parsed["error"]["code"], -32700) << message;
    EXPECT_TRUE(parsed["id"].is_null());
    const std::string text = parsed["error"]["message"];
    EXPECT_TRUE(text.starts_with("not JSON: ")) << text;
    EXPECT_EQ(text.find("[json.exception"), std::string::npos) << text;
  }
}

TEST(McpServerMessages, ToolsListAndACallAnswerInByteOrder) {
  const std::optional<std::string> listed =
      mcp_handle_message(R"({"id":1,"method":"tools/list","params":{"cursor":"x"}})", kFolder);
  ASSERT_TRUE(listed);
  nlohmann::json expected = {
      {"id", 1}, {"jsonrpc", "2.0"}, {"result", {{"tools", mcp_tools_list()}}}};
  EXPECT_EQ(*listed, json_text(expected));
  EXPECT_EQ(listed->find('\n'), std::string::npos);

  const std::optional<std::string> called = mcp_handle_message(
      R"({"id":2,"method":"tools/call","params":{"name":"velmor","arguments":[]}})", kFolder);
  EXPECT_EQ(
      called,
      R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"`args` is a list of strings: [\"validate\", \"seat\"]","type":"text"}],"isError":true}})");
}

// serve_lines on a pipe pair, the input written and closed first: what came out and the result.
std::pair<std::string, Result<int>> serve_through_pipes(const std::string& input) {
  int in[2];
  int out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  Result<int> served = 0;
  std::thread server([&] {
    served = serve_lines(in[0], out[1], kFolder);
    ::close(out[1]);
  });
  std::thread writer([&] {
    (void)::write(in[1], input.data(), input.size());
    ::close(in[1]);
  });
  std::string written;
  char chunk[4096];
  for (ssize_t got; (got = ::read(out[0], chunk, sizeof chunk)) > 0;) written.append(chunk, got);
  writer.join();
  server.join();
  ::close(in[0]);
  ::close(out[0]);
  return {written, std::move(served)};
}

TEST(McpServerStdio, OneAnswerALineSkippingBlankLinesUntilTheInputEnds) {
  const std::string ping1 = R"({"id":1,"method":"ping"})";
  const std::string ping2 = R"({"id":2,"method":"ping"})";
  const std::string note = R"({"method":"ping"})";
  const auto [written, served] =
      serve_through_pipes(ping1 + "\r\n\n   \n\t\r\n" + note + "\n" + ping2);
  ASSERT_TRUE(served.ok()) << served.error().text();
  EXPECT_EQ(*served, 0);
  EXPECT_EQ(written, R"({"id":1,"jsonrpc":"2.0","result":{}})"
                     "\n"
                     R"({"id":2,"jsonrpc":"2.0","result":{}})"
                     "\n");
  const auto [nothing, ended] = serve_through_pipes("");
  EXPECT_EQ(nothing, "");
  EXPECT_TRUE(ended.ok());
}

TEST(McpServerStdio, ALineThatIsNotUtf8EndsTheServerAfterTheAnswersBeforeIt) {
  const auto [written, served] =
      serve_through_pipes(std::string(R"({"id":1,"method":"ping"})") + "\n\"\xc3\x28\"\n" +
                          R"({"id":2,"method":"ping"})" + "\n");
  EXPECT_EQ(written, std::string(R"({"id":1,"jsonrpc":"2.0","result":{}})") + "\n");
  ASSERT_FALSE(served.ok());
  EXPECT_EQ(served.error().text(), "reading standard input: a line is not valid UTF-8");
}

TEST(McpServerStdio, AnOutputThatCannotBeWrittenEndsTheServer) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  const std::string line = std::string(R"({"id":1,"method":"ping"})") + "\n";
  ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(in[1]);
  const int closed = ::dup(in[0]);
  ::close(closed);  // a descriptor number nothing is open on
  const Result<int> served = serve_lines(in[0], closed, kFolder);
  ::close(in[0]);
  ASSERT_FALSE(served.ok());
  EXPECT_EQ(served.error().text(), "writing standard output: Bad file descriptor");
}

TEST(McpServerStdio, VelmorMcpAnswersOnItsOutputAndEndsWithZeroWhenTheInputCloses) {
  const test::TempFolder folder("mcp-stdio");
  const std::string input =
      std::string(R"({"id":1,"method":"ping"})") + "\r\n  \n" +
      R"({"id":2,"method":"tools/call","params":{"name":"velmor","arguments":{"args":[]}}})" + "\n";
  const Result<server::ChildOutput> ran = server::run_verb_child(
      VELMOR_BIN_DIR "/velmor", folder.path(), {"mcp", "--dir", folder.path().string()}, input,
      std::chrono::seconds(60));
  ASSERT_TRUE(ran.ok()) << ran.error().text();
  EXPECT_EQ(ran->exit, 0);
  EXPECT_EQ(ran->err_text, "");
  EXPECT_EQ(
      ran->out_text,
      std::string(R"({"id":1,"jsonrpc":"2.0","result":{}})") + "\n" +
          R"({"id":2,"jsonrpc":"2.0","result":{"content":[{"text":"args is empty. Start with the verb: [\"validate\", \"seat\"].","type":"text"}],"isError":true}})" +
          "\n");
  const Result<server::ChildOutput> closed = server::run_verb_child(
      VELMOR_BIN_DIR "/velmor", folder.path(), {"mcp", "--dir", folder.path().string()},
      std::string(), std::chrono::seconds(60));
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(closed->exit, 0);
  EXPECT_EQ(closed->out_text + closed->err_text, "");
}

}  // namespace
}  // namespace velmor::cli
