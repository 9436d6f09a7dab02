// Reading requests from real loopback connections: the request line, the query and headers, the
// body framing and its limits, and the bounds of the head.
#include "net/http_reader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/http_peers.hpp"

namespace velmor::net {
namespace {

using namespace std::chrono_literals;
using test::http_peers;
using test::send_then_end;

// The client's thread writes and then ends its side while this one reads, so a reader that wants
// more than `bytes` meets the end of the stream instead of waiting. Input that the reader refuses
// early should be small: whatever it leaves unread has to fit the socket buffers, or the writing
// thread may not finish and the join would hang.
Result<HttpRequest> read_sent(const std::string& bytes, const UploadRule& rule = {},
                              const HttpHeadLimits& limits = {}) {
  test::HttpPeers peers = http_peers();
  std::thread client = send_then_end(peers.client, bytes);
  SocketHttpStream stream(peers.server);
  Result<HttpRequest> request = read_http_request(stream, rule, limits);
  // The thread holds a reference to `peers.client`, so it has to end before `peers` goes out of
  // scope.
  client.join();
  return request;
}

TEST(HttpReader, ReadsTheRequestLineQueryHeadersAndBody) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string method, path;
    TextMap query, headers;
    std::string body;
  };
  // The query turns both `%20` and `+` into a space, so `a%20b+c` becomes `a b c`, while the path
  // keeps `%2F`. Of `helloMORE` only the five announced bytes become the body.
  const Case cases[] = {
      {"query decoded, path not",
       "GET /api/thumb?path=a%20b+c&v=2 HTTP/1.1\r\n\r\n",
       "GET",
       "/api/thumb",
       {{"path", "a b c"}, {"v", "2"}},
       {},
       ""},
      {"percent kept in path",
       "GET /docs%2Findex.html HTTP/1.1\r\n\r\n",
       "GET",
       "/docs%2Findex.html",
       {},
       {},
       ""},
      {"tabs and no-break space split the line; extra words dropped",
       "post\t/x\xc2\xa0HTTP/1.1 more\r\n\r\n",
       "post",
       "/x",
       {},
       {},
       ""},
      {"later header wins, empty value, name trimmed and lower-cased",
       "GET / HTTP/1.1\r\nContent-Type: a\r\nContent-Type: b\r\nX-Empty:\r\nX-Mixed-CASE :  v  "
       "\r\nno colon here\r\n\r\n",
       "GET",
       "/",
       {},
       {{"content-type", "b"}, {"x-empty", ""}, {"x-mixed-case", "v"}},
       ""},
      {"body framed by Content-Length",
       "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloMORE",
       "POST",
       "/a",
       {},
       {{"content-length", "5"}},
       "hello"},
      {"a bare line feed ends lines too",
       "GET /b HTTP/1.1\nHost: h\n\n",
       "GET",
       "/b",
       {},
       {{"host", "h"}},
       ""},
      {"empty connection", "", "", "", {}, {}, ""},
      {"stream ends inside the head",
       "GET /c HTTP/1.1\r\nHost: h",
       "GET",
       "/c",
       {},
       {{"host", "h"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<HttpRequest> request = read_sent(c.bytes);
    // A connection that sends nothing, and one that ends inside the head, also count as read: a
    // caller sees an empty method or the headers so far, not an error.
    ASSERT_TRUE(request.ok()) << request.error().text();
    EXPECT_EQ(request->method, c.method);
    EXPECT_EQ(request->path, c.path);
    EXPECT_EQ(request->query, c.query);
    EXPECT_EQ(request->headers, c.headers);
    EXPECT_EQ(request->body, c.body);
    // Every body in the table is ASCII, so its text must equal its bytes.
    EXPECT_EQ(request->text, c.body);
  }
}

TEST(HttpReader, AContentLengthOfAnythingButDigitsGivesAnEmptyBody) {
  // The last value is 2^64, one more than 64 bits hold, so an overflowing length is treated like
  // one with letters or a sign.
  for (const char* length : {"abc", "-1", "+5", "", "18446744073709551616"}) {
    SCOPED_TRACE(length);
    const Result<HttpRequest> request =
        read_sent(std::string("POST / HTTP/1.1\r\nContent-Length: ") + length + "\r\n\r\nhello");
    ASSERT_TRUE(request.ok()) << request.error().text();
    // The request still succeeds, and the `hello` that was sent is not taken as its body.
    EXPECT_EQ(request->body, "");
  }
}

TEST(HttpReader, TheBodyIsTextWithInvalidUtf8Replaced) {
  // The literal is split because `b` is a hex digit and would otherwise be read as part of the
  // `\xff` escape.
  const Result<HttpRequest> request = read_sent(
      "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\na\xff"
      "b");
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request->body,
            "a\xff"
            "b");
  // The bytes ef bf bd are U+FFFD, the replacement character: the one bad byte becomes three in
  // the text, while the body keeps it as it came.
  EXPECT_EQ(request->text,
            "a\xef\xbf\xbd"
            "b");
}

TEST(HttpReader, AStreamThatEndsInsideTheBodyFails) {
  // Five bytes are announced and three come before the end of the stream. Unlike a head cut short,
  // this is an error, and it is told apart from a timeout.
  const Result<HttpRequest> request = read_sent("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc");
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(failure_of(request.error()), IoFailure::Ended);
}

TEST(HttpReader, TheHeadAloneTakesNoBodyAndNeverWaitsForOne) {
  test::HttpPeers peers = http_peers();
  // The body is announced and never sent: reading it would wait.
  ASSERT_TRUE(peers.client.write_all("POST /p?a=1 HTTP/1.1\r\nContent-Length: 9\r\n\r\n").ok());
  SocketHttpStream stream(peers.server);
  const Result<HttpRequest> head = read_http_head(stream);
  ASSERT_TRUE(head.ok()) << head.error().text();
  EXPECT_EQ(head->method, "POST");
  EXPECT_EQ(head->path, "/p");
  EXPECT_EQ(head->query, (TextMap{{"a", "1"}}));
  EXPECT_EQ(head->headers, (TextMap{{"content-length", "9"}}));
  EXPECT_EQ(head->body, "");
}

// Without the body only the announcement is sent, which lets a test name a length of gigabytes
// without allocating it.
std::string body_request(std::uint64_t length, bool with_body) {
  std::string bytes = "POST /up HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  if (with_body) bytes.append(static_cast<std::size_t>(length), 'x');
  return bytes;
}

TEST(HttpReader, TheBodyLimitItselfIsReadAndOneByteMoreIsRefusedUnlessTheUploadRuleHolds) {
  const Result<HttpRequest> at_limit = read_sent(body_request(BODY_LIMIT, true));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error().text();
  EXPECT_EQ(at_limit->body.size(), BODY_LIMIT);

  // Refused from the head alone: the client sends no body byte.
  const Result<HttpRequest> over = read_sent(body_request(BODY_LIMIT + 1, false));
  ASSERT_FALSE(over.ok());
  // 16777217 is 16 MiB plus one, the first length over the limit.
  EXPECT_EQ(over.error().text(), "a request body of 16777217 bytes is over the limit");

  // Counts the calls of the rule, which must be asked once per request. The rule reads the method,
  // path and headers, so it can only run once the head is parsed.
  int asked = 0;
  const UploadRule rule = [&asked](const HttpRequest& request) {
    ++asked;
    return request.method == "POST" && request.path == "/up" &&
           request.headers.contains("content-length");
  };
  const Result<HttpRequest> upload = read_sent(body_request(BODY_LIMIT + 1, true), rule);
  ASSERT_TRUE(upload.ok()) << upload.error().text();
  EXPECT_EQ(upload->body.size(), BODY_LIMIT + 1);
  EXPECT_EQ(upload->text, "") << "an upload is held once, as bytes";
  EXPECT_EQ(asked, 1);

  // The rule raises the limit but does not remove it: 2147483649 is 2 GiB plus one. This asks the
  // rule again, so the count is checked before it.
  const Result<HttpRequest> over_upload = read_sent(body_request(UPLOAD_LIMIT + 1, false), rule);
  ASSERT_FALSE(over_upload.ok());
  EXPECT_EQ(over_upload.error().text(), "a request body of 2147483649 bytes is over the limit");
}

TEST(HttpReader, TheHeadIsBoundedInLineLengthHeaderCountAndTime) {
  // The fixed part of the line is 13 characters, so the target has 8179 and the line comes to
  // exactly 8192, its line ending not counted. In the header case, `X: ` and 8190 more make 8193.
  const std::string long_target(8192 - std::string("GET  HTTP/1.1").size(), 'a');
  // Each header gets its own name, so none replaces another and the count of lines is also the
  // count of headers.
  const auto headers = [](int count) {
    std::string bytes = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < count; ++i) bytes += "X-" + std::to_string(i) + ": v\r\n";
    return bytes + "\r\n";
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool read;
  };
  const Case cases[] = {
      {"request line of 8 KiB", "GET " + long_target + " HTTP/1.1\r\n\r\n", true},
      {"request line of 8 KiB and one byte", "GET " + long_target + "a HTTP/1.1\r\n\r\n", false},
      {"header line of 8 KiB and one byte",
       "GET / HTTP/1.1\r\nX: " + std::string(8190, 'v') + "\r\n\r\n", false},
      {"100 headers", headers(100), true},
      {"101 headers", headers(101), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_sent(c.bytes).ok(), c.read);
  }

  // A peer that starts a line and then says nothing is let go when the head's time is up.
  test::HttpPeers peers = http_peers();
  ASSERT_TRUE(peers.client.write_all("GET / HT").ok());
  SocketHttpStream stream(peers.server);
  // The client's side stays open here, so only the time limit can end the read; had it closed, the
  // partial line would pass as a head cut short.
  const Result<HttpRequest> silent =
      read_http_request(stream, {}, HttpHeadLimits{.head_time = 200ms});
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(failure_of(silent.error()), IoFailure::TimedOut);
}

TEST(HttpReader, ABodyGrowsAsItComesAndFailsWhenItFallsBehindItsPace) {
  struct Case {
    const char* name;
    BodyPace pace;
  };
  // In the first case no byte comes for 200 ms. In the second, 16 MiB at 2^30 bytes per second
  // takes about 16 ms, so the grace is nearly all the time the body gets.
  const Case cases[] = {
      {"a read that waits too long", BodyPace{.idle = 200ms}},
      {"the whole body late", BodyPace{.grace = 200ms, .min_bytes_per_second = 1u << 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::HttpPeers peers = http_peers();
    // 16 MiB announced, ten bytes sent.
    ASSERT_TRUE(peers.client.write_all(body_request(BODY_LIMIT, false) + "0123456789").ok());
    SocketHttpStream stream(peers.server);
    HttpRequestReader reader(stream);
    // Head and body are read in separate steps so that the request is still at hand after the body
    // fails.
    Result<HttpRequest> request = reader.read_head(HttpHeadLimits{});
    ASSERT_TRUE(request.ok()) << request.error().text();
    const Status body = reader.read_body(*request, BODY_LIMIT, c.pace, false);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(failure_of(body.error()), IoFailure::TimedOut);
    // The bytes that came before the failure stay in the request.
    EXPECT_EQ(request->body, "0123456789");
    // Never made as large as announced before the bytes came.
    EXPECT_LT(request->body.capacity(), std::size_t{1} << 20);
  }
}

TEST(HttpReader, ABodyLeftToTheRouteGivesTheBytesReadWithTheHeadThenTheRestOfTheStream) {
  test::HttpPeers peers = http_peers();
  const std::string head = "POST /api/upload HTTP/1.1\r\nContent-Length: 20\r\n\r\n";
  ASSERT_TRUE(peers.client.write_all(head + "0123456789").ok());
  SocketHttpStream stream(peers.server);
  HttpRequestReader reader(stream);
  Result<HttpRequest> request = reader.read_head(HttpHeadLimits{});
  ASSERT_TRUE(request.ok()) << request.error().text();
  // A refusal uses up nothing: the same reader and request are asked again below with a limit that
  // fits.
  EXPECT_EQ(reader.leave_body(*request, 19, BodyPace{}).error().text(),
            "a request body of 20 bytes is over the limit");
  Result<LeftBody> left = reader.leave_body(*request, 20, BodyPace{.grace = 60s});
  ASSERT_TRUE(left.ok()) << left.error().text();
  // The other ten bytes are not sent yet, so this also shows that leaving the body does not wait
  // for them.
  EXPECT_EQ(left->start, "0123456789");
  EXPECT_TRUE(request->body.empty());
  // The deadline is the 60 s of grace plus a little for 20 bytes at the default pace; two seconds
  // leave room for that.
  EXPECT_LT(left->until, Clock::now() + 62s);

  ASSERT_TRUE(peers.client.write_all("abcdefghij").ok());
  PrefixedHttpStream body(left->start, stream);
  std::string read;
  // The loop stops at the announced 20 bytes, since the client keeps its side open and a further
  // read would wait for the deadline.
  while (read.size() < 20) {
    // Seven does not divide ten, so the pieces do not line up with the join between the bytes
    // already read and the socket.
    char piece[7];
    const Result<std::size_t> got = body.read_some(piece, sizeof piece, left->until);
    ASSERT_TRUE(got.ok() && *got > 0);
    read.append(piece, *got);
  }
  EXPECT_EQ(read, "0123456789abcdefghij");
}

}  // namespace
}  // namespace velmor::net
