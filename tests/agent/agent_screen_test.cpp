// The line screen on the agent: its page and assets for a browser that carries the screen token,
// the verbs it may run on the live inspection, answered whole or streamed, and the token that
// `velmor agent hmi-url` issues. Requests are answered in-process into a writer that keeps the
// bytes, with a stand-in program that prints what it was asked; a few go to a real agent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agent_certificate.hpp"
#include "agent/agent_folder.hpp"
#include "agent/agent_screen.hpp"
#include "agent/screen_token.hpp"
#include "agent_peers.hpp"
#include "base/digest.hpp"
#include "cli/run_program.hpp"
#include "cli/std_regex.hpp"
#include "os/build_target.hpp"
#include "os/file.hpp"
#include "os/private_access.hpp"
#include "paired_agent.hpp"
#include "records/target_slots.hpp"
#include "server/asset_table.hpp"
#include "server/stream_events.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

// Declared outside the unnamed namespace below, because inside it this would name a different
// function with internal linkage and no definition. The tests rely on two entries of its table,
// the page `hmi.html` and the script `app-3f2a91.js`.
std::span<const server::Asset> fixture_assets();

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every byte an answer wrote.
class KeptWriter final : public net::HttpWriter {
 public:
  // Appends, so an answer written in several calls, head first and body or events after, reads
  // back as one run of bytes. It reports success each time, so a failure that `agent_hmi` returns
  // does not come from the writer.
  Status write_all(std::string_view bytes) override {
    bytes_ += bytes;
    return ok();
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// An answer taken apart for the checks. `status` stays 0 when the bytes held no complete head, so
// such an answer fails a status check instead of throwing.
struct Answer {
  int status = 0;
  std::string head;  // the status line and header lines, each ended by CR LF
  std::string body;
  // With exceptions turned off, a body that is not JSON gives a discarded value rather than ending
  // the test by a throw.
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
  // The CR LF added to `line` makes the value match up to its end: `Cache-Control: no-store` is
  // not found in a head that says `Cache-Control: no-store, private`.
  bool has_line(std::string_view line) const {
    return head.find(std::string(line) + "\r\n") != std::string::npos;
  }
};

Answer split_answer(const std::string& bytes) {
  Answer answer;
  const std::size_t blank = bytes.find("\r\n\r\n");
  // Twelve bytes are the least that hold a status: `HTTP/1.1 ` takes 9 and the code 3, which is
  // also where the `substr(9, 3)` below reads. For `HTTP/1.1 404 ...` it gives 404.
  if (blank == std::string::npos || bytes.size() < 12) return answer;
  answer.status = std::stoi(bytes.substr(9, 3));
  // Of the four bytes `\r\n\r\n` the first two stay with the head, so that `has_line` can find the
  // last header too; the body starts after all four.
  answer.head = bytes.substr(0, blank + 2);
  answer.body = bytes.substr(blank + 4);
  return answer;
}

// Prints each of its arguments on a line, then the state file it was given and its folder.
constexpr std::string_view kEcho =
    "#!/bin/sh\nfor word in \"$@\"; do echo \"$word\"; done\necho \"state=$VELMOR_STATE\"\n"
    "echo \"in=$(pwd)\"\n";

// Why a test that runs the stand-in is skipped on Windows.
constexpr const char* kStandInOnWindows = "its stand-in program is a /bin/sh script";

class AgentScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before `agent_folder()` is asked below, so that the token lands in `home/agent`
    // under the test's folder, where the tests look for `hmi.toml`, and not in the home of whoever
    // runs them.
    env_.set("VELMOR_HOME", (root_ / "home").string());
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "line");
    context_.work = root_ / "work";
    context_.line = root_ / "line";
    context_.program = stand_in("echo.sh", kEcho);
    context_.assets = fixture_assets();
    token_ = issue_screen_token(agent_folder().value()).value();
  }

  fs::path stand_in(const std::string& name, std::string_view text) const {
    const fs::path script = root_.write(name, text);
    // A `#!` script can be started as a program only with its execute bit set, which a freshly
    // written file does not have by itself.
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  // Makes slot a live with an inspection in it; gives its pipeline.toml.
  fs::path make_live() const {
    const fs::path pipeline =
        root_.write(slot_dir(context_.line, Slot::a) / "pipeline.toml", "format_version = 2\n");
    // The pipeline file alone makes nothing live: the line's state has to name slot a as well.
    // EXPECT is used because ASSERT cannot return from a function that gives a value.
    EXPECT_TRUE(target_state_write(context_.line, TargetState{Slot::a, std::nullopt}).ok());
    return pipeline;
  }

  // The file that `operator` and `variant` commands are expected to get after `--state`, and that
  // the child is expected to find in `VELMOR_STATE`.
  std::string state_file() const { return (context_.line / "state.toml").string(); }

  // Expects `agent_hmi` to succeed even where the test wants a 401, 403 or 500: a refusal is an
  // answer written to the browser, not an error of the call.
  Answer ask(const net::HttpRequest& request) const {
    KeptWriter writer;
    EXPECT_TRUE(agent_hmi(request, writer, context_).ok());
    return split_answer(writer.bytes());
  }

  // A request carrying the token the way a page's script does: the bearer header.
  net::HttpRequest verb(std::string_view body, std::string path = "/api/verb") const {
    net::HttpRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.headers["authorization"] = "Bearer " + token_;
    request.headers["host"] = "line7:7374";
    request.body = request.text = std::string(body);
    return request;
  }

  // Carries no token at all, so each test chooses whether it comes by query, cookie or header.
  net::HttpRequest get(std::string path) const {
    net::HttpRequest request;
    request.method = "GET";
    request.path = std::move(path);
    request.headers["host"] = "line7:7374";
    return request;
  }

  // `{"graph", "live"}` becomes `{"argv":["graph","live"]}`. The inner braces hold a key and its
  // value, which the JSON library reads as an object with one member and not as a list.
  static std::string argv_body(const nlohmann::json& argv) {
    return nlohmann::json{{"argv", argv}}.dump();
  }

  // Declared first, so it is destroyed last, after the members that hold paths into it.
  TempFolder root_{"agent-screen"};
  ScopedEnv env_;
  AgentContext context_;
  std::string token_;
};

TEST_F(AgentScreen, ThePageSetsTheCookieAndTheCookieOpensTheAssets) {
  net::HttpRequest page = get("/hmi.html");
  page.query = {{"pipeline", "live"}, {"token", token_}};
  const Answer first = ask(page);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, std::string(server::find_asset(fixture_assets(), "hmi.html")->bytes));
  EXPECT_TRUE(first.has_line("Content-Type: text/html; charset=utf-8")) << first.head;
  // One search covers the cookie line and the caching line right after it, so their order is
  // checked as well. The leading CR LF pins the match to the start of a header line. `HttpOnly`
  // hides the token from the page's scripts, and `SameSite=Strict` keeps the browser from sending
  // it with requests that other sites cause.
  EXPECT_NE(first.head.find("\r\nSet-Cookie: velmor_hmi=" + token_ +
                            "; Path=/; HttpOnly; Secure; SameSite=Strict\r\n"
                            "Cache-Control: private, no-cache\r\n"),
            std::string::npos)
      << first.head;

  // The script's address has no token in its query, so the cookie the page set is all that lets
  // this request in.
  net::HttpRequest asset = get("/assets/app-3f2a91.js");
  // Another cookie stands in front, so the token has to be found by its name and not by its place
  // in the header.
  asset.headers["cookie"] = "other=1; velmor_hmi=" + token_;
  const Answer second = ask(asset);
  EXPECT_EQ(second.status, 200);
  // 31536000 seconds is 365 days. The page itself is `no-cache`, so the browser asks for it again
  // and learns there which assets to load.
  EXPECT_TRUE(second.has_line("Cache-Control: private, max-age=31536000, immutable"));
  EXPECT_EQ(second.head.find("Set-Cookie"), std::string::npos);

  // The address's query may name another value than the bearer that let the request in: the
  // cookie only ever carries a token this agent knows.
  net::HttpRequest mixed = get("/hmi.html");
  mixed.headers["authorization"] = "Bearer " + token_;
  // Copied into `Set-Cookie`, the CR LF in this value would end that line and start a header of
  // the sender's choosing. The bearer lets the request in, so the answer is 200 with no cookie.
  mixed.query = {{"token", "x\r\nX-Injected: 1"}};
  const Answer third = ask(mixed);
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.head.find("Set-Cookie"), std::string::npos);
}

TEST_F(AgentScreen, GetsOfWhatTheScreenDoesNotServeNameThePath) {
  for (const std::string& path : std::vector<std::string>{
           "/assets/missing.js", "/api/verb", "/api/stream", "/index.html", "/assets/"}) {
    SCOPED_TRACE(path);
    net::HttpRequest request = get(path);
    // The token is right, so the 404 is about the path and is not a 401 in disguise. The two
    // `/api/` paths are here because they answer a POST but not a GET.
    request.query = {{"token", token_}};
    const Answer answer = ask(request);
    EXPECT_EQ(answer.status, 404);
    // The comparison is byte for byte. The library writes an object's keys in alphabetical order,
    // so `error` comes before `how` however the answer was put together.
    EXPECT_EQ(answer.body,
              nlohmann::json({{"error", "no " + path + " on a line screen"}, {"how", ""}}).dump());
    EXPECT_TRUE(answer.has_line("Content-Type: application/json"));
    EXPECT_TRUE(answer.has_line("Cache-Control: no-store"));
  }
}

TEST_F(AgentScreen, RequestsWithoutTheCurrentTokenAreRefused) {
  if (os::built_for_windows()) GTEST_SKIP() << kStandInOnWindows;
  make_live();
  const std::string unknown =
      R"({"error":"this agent does not know the token this request carried","how":"The )"
      R"(screen's address comes from `velmor agent hmi-url` on this machine."})";
  const std::string verb_body = argv_body({"graph", "live"});
  struct Case {
    const char* name;
    std::optional<std::string> authorization;
    std::optional<std::string> query;
    std::optional<std::string> cookie;
    std::string method;
    int status;
  };
  const std::string t = token_;
  // The rows fix which token counts. A header starting with `Bearer ` decides alone, so a wrong
  // one gives 401 even beside a right query. With any other scheme, `bearer x` included, the query
  // is tried and then the cookie. The cookie counts for a GET only: on POST and PUT it gives 401.
  const Case cases[] = {
      {"nothing", {}, {}, {}, "GET", 401},
      {"another token", "Bearer 0123", {}, {}, "GET", 401},
      {"lower-case bearer alone", "bearer " + t, {}, {}, "GET", 401},
      {"lower-case bearer, then the query", "bearer x", t, {}, "GET", 200},
      {"lower-case bearer, then the cookie", "bearer x", {}, t, "GET", 200},
      {"the bearer first, a wrong query after", "Bearer " + t, "x", {}, "GET", 200},
      {"a wrong bearer first, the right query after", "Bearer x", t, {}, "GET", 401},
      {"the bearer with blanks around it", "Bearer   " + t + "  ", {}, {}, "POST", 200},
      {"the query on a verb", {}, t, {}, "POST", 200},
      // A page of another site makes the browser send the cookie too: it opens no verb.
      {"the cookie alone on a verb", {}, {}, t, "POST", 401},
      {"the cookie alone on a verb sent as PUT", {}, {}, t, "PUT", 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A GET asks for the page and the other methods send the `graph` verb. An inspection is live,
    // so a 200 there means that the verb ran.
    net::HttpRequest request = c.method == "GET" ? get("/hmi.html") : verb(verb_body);
    request.method = c.method;
    // `verb` puts the right bearer in; it has to go before the row's own means are set, or each
    // row built from it would pass by that header.
    request.headers.erase("authorization");
    if (c.authorization) request.headers["authorization"] = *c.authorization;
    if (c.query) request.query["token"] = *c.query;
    if (c.cookie) request.headers["cookie"] = "velmor_hmi=" + *c.cookie;
    const Answer answer = ask(request);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status == 401) {
      EXPECT_EQ(answer.body, unknown);
      EXPECT_TRUE(answer.has_line("Cache-Control: no-store"));
    }
  }
  // hmi.toml missing, damaged, or without its token string knows no token.
  const fs::path file = root_ / "home/agent/hmi.toml";
  // No text stands for a missing file, `token = ` is not valid TOML, and in the last one the token
  // is a number instead of a string.
  for (const std::optional<std::string>& text :
       {std::optional<std::string>(), std::optional<std::string>("token = "),
        std::optional<std::string>("issued = 1\ntoken = 5\n")}) {
    fs::remove(file);
    if (text) root_.write(file, *text);
    // The request still carries the token that was good a moment ago, so the 401 shows that the
    // file is consulted for the request and that no token is remembered from earlier ones.
    EXPECT_EQ(ask(verb(verb_body)).status, 401);
  }
}

TEST_F(AgentScreen, AnotherSitesRequestIsRefused) {
  if (os::built_for_windows()) GTEST_SKIP() << kStandInOnWindows;
  make_live();
  const std::string body = argv_body({"graph", "live"});
  // The requests go to `line7:7374`. An empty origin passes like a missing one; a difference in
  // host, scheme or port alone is enough for a 403, though the bearer is right in each row.
  const std::pair<std::string, int> origins[] = {
      {"", 200},
      {"https://line7:7374", 200},
      {"https://evil.example", 403},
      {"http://line7:7374", 403},
      {"https://line7:7375", 403},
  };
  for (const auto& [origin, status] : origins) {
    SCOPED_TRACE(origin);
    net::HttpRequest request = verb(body);
    request.headers["origin"] = origin;
    const Answer answer = ask(request);
    EXPECT_EQ(answer.status, status);
    if (status == 403) {
      EXPECT_EQ(answer.body, R"({"error":"a request from another site","how":""})");
    }
  }
  // The origin is checked for a GET with a good cookie too, not only for verbs.
  net::HttpRequest asset = get("/assets/app-3f2a91.js");
  asset.headers["cookie"] = "velmor_hmi=" + token_;
  asset.headers["origin"] = "https://evil.example";
  EXPECT_EQ(ask(asset).status, 403);
}

TEST_F(AgentScreen, WithNothingLiveThePageLoadsAndEveryVerbIsRefusedFirst) {
  net::HttpRequest page = get("/hmi.html");
  page.query["token"] = token_;
  EXPECT_EQ(ask(page).status, 200);
  const std::string expected =
      nlohmann::json{{"error", "nothing is live on " + context_.line.string() +
                                   ": deploy and activate an inspection there first"}}
          .dump();
  // A permitted verb, a forbidden one, a body without `argv` and one that is not JSON get the same
  // 409: whether something is live is settled before the words are looked at.
  for (const std::string& body : {argv_body({"graph", "live"}), argv_body({"rm", "-rf"}),
                                  std::string("{}"), std::string("not json")}) {
    SCOPED_TRACE(body);
    const Answer answer = ask(verb(body));
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(answer.body, expected);
  }
  EXPECT_EQ(ask(verb(argv_body({"hmi", "show", "live", "v"}), "/api/stream")).status, 409);
}

TEST_F(AgentScreen, ScreenWordsRunTheirCommandsOnTheLiveInspection) {
  if (os::built_for_windows()) GTEST_SKIP() << kStandInOnWindows;
  const std::string p = make_live().string();
  const std::string s = state_file();
  struct Case {
    nlohmann::json argv;
    std::vector<std::string> command;
    std::string path = "/api/verb";
  };
  // Each row gives the words sent and the command expected. `live` becomes the pipeline's path,
  // words that are not strings drop out, and `--json` moves to the end; `hmi watch` gets it
  // unasked. A `--state` from the browser is dropped with its value and the line's own put in: in
  // `--state --json x.toml operator reset speed live`, `--json` is taken out first, so `x.toml` is
  // what goes with `--state`. The row on `/hmi.html` shows that a POST there runs a verb too.
  const Case cases[] = {
      {{"graph", "live"}, {"graph", p}},
      {{123, "graph", nullptr, "live"}, {"graph", p}},
      {{"hmi", "state", "live"}, {"hmi", "state", p}},
      {{"hmi", "ls", "live", "--json"}, {"hmi", "ls", p, "--json"}},
      {{"hmi", "ls", "live"}, {"hmi", "ls", p}, "/hmi.html"},
      {{"hmi", "show", "live", "main"}, {"hmi", "show", p, "main"}},
      {{"hmi", "watch", "live", "--frames", "5"}, {"hmi", "watch", p, "--frames", "5", "--json"}},
      {{"--json", "hmi", "watch", "live", "--view", "main", "--once"},
       {"hmi", "watch", p, "--view", "main", "--once", "--json"}},
      {{"operator", "set", "speed", "3", "live", "--state", "other.toml"},
       {"operator", "set", "speed", "3", p, "--state", s}},
      {{"--state", "--json", "x.toml", "operator", "reset", "speed", "live"},
       {"operator", "reset", "speed", p, "--state", s, "--json"}},
      {{"variant", "list", "live"}, {"variant", "list", p, "--state", s}},
      {{"variant", "select", "night", "live", "--json"},
       {"variant", "select", "night", p, "--state", s, "--json"}},
      {{"describe", "cam", "--pipeline", "live"}, {"describe", "cam", "--pipeline", p}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.dump());
    const Answer answer = ask(verb(argv_body(c.argv), c.path));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(answer.has_line("Content-Type: application/json"));
    EXPECT_TRUE(answer.has_line("Cache-Control: no-store"));
    // What the echo script prints for this command: one word a line, then the state file from its
    // environment and its working folder. A word split, lost or added on the way changes it.
    std::string printed;
    for (const std::string& word : c.command) printed += word + "\n";
    printed += "state=" + s + "\nin=" + context_.work.string() + "\n";
    EXPECT_EQ(
        answer.body,
        nlohmann::json(
            {{"command", "velmor (line screen)"}, {"exit", 0}, {"stderr", ""}, {"stdout", printed}})
            .dump());
  }
}

TEST_F(AgentScreen, WordsThatAreNoScreenVerbAreRefused) {
  // Without a live inspection each row would get the 409 instead. The rows are refused before a
  // program is started, so Windows runs this test as well.
  make_live();
  // The refusal quotes the words it received, joined by blanks. Where the body is not JSON, is no
  // object or has no list in `argv`, there are no words and the quotes stay empty.
  const auto refused = [](std::string_view command) {
    return nlohmann::json{{"error",
                           "a screen on the line reads its view, watches the feed and "
                           "makes the changes the inspection grants -- `" +
                               std::string(command) +
                               "` is none of those. Its inspection is `live`, the live "
                               "slot."}}
        .dump();
  };
  struct Case {
    std::string body;
    int status;
    std::string answer;
    std::string path = "/api/verb";
  };
  // The 403 rows are words outside the permitted forms, such as a path in place of `live` or
  // `operator set` without its value. The 400 rows are permitted words sent to the wrong place. In
  // `--view --once` the second word is the name of the view, so that watch has no `--once` and
  // belongs on the stream.
  const Case cases[] = {
      {argv_body({"hmi", "watch", "live", "--follow"}), 403, refused("hmi watch live --follow")},
      {argv_body({"hmi", "watch", "live", "--view"}), 403, refused("hmi watch live --view")},
      {argv_body({"graph", "main/pipeline.toml", "--json"}), 403,
       refused("graph main/pipeline.toml --json")},
      {argv_body({"operator", "set", "speed", "live"}), 403, refused("operator set speed live")},
      {argv_body(nlohmann::json::array()), 403, refused("")},
      {R"({"argv":"graph live"})", 403, refused("")},
      {"[1,2]", 403, refused("")},
      {"not json", 403, refused("")},
      {argv_body({"hmi", "show", "live", "main"}), 400,
       R"({"error":"a line screen streams `hmi watch` and nothing else"})", "/api/stream"},
      // A watch that never ends by itself is the stream's, not a verb's.
      {argv_body({"hmi", "watch", "live"}), 400,
       R"({"error":"a line screen streams `hmi watch` on /api/stream, or asks it --once"})"},
      {argv_body({"hmi", "watch", "live", "--view", "--once"}), 400,
       R"({"error":"a line screen streams `hmi watch` on /api/stream, or asks it --once"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Answer answer = ask(verb(c.body, c.path));
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.answer);
    EXPECT_TRUE(answer.has_line("Cache-Control: no-store"));
  }
}

TEST_F(AgentScreen, TheChildsExitAndFailuresToRunIt) {
  if (os::built_for_windows()) GTEST_SKIP() << kStandInOnWindows;
  make_live();
  // The byte `\xff` cannot occur in UTF-8, so it could not go into a JSON answer as it is.
  context_.program = stand_in("fails.sh", "#!/bin/sh\necho 'no \xff view' >&2\nexit 3\n");
  const Answer failed = ask(verb(argv_body({"hmi", "ls", "live"})));
  // The HTTP status says that the verb was run; how it ended is in `exit`, here 3.
  EXPECT_EQ(failed.status, 200);
  // The raw strings need the `x` delimiter because `(line screen)"` contains `)"`, which would end
  // a plain one. The middle piece is an ordinary string so that its escapes become the three bytes
  // of U+FFFD, the replacement character. The `\n` in the last piece stays two characters, as JSON
  // writes it.
  const std::string expected = R"x({"command":"velmor (line screen)","exit":3,"stderr":"no )x"
                               "\xef\xbf\xbd"
                               R"x( view\n","stdout":""})x";
  EXPECT_EQ(failed.body, expected);

  context_.program = root_ / "missing";
  const Answer missing = ask(verb(argv_body({"hmi", "ls", "live"})));
  EXPECT_EQ(missing.status, 500);
  const nlohmann::json body = missing.json();
  // Only the start is compared, since what follows is the reason this system gives for the failed
  // start.
  EXPECT_TRUE(body["error"].get<std::string>().starts_with("could not run the verb: "))
      << missing.body;
  EXPECT_EQ(body["how"], "");
}

TEST_F(AgentScreen, AVerbPastItsBudgetIsStoppedWithItsGroup) {
  if (os::built_for_windows()) GTEST_SKIP() << kStandInOnWindows;
  make_live();
  // The stand-in's own child keeps the output open: it too must go for the answer to come.
  context_.program = stand_in("slow.sh", "#!/bin/sh\nsleep 60 &\nsleep 60\n");
  context_.screen_budget = 1s;
  const auto start = std::chrono::steady_clock::now();
  const Answer answer = ask(verb(argv_body({"graph", "live"})));
  // Both sleeps last 60 s, so an answer within 20 s means they were stopped and not waited out.
  // The gap above the 1 s budget leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body,
            nlohmann::json({{"error", "could not run the verb: `velmor graph " +
                                          (context_.line / "slots/a/pipeline.toml").string() +
                                          "` did not finish in 1 s and was stopped"},
                            {"how", ""}})
                .dump());
}

TEST_F(AgentScreen, TheFeedStreamsTheWatchsLines) {
  if (os::built_for_windows()) GTEST_SKIP() << kStandInOnWindows;
  const std::string p = make_live().string();
  KeptWriter writer;
  // Calls `agent_hmi` directly because the raw bytes are compared, head included, and not a split
  // answer.
  ASSERT_TRUE(agent_hmi(verb(argv_body({"hmi", "watch", "live", "--json"}), "/api/stream"), writer,
                        context_)
                  .ok());
  // Each line the program prints becomes one event, `data: ` and the line followed by an empty
  // line. `--json` appears once although it was both sent and added for a watch. After exit 0 the
  // agent closes the feed with its own `done` event.
  const std::string expected =
      "data: hmi\n\ndata: watch\n\ndata: " + p + "\n\ndata: --json\n\ndata: state=" + state_file() +
      "\n\ndata: in=" + context_.work.string() + "\n\ndata: {\"event\":\"done\",\"ok\":true}\n\n";
  EXPECT_EQ(writer.bytes(), std::string(server::kStreamHead) + expected);
}

TEST(AgentScreenWatch, WordsAfterHmiWatchLive) {
  // The words are those left after `hmi watch live`. `--view` and `--frames` take the next word
  // whatever it is, so `--view --frames` passes and `--frames x` is not checked for a number,
  // while either one at the end fails. `--json` fails here although screens may send it, because
  // it is taken out before this check.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, true},
      {{"--once"}, true},
      {{"--frames", "5"}, true},
      {{"--view", "--frames"}, true},
      {{"--view", "main", "--once", "--frames", "x"}, true},
      {{"--view"}, false},
      {{"--once", "--frames"}, false},
      {{"--follow"}, false},
      {{"main"}, false},
      {{"--once", "--json"}, false},
  };
  for (const auto& [words, ok] : cases) {
    EXPECT_EQ(screen_watch_args_ok(words), ok) << testing::PrintToString(words);
  }
}

// `velmor agent hmi-url` run as the program, twice: the address and the note it prints, the file
// it leaves, and the first token withdrawn by the second.
TEST_F(AgentScreen, HmiUrlIssuesATokenAndWithdrawsTheOneBefore) {
  // The same home the fixture uses, so the tokens the program issues are the ones `ask` is judged
  // by.
  const std::string home = (root_ / "home").string();
  const ProgramOutput first = run_program({"agent", "--home", home, "hmi-url"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  static const std::regex kAddress(
      R"(https://<this machine>:7374/hmi\.html\?pipeline=live&token=([0-9a-f]{32})\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(first.out, match, kAddress)) << first.out;
  // Copied out now, because `match` is filled again below for the file and for the second address.
  const std::string old_token = match[1];
  // Read from the agent's own folder after the command has run, so the note must show the
  // certificate that a browser will really be offered.
  const std::string fingerprint = agent_certificate(root_ / "home/agent").value().fingerprint;
  // The note goes to standard error, which leaves the address alone on standard output for a
  // script to take.
  EXPECT_EQ(first.err,
            "the floor's token, for the screen only: it shows the live inspection and makes only "
            "the changes the inspection grants. Issuing another withdraws this one. The browser "
            "will ask once to trust this agent's own certificate: " +
                fingerprint + "\n");
  const fs::path file = root_ / "home/agent/hmi.toml";
  os::FileStatus status;
  ASSERT_EQ(os::status_of(file, status, false), 0);
  // Mode 0600 can be compared only where the system keeps permission bits; the check of
  // `open_to_others` below holds on the others too.
  if (os::permission_bits_kept()) {
    EXPECT_EQ(status.mode_bits, 0600U);
  }
  EXPECT_FALSE(os::open_to_others(file).open);
  // The file holds a digest and not the token: the address printed above is the one place where
  // the token itself appears.
  static const std::regex kFile("issued = [1-9][0-9]*\ntoken = \"(sha256:[0-9a-f]{64})\"\n");
  const std::string text = root_.read(file);
  ASSERT_TRUE(std::regex_match(text, match, kFile)) << text;
  EXPECT_EQ(match[1], sha256_digest(old_token).value());

  net::HttpRequest page = get("/hmi.html");
  page.query["token"] = old_token;
  EXPECT_EQ(ask(page).status, 200);
  const ProgramOutput second = run_program({"agent", "--home", home, "hmi-url"});
  ASSERT_EQ(second.exit_code, 0);
  ASSERT_TRUE(std::regex_match(second.out, match, kAddress));
  // The very request that got 200 before the second run; only the file has changed in between.
  EXPECT_EQ(ask(page).status, 401);
  // `match` now holds the second address, so this is the new token.
  page.query["token"] = match[1];
  EXPECT_EQ(ask(page).status, 200);
}

TEST(AgentScreenCommand, HmiUrlNamesTheFileItCouldNotWrite) {
  TempFolder home("agent-hmi-url");
  // A folder with something in it stands where the file should go, so no file can be written there
  // or moved over it.
  fs::create_directories(home / "agent/hmi.toml/inside");
  const ProgramOutput out = run_program({"agent", "--home", home.path().string(), "hmi-url"});
  EXPECT_NE(out.exit_code, 0);
  // No address is printed for a token that could not be stored, as no screen would open with it.
  EXPECT_EQ(out.out, "");
  EXPECT_NE(out.err.find("writing " + (home / "agent" / "hmi.toml").string()), std::string::npos)
      << out.err;
}

// The screen through a real agent: the raw request over TLS, the token from the command.
class AgentScreenServed : public ::testing::Test {
 protected:
  // Runs the command against the served agent's home and cuts the token out of the address:
  // `token=` is 6 characters long and the token 32. Gives an empty string when there is no
  // address.
  std::string issue_token() const {
    const ProgramOutput out =
        run_program({"agent", "--home", agent_.folders().home.string(), "hmi-url"});
    EXPECT_EQ(out.exit_code, 0) << out.err;
    const std::size_t at = out.out.find("token=");
    return at == std::string::npos ? std::string() : out.out.substr(at + 6, 32);
  }

  // Writes the request by hand, so that a missing token means no `Authorization` line at all.
  // `Content-Length` counts the body's bytes, and `Connection: close` asks the agent to end the
  // connection after its answer.
  std::string post(std::string_view path, std::optional<std::string> token,
                   std::string_view body) const {
    std::string request = "POST " + std::string(path) + " HTTP/1.1\r\nHost: agent\r\n";
    if (token) request += "Authorization: Bearer " + *token + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    request += body;
    return tls_exchange(agent_.agent().address(), request).bytes;
  }

  void make_live() const {
    const fs::path line = agent_.folders().line;
    const fs::path slot = slot_dir(line, Slot::a);
    fs::create_directories(slot);
    fs::copy_file(fs::path(VELMOR_SOURCE_DIR) / "examples/hello/pipeline.toml",
                  slot / "pipeline.toml");
    ASSERT_TRUE(target_state_write(line, TargetState{Slot::a, std::nullopt}).ok());
  }

  PairedAgent agent_{"agent-screen-served"};
};

TEST_F(AgentScreenServed, AnswersVerbsAndTheFeedOfTheLiveInspection) {
  make_live();
  const std::string graph = R"({"argv":["graph","live"]})";
  const Answer refused = split_answer(post("/api/verb", std::nullopt, graph));
  EXPECT_EQ(refused.status, 401);
  // The desk's token is not the screen's.
  EXPECT_EQ(split_answer(post("/api/verb", std::string(kDeskToken), graph)).status, 401);

  // Issued while the agent is already running, which has to accept it without a restart.
  const std::string token = issue_token();
  const Answer answered = split_answer(post("/api/verb", token, graph));
  ASSERT_EQ(answered.status, 200) << answered.body;
  const nlohmann::json body = answered.json();
  EXPECT_EQ(body["command"], "velmor (line screen)");
  EXPECT_EQ(body["exit"], 0) << body["stderr"];
  // The real `graph` listing of the hello example, with tabs between its columns; a change to that
  // example changes this text too.
  EXPECT_EQ(body["stdout"],
            "flow\tstart=cam\ncam\tcamera_source\t-> found\nfound\tcondition\t-true-> "
            "result\tcam.image\nresult\tverdict\tcam.picture\n");

  // The live inspection has no screen `main`: the feed carries the refusal and ends.
  const std::string feed =
      post("/api/stream", token, R"({"argv":["hmi","watch","live","--view","main"]})");
  // The stream's head comes first even though the watch fails, so the failure can be told only
  // inside the feed, as the next check expects.
  EXPECT_TRUE(feed.starts_with(server::kStreamHead)) << feed;
  EXPECT_NE(feed.find("the line's feed stopped with exit code 3"), std::string::npos) << feed;
}

}  // namespace
}  // namespace velmor::test
