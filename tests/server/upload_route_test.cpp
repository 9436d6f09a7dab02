// The upload route: which names it takes, and a large body stored byte for byte through the
// router under the upload limit.
#include "server/upload_route.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "os/build_target.hpp"
#include "os/process.hpp"
#include "serve_exchange.hpp"

namespace velmor::server {
namespace {

namespace fs = std::filesystem;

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
void remove_upload(const std::string& stored) {
  const fs::path folder = fs::path(stored).parent_path();
  ASSERT_TRUE(folder.filename().string().starts_with("velmor-upload-" +
                                                     std::to_string(os::this_process_id()) + "-"));
  fs::remove_all(folder);
}

std::string refusal_for(const std::string& name) {
  return "`" + name +
         "` is not a file this takes. Send `?name=<file>.velmor`, or any file with "
         "`&for=support`: the file's own name.";
}

TEST(UploadRoute, TakesPackagesAndSupportFilesByTheirOwnNames) {
  const struct {
    std::string name;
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
      EXPECT_EQ(fs::path(*stored).filename(), c.name);
      EXPECT_EQ(read_file(*stored).value(), "bytes");
      remove_upload(*stored);
    } else {
      std::string shown = c.name;
      if (const std::size_t nul = shown.find('\0'); nul != std::string::npos) {
        shown.replace(nul, 1, "\\0");
      }
      EXPECT_EQ(stored.error().text(), refusal_for(shown));
    }
  }
  net::HttpRequest unnamed = upload_request("", "bytes");
  unnamed.query.clear();
  EXPECT_EQ(serve_upload(unnamed).error().text(), refusal_for(""));
  EXPECT_EQ(serve_upload(upload_request("seat.velmor", "")).error().text(),
            "seat.velmor arrived empty");
}

TEST(UploadRoute, StoresALargeBodyWholeInAPrivateFolder) {
  std::string body(20 * 1024 * 1024, '\0');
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
  EXPECT_TRUE(read_file(stored).value() == body);
  // Windows keeps no permission bits.
  if (!os::built_for_windows()) {
    EXPECT_EQ(fs::status(fs::path(stored).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
  }
  remove_upload(stored);

  const std::string refused =
      test::exchange("POST /api/upload?name=x.zip HTTP/1.1\r\nAuthorization: Bearer " +
                     std::string(test::kToken) + "\r\nContent-Length: 1\r\n\r\nx");
  EXPECT_EQ(test::status_of(refused), 400);
  EXPECT_EQ(nlohmann::json::parse(test::body_of(refused)).at("error"), refusal_for("x.zip"));
}

}  // namespace
}  // namespace velmor::server
