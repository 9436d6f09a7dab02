/*
 * Runs a TLS server on the loopback address that records the requests it reads and replays
 * prepared answers, so client code is tested over a real connection. The constructor makes a
 * self-signed certificate, listens on a free port and starts one thread. That thread takes
 * connections one at a time, and the canned ending decides whether it reads, replies, cuts or
 * holds. The recorded requests are shared with the test under a mutex, and a stop flag ends the
 * loops when the agent is destroyed.
 */
#include "canned_agent.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/number_text.hpp"
#include "base/text.hpp"

namespace velmor::test {
namespace {

using namespace std::chrono_literals;

// The Content-Length of a request head; 0 without one.
std::size_t content_length(std::string_view head) {
  // Splitting at the line feed leaves a carriage return on each line, so the value is trimmed
  // before it is parsed.
  for (const std::string_view line : split_text(head, '\n')) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!ascii_equal_ignoring_case(line.substr(0, colon), "content-length")) continue;
    const std::optional<std::uint64_t> n =
        parse_unsigned_decimal(trim_ascii_space(line.substr(colon + 1)));
    return n ? static_cast<std::size_t>(*n) : 0;
  }
  return 0;
}

// The request's head and as much body as it announces; what came when the client stopped early.
std::string read_request(net::TlsStream& stream) {
  std::string request;
  std::size_t wanted = std::string::npos;
  char chunk[64 * 1024];
  while (wanted == std::string::npos || request.size() < wanted) {
    const Result<std::size_t> got = stream.read_some(chunk, sizeof chunk, net::Clock::now() + 10s);
    if (!got.ok() || *got == 0) break;
    request.append(chunk, *got);
    // The whole text is searched each time, since the blank line may be split between two reads.
    // With it at 100 and an announced length of 26, the request is complete at 130 bytes.
    const std::size_t blank = request.find("\r\n\r\n");
    if (wanted == std::string::npos && blank != std::string::npos) {
      wanted = blank + 4 + content_length(std::string_view(request).substr(0, blank));
    }
  }
  return request;
}

}  // namespace

std::string http_answer(int status, std::string_view body) {
  return fmt::format(
      "HTTP/1.1 {} Answer\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      status, body.size(), body);
}

std::string verb_answer(const nlohmann::json& answer) {
  return http_answer(200, answer.dump());
}

CannedAgent::CannedAgent(std::vector<CannedAnswer> answers) : answers_(std::move(answers)) {
  const Result<net::SelfSigned> pair = net::make_self_signed("agent");
  // A failed step returns before the thread starts, and the destructor joins only a thread that
  // exists.
  EXPECT_TRUE(pair.ok()) << pair.error().text();
  if (!pair.ok()) return;
  fingerprint_ = net::certificate_fingerprint(pair->certificate);
  Result<std::shared_ptr<const net::TlsServerContext>> context =
      net::tls_server_context(pair->certificate, pair->key);
  EXPECT_TRUE(context.ok()) << context.error().text();
  if (!context.ok()) return;
  context_ = std::move(*context);
  Result<net::Listener> listener = net::listen(*net::parse_socket_address("127.0.0.1:0"));
  EXPECT_TRUE(listener.ok()) << listener.error().text();
  if (!listener.ok()) return;
  listener_ = std::move(*listener);
  // The thread starts last because it uses the context and the listener at once.
  thread_ = std::thread([this] { serve(); });
}

CannedAgent::~CannedAgent() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string CannedAgent::host() const {
  return "127.0.0.1:" + std::to_string(listener_.port());
}

TargetRecord CannedAgent::paired(std::string name) const {
  return TargetRecord{std::move(name), host(), "token-1", fingerprint_};
}

std::vector<std::string> CannedAgent::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

void CannedAgent::serve() {
  std::size_t served = 0;
  while (!stopping_) {
    Result<std::optional<net::Listener::Accepted>> accepted = listener_.accept_within(50ms);
    if (!accepted.ok() || !accepted->has_value()) continue;
    Result<net::TlsStream> stream =
        net::tls_accept(context_, std::move((*accepted)->socket), net::Clock::now() + 5s);
    if (!stream.ok()) continue;  // a client that gave up during the handshake
    // A failed handshake uses up no answer. Past the end the last one repeats: with two answers,
    // the third connection gets index 1. The list must not be empty.
    const CannedAnswer& canned = answers_[std::min(served, answers_.size() - 1)];
    ++served;
    answer(*stream, canned);
  }
}

void CannedAgent::answer(net::TlsStream& stream, const CannedAnswer& canned) {
  // This comes before the read, so such a connection leaves no recorded request.
  if (canned.end == CannedEnd::deaf) return hold(stream);
  std::string request = read_request(stream);
  {
    // Recording comes before answering, so a client that has its answer finds its request in the
    // list.
    const std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  if (canned.end == CannedEnd::silent) return hold(stream);
  (void)stream.write_all(canned.bytes);
  (void)stream.flush();
  if (canned.end == CannedEnd::cut) {
    // The end of the stream goes out first, so the closing notice that follows never arrives.
    net::shutdown(stream.socket().fd(), net::ShutdownSide::both);
  }
  stream.close();
}

// Keeps the connection open until the client hangs up or the agent stops.
void CannedAgent::hold(const net::TlsStream& stream) const {
  while (!stopping_) {
    if (client_hung_up_within(stream.socket().fd(), 50ms)) return;
  }
}

bool client_hung_up_within(int fd, std::chrono::milliseconds limit) {
  // Silence within the limit means still connected. A closed connection shows as readable with
  // zero bytes, and bytes that do arrive are dropped.
  if (!net::wait_readable(fd, net::Clock::now() + limit)) return false;
  char dropped[4096];
  const Result<std::size_t> read = net::read_within(fd, dropped, sizeof dropped, limit);
  return !read.ok() || *read == 0;
}

void pair_desk_with(const TempFolder& folder, const std::filesystem::path& home,
                    const CannedAgent& agent, std::string_view lines) {
  const std::filesystem::path machine = home / "targets" / "line7";
  // Single quotes make a TOML literal string, so backslashes in a Windows path are not read as
  // escapes.
  folder.write(home / "targets.toml", "line7 = '" + machine.string() + "'\n");
  // The given lines come first and must end with a line feed; a table header among them would take
  // in the three keys that follow.
  folder.write(machine / "agent.toml", std::string(lines) + "certificate = \"" +
                                           agent.fingerprint() + "\"\nhost = \"" + agent.host() +
                                           "\"\ntoken = \"token-1\"\n");
}

}  // namespace velmor::test
