// The assistant routes with the run handed to a recorder in place of the runner: the argument
// lists, standard input and detachment built from the bodies, the 400 and 403 answers (over a
// plain connection and inside WebSocket messages), the stream of a picture that is no PNG, and
// the temporary picture of a turn: private, of its own name, never written through a planted
// link, and gone when the turn is over.
#include "server/assist_routes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "cli/std_regex.hpp"
#include "net/http_writer.hpp"
#include "os/build_target.hpp"
#include "os/process.hpp"
#include "server/serve_exchange.hpp"
#include "server/ws_client.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server {
namespace {

using Words = std::vector<std::string>;

// Base64 of the bare PNG signature.
constexpr const char* kSignature64 = "iVBORw0KGgo=";
// The length is given explicitly, so the string holds exactly the eight signature bytes. These
// bytes alone are accepted as a picture, with no image data behind them.
const std::string kSignature{"\x89PNG\r\n\x1a\n", 8};

// The refusals are compared byte for byte, so a change of wording, key order or spacing in a
// route's answer must be repeated here.
const std::string kTurnRefused =
    R"({"error":"the assistant is not available on a server reachable from the network",)"
    R"("how":"It runs commands without asking, which is a shell to anyone who can reach this )"
    R"(port. Open the editor on the machine itself, or run `velmor assist` in a terminal there."})";
const std::string kSetupRefused =
    R"({"error":"signing in an assistant is not available on a server reachable from the )"
    R"(network","how":"It starts a program on this machine and opens a browser here. Open the )"
    R"(editor on the machine itself, or run `velmor assist --setup login` in a terminal there."})";
// The backslashes are part of the answer: inside a raw string they are the JSON escapes of the
// quotes in the message.
const std::string kNeedsPrompt = R"({"error":"expected {\"prompt\": \"…\"}"})";
const std::string kNeedsStep =
    R"({"error":"expected {\"step\": \"login\", \"backend\": \"claude\" | \"codex\"}"})";
// The stream's head comes first, so a bad picture is reported as two events, an error and then a
// `done` that is not ok, and not as a 400 answer.
const std::string kBadImage =
    std::string(kStreamHead) +
    "data: {\"error\":\"the attached picture was not a PNG this could read\",\"event\":\"error\"}"
    "\n\ndata: {\"event\":\"done\",\"ok\":false,\"reason\":\"bad image\"}\n\n";

// The length is taken from the body, so an expected answer stays consistent when its text changes.
std::string json_answer(int status, const std::string& body) {
  return net::http_answer_head(status, "application/json", body.size(), net::kNoStoreLine) + body;
}

// Stands in for the connection and keeps what a route writes, so that the whole answer can be
// compared at once.
class KeptBytes final : public net::HttpWriter {
 public:
  Status write_all(std::string_view bytes) override {
    // Appending joins an answer that arrives in several writes, such as a head followed by events.
    text += bytes;
    return ok();
  }
  std::string text;
};

// One route run with a recorder for a runner: the run it was handed, if any, and what it wrote.
struct Handed {
  // Stays empty when the route answers by itself and never calls the runner; this is how the tests
  // see that nothing was started.
  std::optional<StreamRun> run;
  std::string written;
};

using Route = Status (*)(std::string_view, const ServeState&, net::HttpWriter&,
                         const StreamRunner&);

// Runs a route with a runner that starts no program. `also` is called while the route is still
// waiting for its runner, the one moment at which a turn's picture exists, and what it returns
// becomes the runner's status. Everything the call needs is local to it, so `hand` can be called
// again from inside `also`.
Handed hand(Route route, const std::string& body, bool loopback = true,
            const StreamRunner& also = {}) {
  ServeState state = test::fixture_state();
  state.loopback = loopback;
  Handed handed;
  KeptBytes writer;
  const Status status = route(body, state, writer, [&](const StreamRun& run, net::HttpWriter& out) {
    // The run is copied, so the tests can still read it after the route has returned. A picture
    // path in its arguments leads to no file by then.
    handed.run = run;
    return also ? also(run, out) : ok();
  });
  // A refusal counts as success here as well: the status tells whether the answer could be
  // written, not whether the request was granted.
  EXPECT_TRUE(status.ok());
  handed.written = writer.text;
  return handed;
}

TEST(AssistRoute, TheArgumentsOfATurn) {
  struct Case {
    std::string body;
    Words argv;
    std::string input;
  };
  // The order of the arguments is fixed and does not follow the body: the last case writes
  // `approve` first and gets `--approve` last. The prompt goes to standard input and never into
  // the arguments. It may be empty but must be a string. `fast` adds a flag without a value, and
  // only when it is true; an unknown key such as `other` is ignored.
  const Case cases[] = {
      {R"({"prompt":"why","backend":"claude","fast":true,"model":"opus"})",
       {"assist", "--json", "--model", "opus", "--fast", "--backend", "claude"},
       "why"},
      // A value of another type counts as absent.
      {R"({"prompt":"x","fast":"yes","model":5,"image":7})", {"assist", "--json"}, "x"},
      {R"({"prompt":"x","fast":false})", {"assist", "--json"}, "x"},
      // Strings go on as sent, an empty one too.
      {R"({"prompt":"x","model":""})", {"assist", "--json", "--model", ""}, "x"},
      {R"({"approve":"ok","backend":"codex","fast":true,"effort":"high","model":"m",)"
       R"("pipeline":"line/a","resume":"s1","prompt":"","other":1})",
       {"assist", "--json", "--resume", "s1", "--pipeline", "line/a", "--model", "m", "--effort",
        "high", "--fast", "--backend", "codex", "--approve", "ok"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Handed handed = hand(assist_turn, c.body);
    // The checks below dereference the run, so a route that called no runner has to end the test
    // here.
    ASSERT_TRUE(handed.run.has_value());
    EXPECT_EQ(handed.run->argv, c.argv);
    EXPECT_EQ(handed.run->input, c.input);
    EXPECT_EQ(handed.run->folder, "/srv/inspections");
    EXPECT_EQ(handed.run->label, "the assistant");
    EXPECT_FALSE(handed.run->detached);
    // The route itself writes nothing when it hands a run over; the answer, head included, is left
    // to the runner.
    EXPECT_EQ(handed.written, "");
  }
}

TEST(AssistRoute, TheArgumentsOfASignIn) {
  for (const char* step : {"login", "logout"}) {
    SCOPED_TRACE(step);
    const Handed handed =
        hand(assist_setup, std::string(R"({"step":")") + step + R"(","backend":"codex"})");
    ASSERT_TRUE(handed.run.has_value());
    EXPECT_EQ(handed.run->argv, (Words{"assist", "--json", "--setup", step, "--backend", "codex"}));
    // No input at all, which differs from the empty string that a turn with an empty prompt passes
    // on.
    EXPECT_EQ(handed.run->input, std::nullopt);
    EXPECT_EQ(handed.run->folder, "/srv/inspections");
    EXPECT_EQ(handed.run->label, "the assistant");
    // A sign-in runs detached and a turn does not; apart from the arguments and the input, this is
    // the difference between the two runs.
    EXPECT_TRUE(handed.run->detached);
  }
}

TEST(AssistRoute, RefusalsStartNothing) {
  struct Case {
    Route route;
    std::string body;
    bool loopback;
    std::string answer;
  };
  const std::string turn = R"({"prompt":"x"})";
  const std::string login = R"({"step":"login","backend":"claude"})";
  // The 403 cases with a broken or empty body show that the loopback check comes before the body
  // is looked at. A valid JSON array is refused like text that is no JSON, since it has no
  // `prompt` key. An empty `image` string counts as a picture and ends as a bad one, while an
  // `image` that is no string counts as absent.
  const Case cases[] = {
      {assist_turn, turn, false, json_answer(403, kTurnRefused)},
      {assist_turn, "not json", false, json_answer(403, kTurnRefused)},
      {assist_setup, login, false, json_answer(403, kSetupRefused)},
      {assist_setup, "", false, json_answer(403, kSetupRefused)},
      {assist_turn, "{}", true, json_answer(400, kNeedsPrompt)},
      {assist_turn, "not json", true, json_answer(400, kNeedsPrompt)},
      {assist_turn, "", true, json_answer(400, kNeedsPrompt)},
      {assist_turn, R"({"prompt":5,"model":"m"})", true, json_answer(400, kNeedsPrompt)},
      {assist_turn, R"(["prompt"])", true, json_answer(400, kNeedsPrompt)},
      {assist_setup, R"({"step":"login"})", true, json_answer(400, kNeedsStep)},
      {assist_setup, R"({"backend":"claude"})", true, json_answer(400, kNeedsStep)},
      {assist_setup, R"({"step":1,"backend":"claude"})", true, json_answer(400, kNeedsStep)},
      {assist_setup, "not json", true, json_answer(400, kNeedsStep)},
      // A picture that is no PNG ends the stream at once.
      {assist_turn, R"({"prompt":"x","image":"data:image/png;base64,AAEC"})", true, kBadImage},
      {assist_turn, R"({"prompt":"x","image":""})", true, kBadImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Handed handed = hand(c.route, c.body, c.loopback);
    // An answer with the right text is not enough: the runner must not have been called either.
    EXPECT_FALSE(handed.run.has_value());
    EXPECT_EQ(handed.written, c.answer);
  }
}

TEST(AssistRoute, ThePlainRoutesAnswerThroughTheConnection) {
  // Sends a whole request through the router, so these cases also cover the path to each route and
  // the reading of the body by its Content-Length.
  const auto post = [](const std::string& path, const std::string& body, bool loopback) {
    ServeState state = test::fixture_state();
    state.loopback = loopback;
    return test::exchange(
        "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:7373\r\nAuthorization: " + "Bearer " +
            test::kToken + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
        state);
  };
  EXPECT_EQ(post("/api/assist", R"({"prompt":"x"})", false), json_answer(403, kTurnRefused));
  EXPECT_EQ(post("/api/assist/setup", "{}", false), json_answer(403, kSetupRefused));
  EXPECT_EQ(post("/api/assist", "{}", true), json_answer(400, kNeedsPrompt));
  EXPECT_EQ(post("/api/assist/setup", R"({"step":"login"})", true), json_answer(400, kNeedsStep));
  // This picture has no data URL prefix. It is still taken as base64 and refused for its content:
  // four characters hold three bytes, fewer than the eight of the signature.
  EXPECT_EQ(post("/api/assist", R"({"prompt":"x","image":"AAEC"})", true), kBadImage);
}

TEST(AssistRoute, OverTheWebSocketTheAnswersComeInBinaryMessagesThenTheCloseFrame) {
  struct Case {
    std::string message;
    bool loopback;
    std::string answer;
  };
  // The message names the route in `path` and carries the request in `body`. A message without a
  // `body` is answered like a plain request without a prompt.
  const Case cases[] = {
      {R"({"path":"/api/assist","body":{"prompt":"x"}})", false, json_answer(403, kTurnRefused)},
      {R"({"path":"/api/assist/setup","body":{"step":"login","backend":"claude"}})", false,
       json_answer(403, kSetupRefused)},
      {R"({"path":"/api/assist"})", true, json_answer(400, kNeedsPrompt)},
      {R"({"path":"/api/assist/setup","body":{"step":"login"}})", true,
       json_answer(400, kNeedsStep)},
      {R"({"path":"/api/assist","body":{"prompt":"x","image":"AAEC"}})", true, kBadImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ServeState state = test::fixture_state();
    state.loopback = c.loopback;
    const test::Received got = test::split_frames(test::talk({c.message}, true, state));
    EXPECT_EQ(got.head, test::kUpgraded);
    // The joined messages are the same bytes that a plain connection gets, with the HTTP head
    // included, so the expected answers are shared with the tests above.
    EXPECT_EQ(got.bytes, c.answer);
    EXPECT_TRUE(got.closed_by_frame) << got.rest;
  }
}

// What the picture of a turn was while the run went on.
struct SeenPicture {
  std::filesystem::path path;
  std::string content;
  // Stays 0, and the content empty, when the path is not a regular file, so a picture that was not
  // written properly fails the later comparisons.
  unsigned mode = 0;
};

// Relies on `--image` and its path following `assist --json` directly, as the third and fourth
// arguments. A run without a picture gives no value. It must be called while the run goes on, as
// the file is removed afterwards.
std::optional<SeenPicture> picture_of(const StreamRun& run) {
  const Words& argv = run.argv;
  if (argv.size() < 4 || argv[2] != "--image") return std::nullopt;
  SeenPicture seen{argv[3], {}, 0};
  std::error_code failed;
  // `symlink_status` does not follow links, so a link at this path is not taken for a regular
  // file, even when it leads to one.
  const std::filesystem::file_status status = std::filesystem::symlink_status(seen.path, failed);
  if (!failed && std::filesystem::is_regular_file(status)) {
    // The mask drops the bits that are no permissions, which lets the mode be compared with a
    // plain octal number.
    seen.mode = static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask);
    const Result<std::string> content = read_file(seen.path);
    if (content.ok()) seen.content = *content;
  }
  return seen;
}

TEST(AssistRoute, APictureIsAPrivateFileOfItsOwnGoneAfterTheTurn) {
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  // The name holds the process id, which keeps two servers apart, and then a number, which keeps
  // the turns of one server apart.
  const std::regex name("velmor-ask-" + std::to_string(os::this_process_id()) + R"(-[0-9]+\.png)");
  // The same bytes in each spelling of their data URL, whatever media type it names.
  for (const std::string& url :
       {std::string("data:image/png;base64,") + kSignature64, std::string(kSignature64),
        std::string("data:image/jpeg;base64,iVBORw0K\r\nGgo"), std::string("x,y,iVBORw0KGgo==")}) {
    // The bytes are found behind the last comma, or in the whole string when there is none: `x,y,`
    // is skipped as a prefix. A line break within the base64 is passed over, and both missing and
    // surplus padding are accepted.
    SCOPED_TRACE(url);
    std::optional<SeenPicture> seen;
    const Handed handed =
        hand(assist_turn, nlohmann::json{{"prompt", "look"}, {"image", url}}.dump(), true,
             [&](const StreamRun& run, net::HttpWriter&) {
               // The file has to be read here, inside the runner, because the route removes it
               // once the runner returns.
               seen = picture_of(run);
               return ok();
             });
    ASSERT_TRUE(seen.has_value());
    // The four are `assist`, `--json`, `--image` and the path, so the picture adds nothing else to
    // the command.
    EXPECT_EQ(handed.run->argv.size(), 4U);
    // The system may name the temporary folder with a closing separator (Windows does).
    EXPECT_EQ(seen->path.parent_path(), (std::filesystem::absolute(temporary) / "x").parent_path());
    EXPECT_TRUE(std::regex_match(seen->path.filename().string(), name)) << seen->path;
    EXPECT_EQ(seen->content, kSignature);
    // Windows keeps no permission bits.
    if (!os::built_for_windows()) {
      // Only the owner may read or write the picture; the temporary folder is usually shared with
      // other users.
      EXPECT_EQ(seen->mode, 0600U);
    }
    // Not following links matters here too: a link left behind without a target would otherwise
    // count as gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(seen->path)));
  }
}

TEST(AssistRoute, TurnsSideBySideHaveTheirOwnPictures) {
  const std::string body = nlohmann::json{{"prompt", "look"}, {"image", kSignature64}}.dump();
  std::optional<SeenPicture> outer;
  std::optional<SeenPicture> inner;
  // The second turn runs inside the runner of the first, so both pictures exist at the same moment
  // without threads or timing.
  hand(assist_turn, body, true, [&](const StreamRun& run, net::HttpWriter&) {
    outer = picture_of(run);
    hand(assist_turn, body, true, [&](const StreamRun& second, net::HttpWriter&) {
      inner = picture_of(second);
      return ok();
    });
    // The second turn's end removed its own picture only.
    EXPECT_TRUE(std::filesystem::exists(outer->path));
    return ok();
  });
  ASSERT_TRUE(outer && inner);
  EXPECT_NE(outer->path, inner->path);
  // The second turn wrote a complete picture of its own while the first one's file was still
  // there.
  EXPECT_EQ(inner->content, kSignature);
}

TEST(AssistRoute, ALinkPlantedInTheTemporaryFolderIsNeverWrittenThrough) {
  // The MinGW build's C++ library makes no symbolic links (create_symlink is not implemented).
  if (os::built_for_windows()) GTEST_SKIP() << "the C++ library here cannot make a link";
  const velmor::test::TempFolder folder{"assist-link"};
  // All the planted links lead to this one file, so a write through any of them would show in its
  // text at the end.
  const std::filesystem::path target = folder.write("kept.txt", "kept");
  const std::filesystem::path temporary = std::filesystem::temp_directory_path();
  const std::string pid = std::to_string(os::this_process_id());
  // The name every turn used to share, and the first few of the names turns take now.
  std::vector<std::filesystem::path> planted{temporary / ("velmor-ask-" + pid + ".png")};
  for (int n = 0; n < 4; ++n) {
    planted.push_back(temporary / ("velmor-ask-" + pid + "-" + std::to_string(n) + ".png"));
  }
  for (const std::filesystem::path& link : planted) {
    // `create_symlink` fails on a name that exists, and an earlier process with the same id may
    // have left a file there.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
  }
  std::optional<SeenPicture> seen;
  hand(assist_turn, nlohmann::json{{"prompt", "look"}, {"image", kSignature64}}.dump(), true,
       [&](const StreamRun& run, net::HttpWriter&) {
         seen = picture_of(run);
         return ok();
       });
  ASSERT_TRUE(seen.has_value());
  // The planted names do not stop the turn: it still gets a picture with the right bytes, under a
  // name that is none of theirs.
  EXPECT_EQ(seen->content, kSignature);
  for (const std::filesystem::path& link : planted) {
    EXPECT_NE(seen->path, link);
    // The link must still be a link, so the turn has neither put its picture in the link's place
    // nor removed the link when it cleaned up.
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
    // The links lie in the system's temporary folder, outside `folder`, so the test has to remove
    // them itself. `remove` takes away the link and leaves its target, which is read next.
    std::filesystem::remove(link);
  }
  EXPECT_EQ(folder.read("kept.txt"), "kept");
}

}  // namespace
}  // namespace velmor::server
