// A stand-in for a line PC's agent: a TLS 1.3 server on 127.0.0.1 with a certificate of its own
// that answers each connection with bytes given in advance, and keeps every request it got. It
// can end an answer without TLS's closing notice, say nothing, or not even read the request.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "deploy/target_records.hpp"
#include "net/socket.hpp"
#include "net/tls.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

// How a connection ends once the request is in.
enum class CannedEnd {
  close_notify,  // the answer, then the closing notice
  cut,           // the answer, then the connection closes without the notice
  silent,        // nothing is sent; the connection is held until the client leaves
  deaf,          // the request is not even read; held until the client leaves
};

struct CannedAnswer {
  std::string bytes;
  CannedEnd end = CannedEnd::close_notify;
};

// An agent's answer: the status line with `status`, the agent's headers, and `body`.
std::string http_answer(int status, std::string_view body);
// The agent's answer 200 to a verb, with the verb's answer object as its body.
std::string verb_answer(const nlohmann::json& answer);

class CannedAgent {
 public:
  // Connection n gets answers[n]; once they run out, the last one again.
  explicit CannedAgent(std::vector<CannedAnswer> answers);
  ~CannedAgent();
  CannedAgent(const CannedAgent&) = delete;
  CannedAgent& operator=(const CannedAgent&) = delete;

  // "127.0.0.1:<port>".
  std::string host() const;
  // The fingerprint of the certificate it presents.
  const std::string& fingerprint() const { return fingerprint_; }
  // A machine paired with it: its address, its fingerprint pinned, the token "token-1".
  TargetRecord paired(std::string name = "line7") const;
  // Every request read so far, head and body as they arrived, in order.
  std::vector<std::string> requests() const;

 private:
  void serve();
  void answer(net::TlsStream& stream, const CannedAnswer& canned);
  void hold(const net::TlsStream& stream) const;

  std::vector<CannedAnswer> answers_;
  std::string fingerprint_;
  std::shared_ptr<const net::TlsServerContext> context_;
  net::Listener listener_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Waits up to `limit` for the client on the connection `fd` to hang up, reading and dropping what
// it sends meanwhile: whether it hung up (or the connection failed).
bool client_hung_up_within(int fd, std::chrono::milliseconds limit);

// Records `agent` as the paired machine `line7` in the per-user folder `home` (inside `folder`):
// targets.toml names home/targets/line7, whose agent.toml holds `lines` first, then the agent's
// certificate and address and the token "token-1".
void pair_desk_with(const TempFolder& folder, const std::filesystem::path& home,
                    const CannedAgent& agent, std::string_view lines = "");

}  // namespace velmor::test
