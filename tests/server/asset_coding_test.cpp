// An asset with compressed copies, answered by the router: the copy the request's Accept-Encoding
// weighs highest, with Content-Encoding and Vary, and the plain bytes for a client that takes no
// copy; an asset without copies is answered exactly as before (see router_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "server/asset_table.hpp"
#include "server/serve_exchange.hpp"

namespace velmor::server {
namespace {

using test::body_of;
using test::exchange;
using test::kToken;
using test::status_of;

// Sorted by name, as a built table is.
constexpr Asset kCodedAssets[] = {
    {"assets/app-1a2b.js", "text/javascript; charset=utf-8", "plain js", "gzip js", "brotli js"},
    {"assets/gzip-only-3c4d.css", "text/css; charset=utf-8", "plain css", "gzip css", {}},
    {"index.html", "text/html; charset=utf-8", "plain page", "gzip page", "brotli page"},
};

std::string get_coded(const std::string& target, const std::string& headers) {
  return exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:7373\r\nCookie: velmor_token=" +
                      kToken + "\r\n" + headers + "\r\n",
                  test::fixture_state(), test::fixture_services(kCodedAssets));
}

// The head's line that starts with `name`, without its line end; empty when there is none.
std::string answer_line(const std::string& answer, const std::string& name) {
  const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
  const std::size_t at = head.find("\r\n" + name);
  if (at == std::string::npos) return "";
  return head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
}

TEST(ServeRouter, AnAssetsCopyIsChosenByTheRequestsAcceptEncoding) {
  struct Case {
    const char* accept;  // null: no Accept-Encoding header
    const char* target;
    const char* body;
    const char* coding;  // null: no Content-Encoding
  };
  const Case cases[] = {
      {nullptr, "/assets/app-1a2b.js", "plain js", nullptr},
      {"gzip, deflate", "/assets/app-1a2b.js", "gzip js", "gzip"},
      {"gzip, deflate, br, zstd", "/assets/app-1a2b.js", "brotli js", "br"},
      {"br;q=0, gzip", "/assets/app-1a2b.js", "gzip js", "gzip"},
      {"gzip;q=0.4, br;q=0.8", "/assets/app-1a2b.js", "brotli js", "br"},
      {"gzip;q=0", "/assets/app-1a2b.js", "plain js", nullptr},
      {"identity", "/assets/app-1a2b.js", "plain js", nullptr},
      {"", "/assets/app-1a2b.js", "plain js", nullptr},
      {"*", "/assets/app-1a2b.js", "brotli js", "br"},
      {"*;q=0", "/assets/app-1a2b.js", "plain js", nullptr},
      // The plain bytes are wanted more than a copy.
      {"gzip;q=0.5, identity", "/assets/app-1a2b.js", "plain js", nullptr},
      {"*;q=0.5, gzip;q=0.2", "/assets/app-1a2b.js", "brotli js", "br"},
      {"gzip;q=0.2, *;q=0.5, br;q=0", "/assets/app-1a2b.js", "plain js", nullptr},
      {"identity;q=0, gzip;q=0.1", "/assets/app-1a2b.js", "gzip js", "gzip"},
      // A coding the asset has no copy in is passed over.
      {"br", "/assets/gzip-only-3c4d.css", "plain css", nullptr},
      {"br, gzip", "/assets/gzip-only-3c4d.css", "gzip css", "gzip"},
      {"gzip, br", "/", "brotli page", "br"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " with " + (c.accept ? c.accept : "(none)"));
    const std::string answer =
        get_coded(c.target, c.accept ? std::string("Accept-Encoding: ") + c.accept + "\r\n" : "");
    ASSERT_EQ(status_of(answer), 200);
    EXPECT_EQ(body_of(answer), c.body);
    EXPECT_EQ(answer_line(answer, "Content-Length: "),
              "Content-Length: " + std::to_string(std::string(c.body).size()));
    EXPECT_EQ(answer_line(answer, "Content-Encoding: "),
              c.coding ? std::string("Content-Encoding: ") + c.coding : "");
    // Caches keep one answer per Accept-Encoding, whichever was sent.
    EXPECT_EQ(answer_line(answer, "Vary: "), "Vary: Accept-Encoding");
    EXPECT_EQ(answer_line(answer, "Connection: "), "Connection: close");
  }
}

TEST(ServeRouter, CodedAssetsKeepTheirCacheLines) {
  EXPECT_EQ(
      answer_line(get_coded("/assets/app-1a2b.js", "Accept-Encoding: gzip\r\n"), "Cache-Control: "),
      "Cache-Control: private, max-age=31536000, immutable");
  EXPECT_EQ(answer_line(get_coded("/", "Accept-Encoding: gzip\r\n"), "Cache-Control: "),
            "Cache-Control: private, no-cache");
}

}  // namespace
}  // namespace velmor::server
