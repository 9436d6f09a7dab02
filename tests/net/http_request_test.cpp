// The decoders of a request's parts: the query, percent-encoding and cookies.
#include "net/http_request.hpp"

#include <gtest/gtest.h>

namespace velmor::net {
namespace {

TEST(HttpQuery, PiecesWithoutEqualsAreDroppedAndLaterNamesWin) {
  struct Case {
    const char* query;
    TextMap expected;
  };
  const Case cases[] = {
      {"a=1&a=2", {{"a", "2"}}},
      {"flag&b=", {{"b", ""}}},
      {"a=1=2", {{"a", "1=2"}}},
      {"=x", {{"", "x"}}},
      {"&&", {}},
      {"n%61me=v+w", {{"name", "v w"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    TextMap query;
    parse_query(c.query, query);
    EXPECT_EQ(query, c.expected);
  }
}

TEST(HttpUrlDecode, PercentWithTwoHexDigitsIsAByteAndAnyOtherPercentStays) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a+b", "a b"},          {"%41", "A"},   {"%6a%6A", "jj"}, {"%C3%A9", "\xc3\xa9"},
      {"%FF", "\xef\xbf\xbd"}, {"x%4", "x%4"}, {"x%", "x%"},     {"%zz1", "%zz1"},
      {"%%41", "%A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(url_decode(c.in), c.out);
  }
}

TEST(HttpCookie, TheFirstPieceOfThatExactNameGivesItsTrimmedValue) {
  HttpRequest request;
  request.headers["cookie"] = "a=1; velmor_token = abc ;junk; velmor_token=later";
  EXPECT_EQ(cookie_value(request, "velmor_token"), "abc");
  EXPECT_EQ(cookie_value(request, "a"), "1");
  EXPECT_EQ(cookie_value(request, "Velmor_token"), std::nullopt);
  EXPECT_EQ(cookie_value(request, "junk"), std::nullopt);
  EXPECT_EQ(cookie_value(HttpRequest{}, "a"), std::nullopt);
}

}  // namespace
}  // namespace velmor::net
