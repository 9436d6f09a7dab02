// The connection handler end to end on loopback: refusals byte for byte, the token's sources and
// the cookie's reach, the origin check, asset lookup with its cache lines, routing by exact
// method and path, the health answer, and the bounds of reading.
#include "server/router.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "os/build_target.hpp"
#include "server/host_check.hpp"
#include "server/serve_exchange.hpp"
#include "server/token_check.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;
using test::body_of;
using test::exchange;
using test::kToken;
using test::status_of;

// Each request header constant ends with its own CRLF, so tests can join them freely and finish
// the head with one more CRLF. kToken is a compile-time constant, so building strings from it
// during static initialization depends on no other file's order.
const std::string kBearer = std::string("Authorization: Bearer ") + kToken + "\r\n";
const std::string kCookie = std::string("Cookie: velmor_token=") + kToken + "\r\n";
// This is what the server sends, as a whole line with its attributes and CRLF, so a comparison
// also catches a lost HttpOnly or a changed SameSite. kCookie above is the client's side of the
// same cookie.
const std::string kCookieLine =
    std::string("Set-Cookie: velmor_token=") + kToken + "; Path=/; HttpOnly; SameSite=Strict\r\n";
// 31536000 seconds is 365 days of 86400 seconds. A browser may reuse such an answer that long
// without asking again, so the line suits only files whose content stays the same under one name.
constexpr const char* kImmutable = "Cache-Control: private, max-age=31536000, immutable\r\n";
// In HTTP, no-cache still lets a browser store the answer but makes it check with the server
// before reuse. The no-store expected on refusals and on the health answer forbids keeping it at
// all.
constexpr const char* kNoCache = "Cache-Control: private, no-cache\r\n";

// The request always carries a Host that the fixture's loopback state accepts, so a test using
// this sees neither a host refusal nor the missing-Host path. Extra headers must each end with
// CRLF, because only the closing blank line is added here.
std::string get(const std::string& target, const std::string& headers = "") {
  return exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:7373\r\n" + headers + "\r\n");
}

// Whole answers are compared, so the order of header lines, the reason phrase and the byte count
// are all part of the contract. Rewording a message means changing its Content-Length too: "bad
// request" is 11 bytes and the /mcp text 21. HEAD gets no special treatment: its 404 has a body
// like the others. The last request announces 5 body bytes but sends 2 before the client's side
// ends, so it can never be read whole.
TEST(ServeRouter, RefusalsAreExactAnswers) {
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"no token", "GET / HTTP/1.1\r\n\r\n",
       "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 123\r\n"
       "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
       R"({"error":"no token","how":"`Authorization: Bearer <token>` or `?token=<token>`. )"
       R"(`velmor serve` prints the URL with it in."})"},
      {"no route", "HEAD / HTTP/1.1\r\n" + kBearer + "\r\n",
       "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 27\r\n"
       "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
       R"({"error":"no route HEAD /"})"},
      {"mcp by GET", "GET /mcp HTTP/1.1\r\n" + kBearer + "\r\n",
       "HTTP/1.1 405 Error\r\nContent-Type: text/plain\r\nContent-Length: 21\r\n"
       "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
       "POST JSON-RPC to /mcp"},
      {"unreadable request",
       "POST /api/verb HTTP/1.1\r\n" + kBearer + "Content-Length: 5\r\n\r\nab",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n"
       "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
       "bad request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange(c.request), c.answer);
  }
}

// Sources are tried in the order bearer header, query, cookie, and the first one present settles
// the matter: a wrong or empty one is not rescued by a right one after it. The cookie alone opens
// a plain GET, but a POST or the WebSocket upgrade also needs an Origin that matches the request's
// Host, since browsers attach cookies to requests that other pages start.
TEST(ServeTokens, TheFirstSourcePresentDecidesAndTheCookieChangesNothingForAnotherPage) {
  const std::string token = kToken;
  // This is 31 of the token's 32 characters. Alone it tests a length mismatch; with "x" added it
  // is 32 characters again, so that case can fail only on content.
  const std::string shorter = token.substr(1);
  const std::string own_host = "Host: 127.0.0.1:7373\r\n";
  const std::string own_origin = "Origin: http://127.0.0.1:7373\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // For the POST and upgrade cases the status tells how far the request came: 401 means the token
  // check stopped it, while 400 means it passed and the route itself refused an empty verb body or
  // an incomplete WebSocket handshake.
  const Case cases[] = {
      {"bearer", "GET /api/health HTTP/1.1\r\n" + kBearer + "\r\n", 200},
      {"query", "GET /api/health?token=" + token + " HTTP/1.1\r\n\r\n", 200},
      {"cookie on a GET", "GET /api/health HTTP/1.1\r\n" + kCookie + "\r\n", 200},
      {"small-b bearer is no bearer: the query is tried",
       "GET /api/health?token=" + token + " HTTP/1.1\r\nAuthorization: bearer " + token +
           "\r\n\r\n",
       200},
      {"wrong bearer with the right query",
       "GET /api/health?token=" + token + " HTTP/1.1\r\nAuthorization: Bearer x\r\n\r\n", 401},
      {"empty query before the right cookie",
       "GET /favicon.svg?token= HTTP/1.1\r\n" + kCookie + "\r\n", 401},
      {"wrong query before the right cookie",
       "GET /favicon.svg?token=" + shorter + "x HTTP/1.1\r\n" + kCookie + "\r\n", 401},
      {"one shorter", "GET /api/health?token=" + shorter + " HTTP/1.1\r\n\r\n", 401},
      {"one longer", "GET /api/health?token=" + token + "0 HTTP/1.1\r\n\r\n", 401},
      {"cookie alone on a POST", "POST /api/verb HTTP/1.1\r\n" + kCookie + "\r\n", 401},
      {"cookie alone on the upgrade",
       "GET /api/ws HTTP/1.1\r\nUpgrade: websocket\r\n" + kCookie + "\r\n", 401},
      {"cookie on a POST with an empty origin",
       "POST /api/verb HTTP/1.1\r\n" + own_host + "Origin:\r\n" + kCookie + "\r\n", 401},
      {"cookie on a POST from another port",
       "POST /api/verb HTTP/1.1\r\n" + own_host + "Origin: http://127.0.0.1:8080\r\n" + kCookie +
           "\r\n",
       401},
      // A tab of this server opened without the token in its address.
      {"cookie on a POST from this server's page",
       "POST /api/verb HTTP/1.1\r\n" + own_host + own_origin + kCookie + "\r\n", 400},
      {"cookie on the upgrade from this server's page",
       "GET /api/ws HTTP/1.1\r\n" + own_host + own_origin + kCookie + "\r\n", 400},
      // Past the check, the verb route refuses the empty body.
      {"bearer on a POST passes the check", "POST /api/verb HTTP/1.1\r\n" + kBearer + "\r\n", 400},
      {"query on the upgrade passes the check", "GET /api/ws?token=" + token + " HTTP/1.1\r\n\r\n",
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status_of(exchange(c.request)), c.status);
  }
}

TEST(ServeTokens, ARequestFromAnotherSiteIsForbidden) {
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const std::string host = "Host: 127.0.0.1:7373\r\n";
  const Case cases[] = {
      {"own origin",
       "GET /api/health HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:7373\r\n" + kCookie +
           "\r\n",
       200},
      {"empty origin", "GET /api/health HTTP/1.1\r\n" + host + "Origin:\r\n" + kCookie + "\r\n",
       200},
      {"another port on a GET",
       "GET /api/health HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:8080\r\n" + kCookie +
           "\r\n",
       403},
      {"another site on a POST",
       "POST /api/verb HTTP/1.1\r\n" + host + "Origin: https://example.com\r\n" + kBearer + "\r\n",
       403},
      {"a name for the address",
       "GET /api/health HTTP/1.1\r\n" + host + "Origin: http://localhost:7373\r\n" + kBearer +
           "\r\n",
       403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = exchange(c.request);
    EXPECT_EQ(status_of(answer), c.status);
    if (c.status == 403) {
      EXPECT_EQ(body_of(answer), R"({"error":"a request from another site"})");
    }
  }
}

// A page of another site whose name was pointed at this computer sends its own name as the host.
TEST(ServeTokens, ARequestForAnotherNameIsForbidden) {
  // Three ways of listening: on loopback only, on every interface, and on one network address. The
  // host check depends on which it is, so each name in the table has an expected result for each
  // state.
  const ServeState loopback{kToken, "/srv", true, "127.0.0.1"};
  const ServeState everywhere{kToken, "/srv", false, "0.0.0.0"};
  const ServeState one_card{kToken, "/srv", false, "192.168.1.5"};
  struct Case {
    const char* host;
    bool on_loopback;
    bool everywhere;
    bool one_card;
  };
  const Case cases[] = {
      {"127.0.0.1:7373", true, true, true},
      {"127.0.0.2", true, true, true},
      {"LocalHost:7373", true, true, true},
      {"[::1]:7373", true, true, true},
      {"192.168.1.5:7373", false, true, true},
      {"10.0.0.9:7373", false, true, false},
      {"vision-pc:7373", false, true, true},
      {"Vision-PC.plant.example", false, true, true},
      {"attacker.example:7373", false, false, false},
      {"localhost.attacker.example", false, false, false},
      {"vision-pcx.example", false, false, false},
      {"127.0.0.1.attacker.example", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(host_names_this_server(c.host, loopback, "vision-pc"), c.on_loopback);
    EXPECT_EQ(host_names_this_server(c.host, everywhere, "vision-pc"), c.everywhere);
    EXPECT_EQ(host_names_this_server(c.host, one_card, "vision-pc"), c.one_card);
  }
  // The bearer token is right here, so the 403 shows that the handler applies the host check even
  // to a request holding the token. The second exchange changes only the host, to localhost, and
  // gets through.
  const std::string answer = exchange(
      "GET /api/health HTTP/1.1\r\nHost: attacker.example:7373\r\n" + std::string(kBearer) + "\r\n",
      loopback);
  EXPECT_EQ(status_of(answer), 403);
  EXPECT_EQ(body_of(answer),
            R"({"error":"a request for another name than this server's","how":"Open the editor at )"
            R"(the address `velmor serve` printed."})");
  EXPECT_EQ(status_of(exchange("GET /api/health HTTP/1.1\r\nHost: localhost:7373\r\n" +
                                   std::string(kBearer) + "\r\n",
                               loopback)),
            200);
}

// The cookie goes with each request, so authorisation never varies and the Set-Cookie line depends
// only on the token being in the query: the script without it gets no line, the stylesheet with it
// does. Paths are normalised before lookup: extra leading slashes are dropped, and /docs and
// /docs/ both give docs/index.html.
TEST(ServeRouter, AssetsAreFoundByPathWithTheirTypesAndCacheLines) {
  struct Case {
    std::string target;
    std::string name;  // the asset answered
    bool cookie_line;
  };
  const std::string query = std::string("?token=") + kToken;
  const Case cases[] = {
      {"/" + query, "index.html", true},
      {"/assets/app-3f2a91.js", "assets/app-3f2a91.js", false},
      {"/assets/app-3f2a91.css" + query, "assets/app-3f2a91.css", true},
      {"//favicon.svg", "favicon.svg", false},
      {"/docs", "docs/index.html", false},
      {"/docs/", "docs/index.html", false},
      {"/docs/index.html", "docs/index.html", false},
      {"/docs/md/start.md", "docs/md/start.md", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Asset* asset = find_asset(test::fixture_assets(), c.name);
    // This must stop the test rather than only record a failure, because the expected answer below
    // is built by dereferencing the pointer.
    ASSERT_NE(asset, nullptr);
    const std::string answer = get(c.target, kCookie);
    // Set-Cookie comes before Cache-Control. The asset's name, not the requested path, picks the
    // cache line: only names under assets/ are immutable.
    const std::string lines = (c.cookie_line ? kCookieLine : "") +
                              (c.name.starts_with("assets/") ? kImmutable : kNoCache);
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(asset->content_type) +
                          "\r\nContent-Length: " + std::to_string(asset->bytes.size()) +
                          "\r\nX-Content-Type-Options: nosniff\r\n" + lines +
                          "Connection: close\r\n\r\n" + std::string(asset->bytes));
  }
}

// The order is by bytes of the whole name, so a new fixture file has to be added to this list at
// its sorted place. An extension without a type of its own, such as .ico, is given
// application/octet-stream.
TEST(ServeRouter, TheFixtureTableIsSortedWithTheContentTypeOfEachKindOfFile) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"assets/app-3f2a91.css", "text/css; charset=utf-8"},
      {"assets/app-3f2a91.js", "text/javascript; charset=utf-8"},
      {"docs/index.html", "text/html; charset=utf-8"},
      {"docs/md/llms.txt", "text/plain; charset=utf-8"},
      {"docs/md/start.md", "text/markdown; charset=utf-8"},
      {"docs/pages.json", "application/json"},
      {"favicon.ico", "application/octet-stream"},
      {"favicon.svg", "image/svg+xml"},
      {"hmi.html", "text/html; charset=utf-8"},
      {"index.html", "text/html; charset=utf-8"},
  };
  std::vector<std::pair<std::string, std::string>> table;
  for (const Asset& asset : test::fixture_assets()) {
    table.emplace_back(asset.name, asset.content_type);
  }
  EXPECT_EQ(table, expected);
  // The length 4 is needed because the literal starts with a NUL: built from the pointer alone,
  // the view would be empty. The check shows that binary files keep their NUL bytes.
  EXPECT_EQ(find_asset(test::fixture_assets(), "favicon.ico")->bytes,
            std::string_view("\0\0\1\0", 4));
}

TEST(ServeRouter, WithoutAnEditorPageTheRootAnswersTheApiPage) {
  // The services hold only a span over this vector, so it must be filled before they are made and
  // must outlive the exchange.
  std::vector<Asset> without_editor;
  for (const Asset& asset : test::fixture_assets()) {
    if (asset.name != "index.html") without_editor.push_back(asset);
  }
  const std::string answer =
      exchange(std::string("GET /?token=") + kToken + " HTTP/1.1\r\n\r\n", test::fixture_state(),
               test::fixture_services(without_editor));
  EXPECT_EQ(status_of(answer), 200);
  EXPECT_NE(answer.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  // Searching for the two lines joined together also checks that they are adjacent and in this
  // order.
  EXPECT_NE(answer.find(kCookieLine + kNoCache), std::string::npos);
  EXPECT_EQ(body_of(answer), API_PAGE);
  EXPECT_NE(API_PAGE.find("<title>Velmor</title>"), std::string_view::npos);
  EXPECT_NE(API_PAGE.find("Velmor — local API"), std::string_view::npos);
}

// Methods and paths are case-sensitive and a trailing slash makes another path. /mcp is the
// exception to the 404: a method other than POST gets 405, and a query is cut off before the path
// is matched. The 404 body repeats the method and path as the client sent them.
TEST(ServeRouter, RoutesMatchTheExactMethodAndPath) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"post", "/api/verb", 404, R"({"error":"no route post /api/verb"})"},
      {"GET", "/api/verb", 404, R"({"error":"no route GET /api/verb"})"},
      {"POST", "/api/verb/", 404, R"({"error":"no route POST /api/verb/"})"},
      {"DELETE", "/mcp", 405, "POST JSON-RPC to /mcp"},
      {"GET", "/mcp?x=1", 405, "POST JSON-RPC to /mcp"},
      {"GET", "/API/health", 404, R"({"error":"no route GET /API/health"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const std::string answer =
        exchange(c.method + " " + c.target + " HTTP/1.1\r\n" + kBearer + "\r\n");
    EXPECT_EQ(status_of(answer), c.status);
    EXPECT_EQ(body_of(answer), c.body);
  }
}

TEST(ServeRouter, HealthNamesTheVersionsTheReleaseNoticeAndTheFolder) {
  ServeServices services = test::fixture_services();
  // The keys are given in another order than the answer shows them: nlohmann::json keeps object
  // keys sorted, so the expected body has lines_must_update, url, version.
  services.latest = [] {
    return nlohmann::json{{"version", "9.0.0"}, {"url", "u"}, {"lines_must_update", false}};
  };
  // A folder name that is not UTF-8 is shown with the replacement character. Only a Linux name
  // can be such bytes; a Windows name is UTF-16, so there the name is shown as it is.
  const ServeState state{kToken, os::built_for_windows() ? "/srv/ins" : "/srv/ins\xff", true,
                         "127.0.0.1"};
  // These three bytes are U+FFFD in UTF-8, one replacement for the single bad byte 0xff. On
  // Windows nothing is added, as the folder name there has no such byte.
  const std::string shown = os::built_for_windows() ? "" : "\xef\xbf\xbd";
  const std::string answer =
      exchange("GET /api/health HTTP/1.1\r\n" + kBearer + "\r\n", state, services);
  EXPECT_EQ(status_of(answer), 200);
  EXPECT_NE(answer.find("Content-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(answer.find("Cache-Control: no-store\r\n"), std::string::npos);
  EXPECT_EQ(answer.find("Set-Cookie"), std::string::npos);
  EXPECT_EQ(body_of(answer),
            R"({"engine":"0.1.0","latest":{"lines_must_update":false,"url":"u","version":"9.0.0"},)"
            R"("release":"0.1.0-beta.2","root":"/srv/ins)" +
                shown + "\"}");

  // A JSON answer carries no cookie line, even when asked with the token in the query.
  const std::string by_query =
      exchange(std::string("GET /api/health?token=") + kToken + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(by_query.find("Set-Cookie"), std::string::npos);
  // The default fixture's latest gives a null JSON value, and the key is still present with null
  // rather than left out.
  EXPECT_NE(body_of(by_query).find(R"("latest":null)"), std::string::npos);
}

// Only the head is built, so a caller can announce a body without sending it or append one of
// exactly that length. The headers passed must end with CRLF.
std::string announce(const std::string& path, std::size_t length, const std::string& headers) {
  return "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n" +
         headers + "\r\n";
}

TEST(ServeRouter, OnlyAnAuthorisedUploadMayBeLargerThanTheBodyLimit) {
  // 17 << 20 is 17825792 bytes, 1 MiB above the 16 MiB (16777216 bytes) that an ordinary body may
  // have.
  constexpr std::size_t k17MiB = 17u << 20;
  // Refused from the head: the body is never sent.
  EXPECT_EQ(body_of(exchange(announce("/api/verb", k17MiB, kBearer))), "bad request");
  // The cookie alone does not authorise a POST without a matching Origin, so this upload does not
  // get the larger allowance and is refused for its size just as the verb request is.
  EXPECT_EQ(body_of(exchange(announce("/api/upload", k17MiB, kCookie))), "bad request");
  // Read whole: the answer is the route's own (it takes no file without a name), not a refusal.
  const std::string upload =
      exchange(announce("/api/upload", k17MiB, kBearer) + std::string(k17MiB, 'u'));
  // The empty pair of backticks is the missing file name. Reaching this message shows that all 17
  // MiB were accepted and handed to the route.
  EXPECT_TRUE(body_of(upload).starts_with(R"({"error":"`` is not a file this takes.)")) << upload;
}

TEST(ServeRouter, AClientThatSaysNothingIsAnsweredBadRequestWhenTheTimeIsUp) {
  ServeServices services = test::fixture_services();
  // Both limits are cut to fractions of a second so the test ends quickly; with the defaults it
  // would have to wait them out.
  services.read_timeout = 200ms;
  services.head_limits.head_time = 300ms;
  // One client sends nothing at all, the other a request line without the blank line that ends a
  // head.
  for (const char* sent : {"", "GET /api/health HTTP/1.1\r\n"}) {
    SCOPED_TRACE(sent);
    // The last argument keeps the client's sending side open. Otherwise the server would see the
    // end of the input at once, and the 400 would say nothing about the time limits.
    const std::string answer = exchange(sent, test::fixture_state(), services, true);
    EXPECT_EQ(status_of(answer), 400);
    EXPECT_EQ(body_of(answer), "bad request");
  }
}

}  // namespace
}  // namespace velmor::server
