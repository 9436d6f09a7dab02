// How much an Accept-Encoding header wants a coding: q-values, "*", "identity" and headers that
// are not well formed.
#include "net/accept_encoding.hpp"

#include <gtest/gtest.h>

#include "net/http_request.hpp"

namespace velmor::net {
namespace {

TEST(AcceptEncoding, WeighsEachCodingByItsOwnEntryThenTheStarThenNothing) {
  struct Case {
    const char* header;
    const char* coding;
    int weight;
  };
  const Case cases[] = {
      {"gzip, deflate, br", "gzip", 1000},
      {"gzip, deflate, br", "br", 1000},
      {"gzip, deflate", "br", 0},
      {"GZip;Q=0.5", "gzip", 500},
      {"x-gzip", "gzip", 1000},
      {"gzip ; q = 0.25 , br;q=1.000", "gzip", 250},
      {"gzip ; q = 0.25 , br;q=1.000", "br", 1000},
      {"gzip;q=0", "gzip", 0},
      {"gzip;q=0.000", "gzip", 0},
      {"*", "br", 1000},
      {"*;q=0.3, gzip", "br", 300},
      {"*;q=0.3, br;q=0", "br", 0},
      // q-values HTTP does not allow count as a refusal.
      {"gzip;q=1.5", "gzip", 0},
      {"gzip;q=0.1234", "gzip", 0},
      {"gzip;q=-1", "gzip", 0},
      {"gzip;q=", "gzip", 0},
      {"gzip;q=abc", "gzip", 0},
      // Plain bytes are acceptable unless they are ruled out by name or by the star, and come
      // after every coding named when they are not named themselves.
      {"", "identity", 1},
      {"gzip;q=0.1", "identity", 1},
      {"identity;q=0, gzip", "identity", 0},
      {"*;q=0", "identity", 0},
      {"*;q=0.4", "identity", 400},
      {"*;q=0, identity;q=0.5", "identity", 500},
      {",,, ,", "gzip", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header) + " / " + c.coding);
    EXPECT_EQ(coding_weight(c.header, c.coding), c.weight);
  }
}

TEST(HttpKeepAlive, OnlyAConnectionHeaderNamingKeepAliveAndNotCloseKeepsTheConnection) {
  struct Case {
    const char* header;  // null: no Connection header
    bool keep;
  };
  const Case cases[] = {
      {nullptr, false},
      {"keep-alive", true},
      {"Keep-Alive", true},
      {"close", false},
      {"keep-alive, close", false},
      {"Upgrade, keep-alive", true},
      {"upgrade", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header == nullptr ? "(none)" : c.header);
    HttpRequest request;
    if (c.header != nullptr) request.headers["connection"] = c.header;
    EXPECT_EQ(asks_keep_alive(request), c.keep);
  }
}

}  // namespace
}  // namespace velmor::net
