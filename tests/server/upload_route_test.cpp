// The upload route: which names it takes, and a large body stored byte for byte through the
// router under the upload limit.
#include "server/upload_route.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "net/http_peers.hpp"
#include "os/build_target.hpp"
#include "os/own_folder.hpp"
#include "os/process.hpp"
#include "platform/other_process.hpp"
#include "serve_exchange.hpp"
#include "server/serve_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server {
namespace {

namespace fs = std::filesystem;

// Built in memory and handed straight to the route, so neither the router nor its token check
// takes part. A null `purpose` leaves `for` out of the query altogether, which is not the same as
// sending it empty.
net::HttpRequest upload_request(const std::string& name, const std::string& body,
                                const char* purpose = nullptr) {
  net::HttpRequest request;
  request.method = "POST";
  request.path = "/api/upload";
  request.query["name"] = name;
  if (purpose != nullptr) request.query["for"] = purpose;
  request.body = body;
  return request;
}

// Removes the upload folder a stored file lies in.
void remove_upload_folder(const std::string& stored) {
  const fs::path folder = fs::path(stored).parent_path();
  // A fatal assertion returns from this helper at once, so a path outside this process's own
  // upload folders never reaches `remove_all`. It needs a function returning void, and it does not
  // stop the calling test.
  ASSERT_TRUE(folder.filename().string().starts_with("velmor-upload-" +
                                                     std::to_string(os::this_process_id()) + "-"));
  fs::remove_all(folder);
}

// Takes the name as the message shows it: a caller whose name holds a NUL has to write it out as
// `\0` first.
std::string refusal_for(const std::string& name) {
  return "`" + name +
         "` is not a file this takes. Send `?name=<file>.velmor`, or any file with "
         "`&for=support`: the file's own name.";
}

TEST(UploadRoute, TakesPackagesAndSupportFilesByTheirOwnNames) {
  const struct {
    // A std::string and not a C string, because a name with a NUL inside would otherwise end there
    // and test a different name.
    std::string name;
    // Null sends no `for` at all. `seat.zip` shows the three outcomes: refused without a purpose,
    // taken with `support`, refused again with `other`.
    const char* purpose;
    bool taken;
  } cases[] = {
      {"seat.velmor", nullptr, true},
      {"SEAT.VELMOR", nullptr, true},
      {"a.gym.velmor", nullptr, true},
      {"seat.zip", nullptr, false},
      {"seat.zip", "support", true},
      {"seat.zip", "other", false},
      {"sub/seat.velmor", "support", false},
      {"..", "support", false},
      {"", "support", false},
      {"seat.velmor/", nullptr, false},
      {std::string(300, 's') + ".velmor", nullptr, false},
      {"/tmp/seat.velmor", nullptr, false},
      // Cut short at the NUL by the system, or read as a path by another one.
      {std::string("a\0b.velmor", 9), nullptr, false},
      {std::string("a\0b.zip", 7), "support", false},
      {"sub\\seat.velmor", nullptr, false},
      {".", "support", false},
  };
  for (const auto& c : cases) {
    Result<std::string> stored = serve_upload(upload_request(c.name, "bytes", c.purpose));
    ASSERT_EQ(stored.ok(), c.taken) << c.name;
    if (stored.ok()) {
      // The name is kept as sent, case included: `SEAT.VELMOR` is not lowered on its way to the
      // disk.
      EXPECT_EQ(fs::path(*stored).filename(), c.name);
      EXPECT_EQ(read_file(*stored).value(), "bytes");
      // This test does not redirect the temporary folder, so each accepted case has to clear away
      // its own folder.
      remove_upload_folder(*stored);
    } else {
      std::string shown = c.name;
      // The message spells a NUL as a backslash and a zero, so the 7 bytes of the `.zip` case show
      // as 8 characters. One replacement is enough, as no case holds two.
      if (const std::size_t nul = shown.find('\0'); nul != std::string::npos) {
        shown.replace(nul, 1, "\\0");
      }
      EXPECT_EQ(stored.error().text(), refusal_for(shown));
    }
  }
  net::HttpRequest unnamed = upload_request("", "bytes");
  // With the key gone from the query, the answer has to be the one an empty name gets, and not a
  // failed lookup.
  unnamed.query.clear();
  EXPECT_EQ(serve_upload(unnamed).error().text(), refusal_for(""));
  // The name is fine here, so the empty body is what gets refused, with a message of its own.
  EXPECT_EQ(serve_upload(upload_request("seat.velmor", "")).error().text(),
            "seat.velmor arrived empty");
}

// A name Windows keeps for a device is refused there before any byte goes to the device; Linux
// holds it as any other name.
TEST(UploadRoute, NamesWindowsKeepsForDevicesAreRefusedThere) {
  // Sent with `support` so that the ending cannot be the reason for a refusal: `seat.velmor.` does
  // not end in `.velmor` and would be turned away as a package on every system.
  for (const char* name : {"NUL.velmor", "aux.velmor", "COM1.velmor", "seat.velmor."}) {
    Result<std::string> stored = serve_upload(upload_request(name, "bytes", "support"));
    if (!os::built_for_windows()) {
      ASSERT_TRUE(stored.ok()) << name;
      EXPECT_EQ(read_file(*stored).value(), "bytes");
      remove_upload_folder(*stored);
      continue;
    }
    ASSERT_FALSE(stored.ok()) << name;
    const std::string reason = std::string(name).ends_with('.')
                                   ? "ends in a dot or a space, which Windows drops"
                                   : "is reserved on Windows";
    // Looks for a fragment, not the whole text: the name in backticks, a colon, then the name
    // again with its reason. What surrounds the fragment is left open.
    EXPECT_NE(stored.error().text().find("`" + std::string(name) + "`: `" + name + "` " + reason),
              std::string::npos)
        << stored.error().text();
  }
}

TEST(UploadRoute, StoresALargeBodyWholeInAPrivateFolder) {
  std::string body(20 * 1024 * 1024, '\0');
  // The value grows by 131/128 a byte, so it skips a number now and then: byte 42 holds 42 and
  // byte 43 holds 44. The pattern repeats after 32768 bytes and not after 256, so a block lost,
  // doubled or moved by a smaller distance shows up in the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) >> 7);
  const std::string request =
      "POST /api/upload?name=big.velmor HTTP/1.1\r\nAuthorization: Bearer " +
      std::string(test::kToken) + "\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  const std::string answer = test::exchange(request);
  ASSERT_EQ(test::status_of(answer), 200) << answer.substr(0, 300);
  EXPECT_NE(answer.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos);
  const std::string stored =
      nlohmann::json::parse(test::body_of(answer)).at("path").get<std::string>();
  // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 20 MiB, as
  // EXPECT_EQ would try to.
  EXPECT_TRUE(read_file(stored).value() == body);
  // Windows keeps no permission bits.
  if (!os::built_for_windows()) {
    // The mask drops bits such as setgid that a parent folder may hand down. What is left must be
    // exactly 0700: nothing for the group or for others.
    EXPECT_EQ(fs::status(fs::path(stored).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
  }
  remove_upload_folder(stored);

  // The same refusal through the router: the route's error turns into status 400, with its text
  // under `error` in a JSON body.
  const std::string refused =
      test::exchange("POST /api/upload?name=x.zip HTTP/1.1\r\nAuthorization: Bearer " +
                     std::string(test::kToken) + "\r\nContent-Length: 1\r\n\r\nx");
  EXPECT_EQ(test::status_of(refused), 400);
  EXPECT_EQ(nlohmann::json::parse(test::body_of(refused)).at("error"), refusal_for("x.zip"));
}

// A folder named as an upload of the process `pid`, made private as the route makes its own,
// last changed `age` ago.
fs::path upload_folder(const fs::path& temp, const std::string& pid, const std::string& tail,
                       std::chrono::hours age, std::uint32_t mode = 0700) {
  // `pid` is text so that a test can also pass something that is no process id, such as `x1`.
  const fs::path folder = temp / ("velmor-upload-" + pid + "-" + tail);
  EXPECT_EQ(os::make_folder(folder, mode), 0) << folder;
  // The stream is a temporary, closed at the end of this statement. Creating the file changes the
  // folder's own time, so the folder may be dated back only after this.
  std::ofstream(folder / "seat.velmor") << "bytes";
  // Dated back only when asked: the Windows build's standard library cannot date a folder.
  if (age.count() != 0) fs::last_write_time(folder, fs::file_time_type::clock::now() - age);
  return folder;
}

TEST(UploadRoute, UploadsGoWhenTheirEditorEndsOrADayOn) {
  if (os::built_for_windows()) {
    GTEST_SKIP() << "the Windows build's standard library cannot date a folder back (it opens "
                    "the folder without backup semantics to set its time)";
  }
  const velmor::test::TempFolder temp("upload-temp");
  velmor::test::ScopedEnv env;
  // All three names are set, as systems differ in which one they read. This has to come before the
  // first upload, or the clearing would work on the machine's real temporary folder.
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env.set(name, temp.path().string());
  const std::string self = std::to_string(os::this_process_id());
  const std::string gone = "999999999";  // no process has this id

  // This process is running and an hour is under the day, so neither reason for clearing applies.
  const fs::path fresh = upload_folder(temp.path(), self, "fresh0", std::chrono::hours(1));
  // The running process's own folder, one hour past the limit: age alone has to be enough.
  const fs::path old = upload_folder(temp.path(), self, "old000", std::chrono::hours(25));
  // Brand new, so its removal can come only from the process having ended.
  const fs::path ended = upload_folder(temp.path(), gone, "ended0", std::chrono::hours(0));
  // Two days old, but `x1` is not a process id, so the name does not count as an upload's and the
  // folder stays.
  const fs::path other_name = upload_folder(temp.path(), "x1", "other0", std::chrono::hours(48));
  fs::create_directory(temp / "velmor-export-1-2");
  // A folder others may reach is not taken as ours, however old (permission bits: not on
  // Windows).
  const bool bits = !os::built_for_windows();
  // Both reasons to clear it hold, an ended process and an age of two days. The mode 0755 is the
  // one thing that keeps it.
  const fs::path open =
      bits ? upload_folder(temp.path(), gone, "open00", std::chrono::hours(48), 0755) : fs::path();

  // Every upload first clears what is stale: older than a day, or of an editor that has ended.
  Result<std::string> stored = serve_upload(upload_request("seat.velmor", "new"));
  ASSERT_TRUE(stored.ok()) << stored.error().text();
  // The file lies in a folder of its own directly under the temporary folder, which is the level
  // the clearing looks at.
  EXPECT_EQ(fs::path(*stored).parent_path().parent_path(), temp.path());
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(other_name));
  EXPECT_TRUE(fs::exists(temp / "velmor-export-1-2"));
  if (bits) {
    EXPECT_TRUE(fs::exists(open));
  }

  // The editor closing takes its own along, and only those.
  remove_own_uploads(temp.path());
  EXPECT_FALSE(fs::exists(*stored));
  // An hour old and spared by the upload above, yet removed now: closing goes by the process id
  // and not by age.
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other_name));
  if (bits) {
    EXPECT_TRUE(fs::exists(open));
  }
}

// The client hands back an upload it is done with, and only its own uploads are removed.
TEST(UploadRoute, AnUploadIsRemovedWhenTheClientIsDoneWithIt) {
  const velmor::test::TempFolder temp("upload-done-temp");
  velmor::test::ScopedEnv env;
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env.set(name, temp.path().string());
  const std::string auth = "Authorization: Bearer " + std::string(test::kToken) + "\r\n";
  const std::string answer =
      test::exchange("POST /api/upload?name=part.png&for=support HTTP/1.1\r\n" + auth +
                     "Content-Length: 3\r\n\r\nabc");
  // Fatal, because the path read from this answer is what the removals below work on.
  ASSERT_EQ(test::status_of(answer), 200) << answer;
  const std::string stored =
      nlohmann::json::parse(test::body_of(answer)).at("path").get<std::string>();
  // Made after the upload on purpose: it carries the id of an ended process, so an upload that
  // followed would clear it away.
  const fs::path other = upload_folder(temp.path(), "999999999", "other0", std::chrono::hours(0));
  const auto remove = [&](const std::string& path) {
    // The path travels inside the query, so it is percent-encoded to keep its own characters from
    // being read as part of the request.
    return test::exchange("DELETE /api/upload?path=" + percent_encode(path) + " HTTP/1.1\r\n" +
                          auth + "\r\n");
  };

  const std::string removed = remove(stored);
  EXPECT_EQ(test::status_of(removed), 200) << removed;
  // The whole folder goes, not just the file, so no empty folder stays behind.
  EXPECT_FALSE(fs::exists(fs::path(stored).parent_path()));
  // Four ways to be refused: a path already removed, a file in another process's upload folder, a
  // file directly in the temporary folder, and no path at all. They share one message, which
  // repeats the path as sent.
  for (const std::string& refused :
       {stored, (other / "seat.velmor").string(), (temp / "seat.velmor").string(), std::string()}) {
    const std::string said = remove(refused);
    EXPECT_EQ(test::status_of(said), 400) << refused;
    EXPECT_EQ(nlohmann::json::parse(test::body_of(said)).at("error"),
              "`" + refused + "` is not a file this editor took in");
  }
  EXPECT_TRUE(fs::exists(other / "seat.velmor"));
}

TEST(UploadRoute, AServerStoppedTakesItsUploadsAlong) {
  if (os::built_for_windows()) GTEST_SKIP() << "stopped through SIGTERM here";
  const velmor::test::TempFolder temp("upload-serve-temp");
  const velmor::test::TempFolder served("upload-served");
  velmor::test::ScopedEnv env;
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env.set(name, temp.path().string());
  // Port 0 lets the system pick a free port, so the address has to be read from the line the
  // server prints.
  velmor::test::ServeProcess serve{
      {"--port", "0", "--token", "t0k", "--dir", served.path().string()}};
  const velmor::test::ServedAt at = velmor::test::served_at(serve.line());
  ASSERT_FALSE(at.address.empty());
  net::Socket socket = velmor::test::connect_served(at.address);
  // This server is a process of its own, started with its own token, so the request carries `t0k`
  // and not `kToken`.
  ASSERT_TRUE(socket
                  .write_all("POST /api/upload?name=seat.velmor HTTP/1.1\r\nHost: " + at.address +
                             "\r\nAuthorization: Bearer t0k\r\nContent-Length: 3\r\n\r\nabc")
                  .ok());
  const std::string answer = net::test::read_until_closed(socket);
  ASSERT_EQ(test::status_of(answer), 200) << answer;
  const fs::path stored =
      nlohmann::json::parse(test::body_of(answer)).at("path").get<std::string>();
  // Shows the file was there before the stop; without this the last check could pass on an upload
  // that was never stored.
  ASSERT_TRUE(fs::exists(stored));
  ASSERT_TRUE(platform::ask_process_to_end(serve.pid()).ok());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The call above only asks, and the server clears its uploads while it ends. Polls every 20 ms
  // for at most 30 s, then lets the check below decide.
  while (platform::process_running(serve.pid()) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(fs::exists(stored.parent_path()));
}

// A body read from the connection as it comes, straight into the file.
TEST(UploadRoute, AStreamedBodyGoesToItsFileAndACutOneLeavesNothing) {
  const velmor::test::TempFolder temp("upload-stream-temp");
  velmor::test::ScopedEnv env;
  for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env.set(name, temp.path().string());
  // 3145745 bytes. The odd 17 keep the length from being a multiple of a round buffer size, so the
  // last read is a partial one.
  std::string body(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131) >> 7);

  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "cut short");
    net::test::HttpPeers peers = net::test::http_peers();
    net::HttpRequest head = upload_request("big.velmor", "");
    // The body in `head` is empty; this header alone tells the route how many bytes to expect from
    // the stream.
    head.headers["content-length"] = std::to_string(body.size());
    // Sends from a thread of its own, since a body this size may not fit in the connection's
    // buffers and the write would then wait for a reader. The cut run ends after 1000000 bytes.
    std::thread sender =
        net::test::send_then_end(peers.client, whole ? body : body.substr(0, 1000000));
    net::SocketHttpStream stream(peers.server);
    Result<std::string> stored =
        serve_upload_streamed(head, stream, net::Clock::now() + std::chrono::seconds(60));
    // Joined before any fatal assertion: returning with the thread still joinable would end the
    // whole test program.
    sender.join();
    if (whole) {
      ASSERT_TRUE(stored.ok()) << stored.error().text();
      EXPECT_TRUE(read_file(*stored).value() == body);
      remove_upload_folder(*stored);
    } else {
      ASSERT_FALSE(stored.ok());
      // Names the bytes that came and the bytes announced, here 1000000 of 3145745.
      EXPECT_EQ(stored.error().text(), "big.velmor arrived cut short: 1000000 of " +
                                           std::to_string(body.size()) + " bytes");
    }
    // After the whole run the folder is empty because the helper removed the upload. After the cut
    // one the route itself has to have removed both the partial file and its folder.
    EXPECT_TRUE(fs::is_empty(temp.path()));
  }
  net::HttpRequest empty = upload_request("seat.velmor", "");
  net::test::HttpPeers peers = net::test::http_peers();
  net::SocketHttpStream stream(peers.server);
  // No length is announced, nobody sends, and the deadline is already now. The answer still has to
  // be the one for an empty body, not one about time running out.
  EXPECT_EQ(serve_upload_streamed(empty, stream, net::Clock::now()).error().text(),
            "seat.velmor arrived empty");
}

}  // namespace
}  // namespace velmor::server
